#include "base/json_fault.hpp"

#include <string_view>

namespace velmor {

std::string json_reader_fault(const char* what) {
  std::string_view message(what);
  if (message.starts_with('[')) {
    const std::size_t end = message.find("] ");
    if (end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  return std::string(message);
}

}  // namespace velmor
