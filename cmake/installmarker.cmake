# Run by `cmake --install` after the programs are laid: the marker of the installation, named
# by the directory installed into (made absolute from the current directory, as the install
# takes a relative prefix), staged under DESTDIR where one is given.
get_filename_component(ORVA_INSTALL_DIR "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(orva_marker "$ENV{DESTDIR}${ORVA_INSTALL_DIR}/orva-install-dir")
message(STATUS "Installing: ${orva_marker}")
configure_file("${ORVA_MARKER_TEMPLATE}" "${orva_marker}" @ONLY)
