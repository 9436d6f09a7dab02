# cmake -P: writes OUT, a C++ source defining `std::string_view NAMESPACE::FUNCTION()` as the bytes
# of IN. NAMESPACE defaults to velmor::cli.
if(NOT DEFINED FUNCTION)
  message(FATAL_ERROR "EmbedText.cmake needs FUNCTION, the name of the function to define")
endif()
if(NOT DEFINED NAMESPACE)
  set(NAMESPACE velmor::cli)
endif()
get_filename_component(source_name ${IN} NAME)
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUT} "// Generated from ${source_name} at build time.
#include <string_view>

namespace ${NAMESPACE} {

namespace {
constexpr char ${FUNCTION}_bytes[] = {${bytes} '\\0'};
}  // namespace

std::string_view ${FUNCTION}() { return {${FUNCTION}_bytes, sizeof ${FUNCTION}_bytes - 1}; }

}  // namespace ${NAMESPACE}
")
