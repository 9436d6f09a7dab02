// What a capture hands the network: its picture's bytes cut with its region. Two captures that
// hand it the same are one picture to train on, so a picture is taken in once per cut: one camera
// picture that two nodes cut with different regions gives two captures, and the same file added
// twice gives one.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/result.hpp"
#include "gym/gym_project.hpp"
#include "toml/value.hpp"
#include "value/geometry_region.hpp"

namespace velmor::gym {

// The region a picture is cut with, whatever its size: none when there is none to cut with, and
// then `refused` says why when its own `[region]` cannot be read.
struct CaptureCut {
  std::optional<Region> region;
  std::string refused;

  friend bool operator==(const CaptureCut&, const CaptureCut&) = default;
};

struct CaptureInput {
  std::string picture;  // the digest of the picture file's bytes
  CaptureCut cut;
};

// The cut a picture with this sidecar (its top-level table, possibly empty) is given in the
// project: its own `[region]`, else the project's.
CaptureCut capture_cut_of(const GymProject& project, const toml::Table& sidecar);

// The sidecar that came with a picture: the file of the same name with the extension `toml`, when
// that is a file.
std::optional<std::filesystem::path> sidecar_beside(const std::filesystem::path& picture);

// A sidecar file's top-level table; empty when the file cannot be read or is not TOML (whoever
// takes it in reports that).
toml::Table sidecar_table_or_empty(const std::filesystem::path& sidecar);

// What a picture file with that sidecar hands the network; the failure of reading the picture to
// hash it.
Result<CaptureInput> capture_input(const GymProject& project, const std::filesystem::path& picture,
                                   const toml::Table& sidecar);
// The same for a picture and the sidecar that came with it, when one did.
Result<CaptureInput> capture_input(const GymProject& project, const std::filesystem::path& picture,
                                   const std::optional<std::filesystem::path>& sidecar);

// The captures known by what they hand the network.
class KnownInputs {
 public:
  // Takes in the project's captures not looked at yet (listed again, for captures another process
  // added since); a picture that is not a plain file or cannot be read is left out.
  void take_in(const GymProject& project);
  void add(CaptureInput input, std::string id);
  // The id of a capture that hands the network this input, when one does.
  std::optional<std::string> find(const CaptureInput& input) const;

 private:
  std::multimap<std::string, std::pair<CaptureCut, std::string>> by_picture_;
  std::set<std::string> looked_at_;
};

}  // namespace velmor::gym
