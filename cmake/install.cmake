# The install lays everything into one directory, the shared directory of the network, which
# the programs take as their store root: the two programs at its top (never in bin/, the store
# is the executable's own directory), ORVADEX.BMP (installed by the top-level file), the
# README, the workstation link script, the marker of the installation, and under share/ the
# desktop entries, icons, manual pages and AppStream metadata that the script links into each
# workstation's desktop.
#   cmake --install build --prefix /srv/orva        (or DESTDIR=... for a staged copy)
#   bash scripts/install.sh /srv/orva               (the same from any directory, built first)
# The Debian package (cpack) keeps that shape in /opt/orva, with links in /usr/bin and the
# desktop's files in their usual places; see the end of this file.
# Included at the end of the top-level CMakeLists.txt, once the program targets exist.

# The compiler's version notes (.comment) are of no use in an installed program: each install
# of a program is followed by one that takes them out of the copy (after cpack's strip).
function(orva_install_program program destination)
  install(TARGETS ${program} RUNTIME DESTINATION ${destination} ${ARGN})
  if(CMAKE_OBJCOPY)
    set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${program}>")
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"${installed}\"
                                  COMMAND_ERROR_IS_FATAL ANY)"
            ${ARGN})
  endif()
endfunction()

set(ORVA_ICON_DIR ${CMAKE_BINARY_DIR}/share/icons)
add_subdirectory(${CMAKE_SOURCE_DIR}/tools/mkicons ${CMAKE_BINARY_DIR}/tools/mkicons)

foreach(program orvalin orvadex)
  if(TARGET ${program})
    orva_install_program(${program} .)
  endif()
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION . OPTIONAL)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/assets/orva-link-workstation.sh DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/assets/orvalin.desktop ${CMAKE_SOURCE_DIR}/assets/orvadex.desktop
        DESTINATION share/applications)
install(DIRECTORY ${ORVA_ICON_DIR}/ DESTINATION share/icons)

# The marker of an installation (store/location.h): its first line the directory the programs
# were installed in, so that the workstation's setting /etc/orva/store applies to them when
# they run from there, and not to a copy of them on a share that exports the directory.
set(ORVA_MARKER_TEMPLATE ${CMAKE_SOURCE_DIR}/assets/orva-install-dir.in)
install(CODE "set(ORVA_MARKER_TEMPLATE \"${ORVA_MARKER_TEMPLATE}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/installmarker.cmake)

# Manual pages, compressed as Debian keeps them.
set(ORVA_MAN_DIR ${CMAKE_BINARY_DIR}/share/man/man1)
set(man_pages)
foreach(program orvalin orvadex)
  add_custom_command(
    OUTPUT ${ORVA_MAN_DIR}/${program}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVA_MAN_DIR}
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/assets/${program}.1 > ${ORVA_MAN_DIR}/${program}.1.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/assets/${program}.1
    COMMENT "Compressing the manual page of ${program}")
  list(APPEND man_pages ${ORVA_MAN_DIR}/${program}.1.gz)
endforeach()
add_custom_target(orva_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION share/man/man1)
set(metainfo ${CMAKE_SOURCE_DIR}/assets/org.orvalin.Orvalin.metainfo.xml
             ${CMAKE_SOURCE_DIR}/assets/org.orvalin.Orvadex.metainfo.xml)
install(FILES ${metainfo} DESTINATION share/metainfo)

# The build's store root holds the README too, so the About boxes' help is there from the
# build tree, where a new user first runs the programs.
configure_file(${CMAKE_SOURCE_DIR}/README.md ${ORVA_BIN_DIR}/README.md COPYONLY)

