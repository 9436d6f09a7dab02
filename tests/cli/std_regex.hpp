// <regex> for the tests that match printed text against a pattern. At -O1 with the sanitizers,
// GCC 12 warns that the states built while compiling a pattern may be used uninitialized, a
// false alarm inside the library's own code; the warning is turned off for that code only (clang
// has no such warning).
#pragma once

#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
