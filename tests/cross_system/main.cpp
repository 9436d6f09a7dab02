// The cross-system cases' own main: it enters a network of the program's own before GoogleTest
// (or anything else) can start a thread, since a namespace is entered by one thread only.
#include <gtest/gtest.h>

#include "cross_system/own_network.hpp"

int main(int argc, char** argv) {
  velmor::test::enter_own_network();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