# The Debian package: its own install component, left out of `cmake --install`. /opt/orva is
# the shared directory (an administrator exports it as the share): both programs, ORVADEX.BMP,
# the README and the link script with what it needs; /usr/bin holds links to the programs,
# which find their store through the link as ever, or in the setting /etc/orva/store.
# Removing the package removes only these files, so the menu the editor wrote into /opt/orva
# stays.
#   cpack --config build/CPackConfig.cmake -B build/package
set(ORVA_DEB_ROOT opt/orva)
set(ORVA_DEB_LINKS ${CMAKE_BINARY_DIR}/package-links)
file(MAKE_DIRECTORY ${ORVA_DEB_LINKS})
foreach(program orvalin orvadex)
  if(TARGET ${program})
    orva_install_program(${program} ${ORVA_DEB_ROOT} COMPONENT Debian EXCLUDE_FROM_ALL)
    file(CREATE_LINK /${ORVA_DEB_ROOT}/${program} ${ORVA_DEB_LINKS}/${program} SYMBOLIC)
    install(FILES ${ORVA_DEB_LINKS}/${program} DESTINATION usr/bin COMPONENT Debian EXCLUDE_FROM_ALL)
  endif()
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/assets/ORVADEX.BMP ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${ORVA_DEB_ROOT} COMPONENT Debian EXCLUDE_FROM_ALL)
# What the workstation link script needs beside it, as `cmake --install` lays it: the entries'
# templates and the icons it copies, so that an exported /opt/orva links workstations too.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/assets/orva-link-workstation.sh
        DESTINATION ${ORVA_DEB_ROOT} COMPONENT Debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/assets/orvalin.desktop ${CMAKE_SOURCE_DIR}/assets/orvadex.desktop
        DESTINATION ${ORVA_DEB_ROOT}/share/applications COMPONENT Debian EXCLUDE_FROM_ALL)
install(DIRECTORY ${ORVA_ICON_DIR}/ DESTINATION ${ORVA_DEB_ROOT}/share/icons COMPONENT Debian
        EXCLUDE_FROM_ALL)
# The marker of the installation in /opt/orva, and the setting (a conffile: an administrator's
# edit outlives upgrades), which names no store until the administrator gives it one.
set(ORVA_DEB_FILES ${CMAKE_BINARY_DIR}/package-files)
set(ORVA_INSTALL_DIR /${ORVA_DEB_ROOT})
configure_file(${ORVA_MARKER_TEMPLATE} ${ORVA_DEB_FILES}/orva-install-dir @ONLY)
install(FILES ${ORVA_DEB_FILES}/orva-install-dir DESTINATION ${ORVA_DEB_ROOT} COMPONENT Debian
        EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/assets/debian/store DESTINATION etc/orva COMPONENT Debian
        EXCLUDE_FROM_ALL)
file(WRITE ${ORVA_DEB_FILES}/conffiles "/etc/orva/store\n")
install(FILES ${CMAKE_SOURCE_DIR}/assets/orvalin.desktop ${CMAKE_SOURCE_DIR}/assets/orvadex.desktop
        DESTINATION usr/share/applications COMPONENT Debian EXCLUDE_FROM_ALL)
install(DIRECTORY ${ORVA_ICON_DIR}/ DESTINATION usr/share/icons COMPONENT Debian EXCLUDE_FROM_ALL)
install(FILES ${man_pages} DESTINATION usr/share/man/man1 COMPONENT Debian EXCLUDE_FROM_ALL)
install(FILES ${metainfo} DESTINATION usr/share/metainfo COMPONENT Debian EXCLUDE_FROM_ALL)
set(ORVA_DEB_DOC ${CMAKE_BINARY_DIR}/package-doc)
add_custom_command(
  OUTPUT ${ORVA_DEB_DOC}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVA_DEB_DOC}
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/assets/debian/changelog > ${ORVA_DEB_DOC}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/assets/debian/changelog
  COMMENT "Compressing the package's change log")
add_custom_target(orva_package_doc ALL DEPENDS ${ORVA_DEB_DOC}/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/assets/debian/copyright ${ORVA_DEB_DOC}/changelog.gz
        DESTINATION usr/share/doc/orvalin COMPONENT Debian EXCLUDE_FROM_ALL)
# lintian's word on the store in /opt, explained (assets/debian/lintian-overrides).
install(FILES ${CMAKE_SOURCE_DIR}/assets/debian/lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME orvalin COMPONENT Debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvalin)
set(CPACK_PACKAGE_VERSION 1.00)
set(CPACK_PACKAGE_VENDOR "The Orvalin developers")
set(CPACK_PACKAGE_CONTACT "The Orvalin developers <orvalin@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "program menu of a shared directory, and its editor")
# Debian wraps nothing: the lines of the long description are kept under 80 characters
# (cpack puts the summary above them).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orvalin is a small always-on-top program menu that every user runs;
Orvadex is the administrator's editor for it. Both keep the menu in the
directory that holds them, /opt/orva, which can be exported as the
network's shared directory.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Orvalin;Debian;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SVG image plug-in is loaded at run time, so the library lookup does not find it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${ORVA_DEB_FILES}/conffiles)
include(CPack)
