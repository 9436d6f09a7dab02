// Stand-ins until the export is built: each refuses as not built.
#include "gym/gym_export.hpp"

namespace velmor::gym {

Result<ExportSummary> gym_export(const GymProject&) {
  return Error("the Gym export is not in this build yet", ErrorKind::Unavailable);
}
Result<std::vector<std::uint8_t>> label_mask(const GymProject&, const toml::Table*,
                                             const nodes::NetworkCrop&) {
  return Error("the Gym export is not in this build yet", ErrorKind::Unavailable);
}
Result<std::vector<nlohmann::json>> label_boxes(const GymProject&, const toml::Table*,
                                                const Region&, std::uint64_t, std::uint64_t) {
  return Error("the Gym export is not in this build yet", ErrorKind::Unavailable);
}

}  // namespace velmor::gym
