// Making a symbolic link in a test through the system's own call, which every build has. Wine
// makes none before its version 10.20 (CreateSymbolicLinkW): there the test is skipped, saying so.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "os/build_target.hpp"
#include "os/symbolic_link.hpp"

#define VELMOR_SYMBOLIC_LINK(target, link, kind)                                                 \
  do {                                                                                           \
    const int velmor_link_error = ::velmor::os::make_symbolic_link((target), (link), (kind));    \
    if (::velmor::os::running_under_wine() &&                                                    \
        (velmor_link_error != 0 || !std::filesystem::is_symlink(link))) {                        \
      GTEST_SKIP() << "Wine: symbolic links cannot be made (CreateSymbolicLinkW came in 10.20)"; \
    }                                                                                            \
    ASSERT_EQ(velmor_link_error, 0) << "making the link " << (link);                             \
  } while (false)
