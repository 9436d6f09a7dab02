#include "platform/stop_signals.hpp"

#include <signal.h>

#include <gtest/gtest.h>

namespace velmor::platform {
namespace {

volatile sig_atomic_t seen = 0;

void flag_handler(int) {
  seen = 1;
}

void ignore_handler(int) {
  seen = 2;
}

void (*handler_of(int signal))(int) {
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

// The guard takes both signals while it lives and gives each back the handler it had, so a
// program's own handling of Ctrl-C and SIGTERM is whole again once its child is done.
TEST(GroupEndsWithUs, TakesBothSignalsAndPutsTheirHandlersBack) {
  struct sigaction interrupt {};
  interrupt.sa_handler = flag_handler;
  struct sigaction terminate {};
  terminate.sa_handler = ignore_handler;
  struct sigaction old_interrupt {};
  struct sigaction old_terminate {};
  ASSERT_EQ(::sigaction(SIGINT, &interrupt, &old_interrupt), 0);
  ASSERT_EQ(::sigaction(SIGTERM, &terminate, &old_terminate), 0);
  {
    const GroupEndsWithUs guard(0);
    EXPECT_NE(handler_of(SIGINT), &flag_handler);
    EXPECT_NE(handler_of(SIGTERM), &ignore_handler);
    EXPECT_EQ(handler_of(SIGINT), handler_of(SIGTERM));
  }
  EXPECT_EQ(handler_of(SIGINT), &flag_handler);
  EXPECT_EQ(handler_of(SIGTERM), &ignore_handler);
  ::sigaction(SIGINT, &old_interrupt, nullptr);
  ::sigaction(SIGTERM, &old_terminate, nullptr);
}

}  // namespace
}  // namespace velmor::platform
