// Runs a function on a thread of its own with a small stack, so that a test shows the work does
// not grow the stack with the size of its input.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace velmor::genapi {

inline void run_on_small_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&work)) == 0) {
    pthread_join(thread, nullptr);
  } else {
    ADD_FAILURE() << "no thread with a stack of " << stack_bytes << " bytes could be started";
  }
  pthread_attr_destroy(&attr);
}

}  // namespace velmor::genapi
