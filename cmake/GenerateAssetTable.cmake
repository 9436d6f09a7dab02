# Writes the C++ source of an asset table: every file under FOLDER (none when FOLDER is empty),
# sorted by its path in byte order, each linked into the program as it stands by the assembler's
# .incbin, with the content type its name gives it. The source defines
# NAMESPACE::FUNCTION(), which returns the table as a std::span<const velmor::server::Asset>.
#
#   cmake -DFOLDER=<dir or empty> -DNAMESPACE=<ns> -DFUNCTION=<name> -DOUT=<file.cpp> -P this file

# The content type of an asset by its name.
function(asset_content_type name out)
  if(name MATCHES "\\.html$")
    set(type "text/html; charset=utf-8")
  elseif(name MATCHES "\\.js$")
    set(type "text/javascript; charset=utf-8")
  elseif(name MATCHES "\\.css$")
    set(type "text/css; charset=utf-8")
  elseif(name MATCHES "\\.json$")
    set(type "application/json")
  elseif(name MATCHES "\\.md$")
    set(type "text/markdown; charset=utf-8")
  elseif(name MATCHES "\\.txt$")
    set(type "text/plain; charset=utf-8")
  elseif(name MATCHES "\\.webp$")
    set(type "image/webp")
  elseif(name MATCHES "\\.svg$")
    set(type "image/svg+xml")
  else()
    set(type "application/octet-stream")
  endif()
  set(${out} "${type}" PARENT_SCOPE)
endfunction()

# A text as the inside of a C++ or assembler string literal.
function(quoted_literal text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(names "")
if(FOLDER)
  file(GLOB_RECURSE names LIST_DIRECTORIES false RELATIVE ${FOLDER} ${FOLDER}/*)
  list(SORT names COMPARE STRING CASE SENSITIVE)
endif()

set(blobs "")
set(declarations "")
set(entries "")
set(index 0)
foreach(name IN LISTS names)
  file(SIZE ${FOLDER}/${name} size)
  asset_content_type("${name}" type)
  quoted_literal("${FOLDER}/${name}" path)
  quoted_literal("${name}" literal)
  set(symbol "${FUNCTION}_bytes_${index}")
  # The symbols are local to this object, so two tables never clash in one program.
  string(APPEND blobs "    \".balign 16\\n${symbol}:\\n.incbin \\\"${path}\\\"\\n\"\n")
  string(APPEND declarations "extern \"C\" const char ${symbol}[];\n")
  string(APPEND entries "    {\"${literal}\", \"${type}\", {${symbol}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(text "// Made by cmake/GenerateAssetTable.cmake when the program is built; do not edit.\n")
string(APPEND text "#include \"server/asset_table.hpp\"\n\n")
if(entries)
  if(PE)
    # A Windows object file has no section stack: the blobs go into its read-only data section
    # and the assembler is left in the code section, where the compiler's output begins.
    string(APPEND text "asm(\".section .rdata,\\\"dr\\\"\\n\"\n${blobs}    \".text\\n\");\n\n")
  else()
    string(APPEND text "asm(\".pushsection .rodata\\n\"\n${blobs}    \".popsection\\n\");\n\n")
  endif()
  string(APPEND text "${declarations}\n")
  string(APPEND text "namespace ${NAMESPACE} {\n\nnamespace {\n\n")
  string(APPEND text "constexpr velmor::server::Asset kTable[] = {\n${entries}};\n\n")
  string(APPEND text "}  // namespace\n\n")
  string(APPEND text "std::span<const velmor::server::Asset> ${FUNCTION}() {\n  return kTable;\n}\n\n")
else()
  string(APPEND text "namespace ${NAMESPACE} {\n\n")
  string(APPEND text "std::span<const velmor::server::Asset> ${FUNCTION}() {\n  return {};\n}\n\n")
endif()
string(APPEND text "}  // namespace ${NAMESPACE}\n")

file(WRITE ${OUT} "${text}")
