# cmake -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DSYMBOL=<name> -DFILES="a.png|b.png" -P EmbedFiles.cmake
# Writes a C++ source holding each file's bytes as a constant array, plus a
# table `SYMBOL` of {file name, bytes} in the given order.
set(body "// Generated at build time. Do not edit.\n#include <cstdint>\n#include <span>\n#include <string_view>\n#include <utility>\n\nnamespace ${NAMESPACE} {\nnamespace {\n")
set(table "")
set(index 0)
string(REPLACE "|" ";" FILES "${FILES}")
foreach(file IN LISTS FILES)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  get_filename_component(name "${file}" NAME)
  string(APPEND body "constexpr std::uint8_t kFile${index}[] = {${bytes}};\n")
  string(APPEND table "    {\"${name}\", std::span<const std::uint8_t>(kFile${index})},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "}  // namespace\n\nextern const std::pair<std::string_view, std::span<const std::uint8_t>> ${SYMBOL}[${index}] = {\n${table}};\n}\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
