# Compiles sources for Windows with Debian's MinGW-w64 cross compiler (warnings as
# errors), then links them into a small program to prove every function they use
# is defined there. Run by CTest with:
#   NAME      what is checked, for the messages
#   SOURCES   the files to compile, joined by "|"
#   DEFINES   extra -D flags, joined by "|" (optional)
#   LIBS      Windows libraries to link, joined by "|" (optional)
#   SOURCE_DIR, OUTPUT_DIR, ASIO_DIR (the host's asio headers)
#   JSON_DIR  the folder holding the host's nlohmann/ headers (optional)
find_program(MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix)
if(NOT MINGW_CXX)
  message(FATAL_ERROR
    "x86_64-w64-mingw32-g++-posix not found: install the package g++-mingw-w64-x86-64-posix "
    "(scripts/setup.sh does); ${NAME} cannot be checked for Windows without it")
endif()

string(REPLACE "|" ";" sources "${SOURCES}")
string(REPLACE "|" ";" defines "${DEFINES}")
string(REPLACE "|" ";" libs "${LIBS}")
list(TRANSFORM defines PREPEND -D)
list(TRANSFORM libs PREPEND -l)

# Only asio and nlohmann/json are taken from the host's headers; everything else comes from MinGW's own.
file(MAKE_DIRECTORY ${OUTPUT_DIR}/include)
file(CREATE_LINK ${ASIO_DIR}/asio.hpp ${OUTPUT_DIR}/include/asio.hpp SYMBOLIC)
file(CREATE_LINK ${ASIO_DIR}/asio ${OUTPUT_DIR}/include/asio SYMBOLIC)
# nlohmann/json is header-only, so the host's headers serve Windows as well.
if(JSON_DIR)
  file(CREATE_LINK ${JSON_DIR}/nlohmann ${OUTPUT_DIR}/include/nlohmann SYMBOLIC)
endif()

set(flags -std=c++20 -Wall -Wextra -Wpedantic -Werror -I${SOURCE_DIR}/src -isystem ${OUTPUT_DIR}/include ${defines})
set(objects)
foreach(source IN LISTS sources)
  get_filename_component(name ${source} NAME_WE)
  set(object ${OUTPUT_DIR}/${name}.obj)
  execute_process(COMMAND ${MINGW_CXX} ${flags} -c ${source} -o ${object} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "MinGW-w64 failed to compile ${source}")
  endif()
  list(APPEND objects ${object})
endforeach()

execute_process(COMMAND ${MINGW_CXX} ${objects} -o ${OUTPUT_DIR}/link_check.exe ${libs} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "MinGW-w64 failed to link ${NAME} for Windows")
endif()
message(STATUS "${NAME} builds for Windows with ${MINGW_CXX}")
