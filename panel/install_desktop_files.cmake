# Install-time script: writes the desktop entry and the autostart entry with the installed path
# of the panel, and copies the polkit rule. Set before it runs: PANEL_SOURCE_DIR and the three
# folders PANEL_APPLICATIONS_DIR, PANEL_AUTOSTART_DIR, PANEL_POLKIT_DIR (relative ones are taken
# under the install prefix). configure_file writes where it is told, so its paths carry DESTDIR;
# file(INSTALL) adds DESTDIR itself, so the polkit folder does not.
function(panel_install_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(path "${dir}")
  else()
    set(path "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

set(PANEL_EXEC "${CMAKE_INSTALL_PREFIX}/corvantis")
set(PANEL_ICON "${CMAKE_INSTALL_PREFIX}/corvantis.svg")
panel_install_path(applications "${PANEL_APPLICATIONS_DIR}")
panel_install_path(autostart "${PANEL_AUTOSTART_DIR}")
panel_install_path(polkit "${PANEL_POLKIT_DIR}")
set(applications "$ENV{DESTDIR}${applications}")
set(autostart "$ENV{DESTDIR}${autostart}")
message(STATUS "Installing: ${applications}/corvantis.desktop")
configure_file("${PANEL_SOURCE_DIR}/corvantis.desktop.in" "${applications}/corvantis.desktop"
               @ONLY)
message(STATUS "Installing: ${autostart}/corvantis.desktop")
configure_file("${PANEL_SOURCE_DIR}/corvantis-autostart.desktop.in"
               "${autostart}/corvantis.desktop" @ONLY)
file(INSTALL "${PANEL_SOURCE_DIR}/polkit/50-corvantis.rules" DESTINATION "${polkit}")
