// A name for a thread, as debuggers and the system's process listings show it.
#pragma once

#include <string_view>
#include <thread>

namespace velmor::platform {

// Names the running `thread`. Linux keeps the first 15 bytes of a name; Windows keeps all of it.
// Advice only: a refusal leaves the thread unnamed.
void name_thread(std::thread& thread, std::string_view name);

// Names the calling thread, the same way.
void name_this_thread(const char* name);

}  // namespace velmor::platform
