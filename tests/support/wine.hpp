// For a case the Windows build cannot try under Wine because Wine lacks what it needs: skips it
// there, saying what is missing, and runs it everywhere else.
#pragma once

#include <gtest/gtest.h>

#include "os/build_target.hpp"

#define VELMOR_SKIP_UNDER_WINE(missing) \
  if (::velmor::os::running_under_wine()) GTEST_SKIP() << "Wine: " << (missing)
