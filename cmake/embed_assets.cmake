# Turns every file under assets/ into a byte array of embedded_assets.cpp, so
# that the executable carries the desk page. Run as a script:
#   cmake -DSOURCE_DIR=<repo> -DOUTPUT=<file> -P embed_assets.cmake
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/assets/*")
list(SORT files)
set(arrays "")
set(table "")
set(index 0)
foreach(file IN LISTS files)
  file(READ "${SOURCE_DIR}/${file}" hex HEX)
  file(SIZE "${SOURCE_DIR}/${file}" size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A zero-length array is not C++; an empty file still gets one byte.
  string(APPEND arrays "const unsigned char file${index}[] = {${bytes}0x00};\n")
  string(APPEND table "    {\"${file}\", file${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
set(content "// Generated at build time from the assets folder. Do not edit.
#include \"app/embedded.hpp\"

namespace desk::app {
namespace {
${arrays}}  // namespace

const http::EmbeddedFile embeddedFiles[] = {
${table}};
const std::size_t embeddedFileCount = ${index};

}  // namespace desk::app
")
# Rewrite only on change, so an unchanged tree does not relink.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT "${previous}" STREQUAL "${content}")
  file(WRITE "${OUTPUT}" "${content}")
endif()
