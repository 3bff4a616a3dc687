# The install lays everything into one directory, the shared directory of the network, which
# the programs take as their store root: the two programs at its top (never in bin/, the store
# is the executable's own directory), ORVADEX.BMP (installed by the top-level file), the
# README, the workstation link script, and under share/ the desktop entries and icons that the
# script links into each workstation's desktop.
#   cmake --install build --prefix /srv/orva        (or DESTDIR=... for a staged copy)
# Included at the end of the top-level CMakeLists.txt, once the program targets exist.

set(ORVA_ICON_DIR ${CMAKE_BINARY_DIR}/share/icons)
add_subdirectory(${CMAKE_SOURCE_DIR}/tools/mkicons ${CMAKE_BINARY_DIR}/tools/mkicons)

foreach(program orvalin orvadex)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION .)
  endif()
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION . OPTIONAL)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/assets/orva-link-workstation.sh DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/assets/orvalin.desktop ${CMAKE_SOURCE_DIR}/assets/orvadex.desktop
        DESTINATION share/applications)
install(DIRECTORY ${ORVA_ICON_DIR}/ DESTINATION share/icons)

# The build's store root holds the README too, so the About boxes' help is there from the
# build tree, where a new user first runs the programs.
configure_file(${CMAKE_SOURCE_DIR}/README.md ${ORVA_BIN_DIR}/README.md COPYONLY)
