# Linux: the Debian package.
include(GNUInstallDirs)
set(packaging ${PROJECT_SOURCE_DIR}/packaging/linux)
set(generated ${PROJECT_BINARY_DIR}/packaging)

install(TARGETS ${MORVANE_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging}/${MORVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${packaging}/${MORVANE_APP_ID}.metainfo.xml.in ${generated}/${MORVANE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${generated}/${MORVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256 512)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/morvane-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${MORVANE_APP_ID}.png)
endforeach()

# Documentation as Debian keeps it: the copyright file, a compressed changelog and manual pages.
install(FILES ${packaging}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morvane)
find_program(MORVANE_GZIP gzip)
find_program(MORVANE_HELP2MAN help2man)
# Debian's date format for the changelog's trailer line, from the release date.
execute_process(COMMAND date -u -R -d "${MORVANE_RELEASE_DATE} 12:00:00"
                OUTPUT_VARIABLE MORVANE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${packaging}/changelog.in ${generated}/changelog @ONLY)
set(docs)
if(MORVANE_GZIP)
  # -n leaves out the file's name and time, so the package is the same from one build to the next.
  add_custom_command(OUTPUT ${generated}/changelog.gz
    COMMAND ${MORVANE_GZIP} -9nc ${generated}/changelog > ${generated}/changelog.gz
    DEPENDS ${generated}/changelog VERBATIM)
  list(APPEND docs ${generated}/changelog.gz)
  install(FILES ${generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morvane)
endif()

# Manual pages from each program's --help and --version. Not in sanitizer or fuzz builds, whose
# programs are not installed.
set(man_names
  "morvane\;cut an ATEM switcher between its cameras by itself"
  "morvane-sim\;a simulated ATEM switcher for trying and testing Morvane"
  "morvane-atem\;probe, inspect, cut and scan ATEM switchers from the command line"
  "morvane-config\;write a Morvane configuration file")
if(MORVANE_HELP2MAN AND MORVANE_GZIP AND NOT MORVANE_SANITIZE AND NOT MORVANE_FUZZ)
  foreach(entry IN LISTS man_names)
    list(GET entry 0 program)
    list(GET entry 1 summary)
    set(page ${generated}/man/${program}.1)
    # morvane answers --help and --version before it opens a window, so no display is needed.
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/man
      COMMAND ${MORVANE_HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${summary}
              --source=Morvane --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${MORVANE_GZIP} -9nf ${page}
      DEPENDS ${program} VERBATIM)
    list(APPEND docs ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
endif()
add_custom_target(morvane_docs ALL DEPENDS ${docs})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VENDOR "The Morvane developers")
set(CPACK_PACKAGE_CONTACT "The Morvane developers <developers@morvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "automatic camera cutting for ATEM switchers")
set(CPACK_PACKAGE_DESCRIPTION
  "Morvane runs an ATEM live-production video switcher with no vision-mixer\n"
  "operator. It keeps cutting the programme output to another enabled\n"
  "camera, chosen at random with per-input weights, after a countdown\n"
  "shaped by the user's timing settings, as a hard cut or an auto\n"
  "transition. Four presets hold per-show settings; MIDI controllers and an\n"
  "HTTP/JSON interface let show-control software drive it.\n"
  "\n"
  "The package also holds morvane-sim, a simulated switcher, and the\n"
  "command-line tools morvane-atem and morvane-config.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
# Run-time dependencies come from the programs' own links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
