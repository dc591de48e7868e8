# Compiles the login-entry module for Windows with Debian's MinGW-w64 cross compiler
# (warnings as errors), then links it into a small program to prove every Windows
# function is defined. Run by CTest with SOURCE_DIR, CHECK_SOURCE and OUTPUT_DIR set.
find_program(MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix)
if(NOT MINGW_CXX)
  message(FATAL_ERROR
    "x86_64-w64-mingw32-g++-posix not found: install the package g++-mingw-w64-x86-64-posix "
    "(scripts/setup.sh does); the Windows branch of the startup manager cannot be checked without it")
endif()

file(MAKE_DIRECTORY ${OUTPUT_DIR})
set(flags -std=c++20 -Wall -Wextra -Wpedantic -Werror -I${SOURCE_DIR}/src)
set(objects)
foreach(source
    ${SOURCE_DIR}/src/platform/startup_manager.cpp
    ${SOURCE_DIR}/src/platform/startup_manager_windows.cpp
    ${CHECK_SOURCE})
  get_filename_component(name ${source} NAME_WE)
  set(object ${OUTPUT_DIR}/${name}.obj)
  execute_process(COMMAND ${MINGW_CXX} ${flags} -c ${source} -o ${object} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "MinGW-w64 failed to compile ${source}")
  endif()
  list(APPEND objects ${object})
endforeach()

execute_process(
  COMMAND ${MINGW_CXX} ${objects} -o ${OUTPUT_DIR}/windows_link_check.exe -lole32 -loleaut32 -luuid
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "MinGW-w64 failed to link the startup manager for Windows")
endif()
message(STATUS "startup manager builds for Windows with ${MINGW_CXX}")
