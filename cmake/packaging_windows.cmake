# Windows: one folder that runs as it is (the portable zip) and that the installer copies.
# windeployqt cannot run in a cross build, so the set it would copy is named here: the three Qt
# modules, the platform plugin, the native style, and the compiler's runtime the Qt DLLs link.
set(packaging ${PROJECT_SOURCE_DIR}/packaging/windows)
set(generated ${PROJECT_BINARY_DIR}/packaging)
set(MORVANE_ICO ${packaging}/morvane.ico)

# The window program has no console; the tools are console programs. Each has its icon and a
# version resource.
set_target_properties(morvane PROPERTIES WIN32_EXECUTABLE ON)
foreach(program IN LISTS MORVANE_PROGRAMS)
  set(MORVANE_RC_NAME ${program})
  if(program STREQUAL "morvane")
    set(MORVANE_RC_DESCRIPTION "Morvane")
  else()
    set(MORVANE_RC_DESCRIPTION "Morvane: ${program}")
  endif()
  configure_file(${packaging}/morvane.rc.in ${generated}/${program}.rc @ONLY)
  target_sources(${program} PRIVATE ${generated}/${program}.rc)
endforeach()

install(TARGETS ${MORVANE_PROGRAMS} RUNTIME DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/graphics DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets> DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)

# The compiler's runtime, from the cross compiler's own folders (the posix-thread variant).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(dll IN ITEMS ${libstdcxx} ${libgcc} ${winpthread})
  if(NOT IS_ABSOLUTE ${dll} OR NOT EXISTS ${dll})
    message(FATAL_ERROR "the compiler's runtime DLL ${dll} was not found")
  endif()
endforeach()
install(FILES ${libstdcxx} ${libgcc} ${winpthread} DESTINATION .)
