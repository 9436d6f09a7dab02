#include "node_host/node_engine.hpp"

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "platform/thread_name.hpp"

namespace velmor {

namespace {

[[noreturn]] void node_clock_loop(std::shared_ptr<wasm::Engine> engine) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kNodeClockTickMs));
    engine->increment_epoch();
  }
}

Result<std::shared_ptr<wasm::Engine>> make_node_engine() {
  auto engine = std::make_shared<wasm::Engine>();
  try {
    std::thread clock(node_clock_loop, engine);
    // Linux keeps 15 bytes of a thread's name: the clock shows as "velmor-node-clo".
    platform::name_thread(clock, kNodeClockThreadName);
    clock.detach();
  } catch (const std::system_error&) {
    // Without its clock no plug-in call could be stopped: there is no engine to run one under.
    return Error("spawning the node clock");
  }
  return engine;
}

}  // namespace

Result<std::shared_ptr<wasm::Engine>> node_engine() {
  static const Result<std::shared_ptr<wasm::Engine>> engine = make_node_engine();
  return engine;
}

}  // namespace velmor
