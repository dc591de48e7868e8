# macOS: Morvane.app, with the tools beside it. Not built here: docs/macos.md has the steps.
set(packaging ${PROJECT_SOURCE_DIR}/packaging/macos)
set(generated ${PROJECT_BINARY_DIR}/packaging)

set_target_properties(morvane PROPERTIES
  MACOSX_BUNDLE ON
  OUTPUT_NAME Morvane
  MACOSX_BUNDLE_INFO_PLIST ${packaging}/Info.plist.in
  MACOSX_BUNDLE_BUNDLE_NAME Morvane
  MACOSX_BUNDLE_GUI_IDENTIFIER ${MORVANE_APP_ID}
  MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION}
  MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION}
  MACOSX_BUNDLE_LONG_VERSION_STRING ${PROJECT_VERSION}
  MACOSX_BUNDLE_COPYRIGHT "Copyright (C) ${MORVANE_COPYRIGHT_YEAR} The Morvane developers"
  MACOSX_BUNDLE_ICON_FILE Morvane.icns)

# The .icns, drawn at every size the iconset asks for and put together by iconutil, where the
# machine has it (every Mac with the command-line tools).
find_program(MORVANE_ICONUTIL iconutil)
if(MORVANE_ICONUTIL)
  set(iconset ${generated}/Morvane.iconset)
  add_custom_command(OUTPUT ${generated}/Morvane.icns
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${iconset}
    COMMAND morvane-make-icon --iconset ${iconset}
    COMMAND ${MORVANE_ICONUTIL} -c icns -o ${generated}/Morvane.icns ${iconset}
    DEPENDS morvane-make-icon VERBATIM)
  target_sources(morvane PRIVATE ${generated}/Morvane.icns)
  set_source_files_properties(${generated}/Morvane.icns PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
endif()
install(TARGETS morvane BUNDLE DESTINATION .)
install(TARGETS morvane-sim morvane-atem morvane-config RUNTIME DESTINATION bin)
set(CPACK_GENERATOR DragNDrop)
set(CPACK_PACKAGE_NAME Morvane)
set(CPACK_PACKAGE_FILE_NAME Morvane-${PROJECT_VERSION}-macos)
include(CPack)
