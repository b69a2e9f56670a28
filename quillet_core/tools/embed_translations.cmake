# Writes OUTPUT: a C++ source with the sorted table of every <lang>/<domain>.ftl below ROOT.
# Run as: cmake -DROOT=<i18n dir> -DOUTPUT=<file.cpp> -P embed_translations.cmake
if(NOT ROOT OR NOT OUTPUT)
  message(FATAL_ERROR "embed_translations: ROOT and OUTPUT are required")
endif()

file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/*.ftl")
# Ordinal string order: the lookup binary-searches the paths by their bytes.
list(SORT files COMPARE STRING)
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "embed_translations: no .ftl file below ${ROOT}")
endif()

set(body "")
set(rows "")
set(index 0)
foreach(rel IN LISTS files)
  file(READ "${ROOT}/${rel}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Every byte as \xHH; 32 bytes per source line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REPEAT "\\\\x.." 32 line_pattern)
  string(REGEX REPLACE "(${line_pattern})" "\\1\"\n    \"" escaped "${escaped}")
  string(APPEND body "const char file_${index}[] =\n    \"${escaped}\";\n\n")
  string(APPEND rows "    {\"${rel}\", std::string_view(file_${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated from quillet_core/i18n by embed_translations.cmake; do not edit.
#include \"quillet_core/src/localizer_core.h\"

#include <array>

namespace quillet_core {

namespace {

${body}const std::array<EmbeddedFile, ${count}> table = {{
${rows}}};

}  // namespace

std::span<const EmbeddedFile> embedded_translation_table() {
    return table;
}

}  // namespace quillet_core
")

# Leave an unchanged file alone so that nothing downstream rebuilds.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
