#include "agent/trust_desk.hpp"

namespace velmor {

std::optional<Status> trust_desk(const std::filesystem::path& /*line_folder*/,
                                 std::string_view /*desk*/, std::string_view /*desk_key*/) {
  // This agent runs no line yet: no line runtime is installed, so no desk is trusted for one.
  return std::nullopt;
}

}  // namespace velmor
