# cmake -P: writes OUT, a C++ source defining velmor::cli::terms_markdown() as the bytes of IN.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUT} "// Generated from terms.md at build time.
#include <string_view>

namespace velmor::cli {

namespace {
constexpr char kTerms[] = {${bytes} '\\0'};
}  // namespace

std::string_view terms_markdown() { return {kTerms, sizeof kTerms - 1}; }

}  // namespace velmor::cli
")
