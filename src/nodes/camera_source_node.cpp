/*
 * Supplies one picture per run to a pipeline, taken either from a camera or from a folder of
 * picture files. A node is bound to its context first, then configured from TOML parameters, then
 * run; configure checks the parameters, works out the scale and keeps both for the runs. Camera
 * runs go to a provider by camera name, or to a camera address on this machine that nodes share
 * through a table of holders. Folder runs step through a sorted listing, remember their position,
 * and pair pictures by name with other stepping nodes of the same frame. Folder errors become
 * outputs with a reason for being absent, while camera errors are returned as errors.
 */
#include "nodes/camera_source_node.hpp"

#include <system_error>
#include <utility>

#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "genapi/values.hpp"
#include "imaging/picture_codec.hpp"
#include "nodes/node_params.hpp"
#include "nodes/node_readers.hpp"
#include "nodes/shared_resource.hpp"
#include "os/file_system.hpp"
#include "package/calibration.hpp"
#include "value/picture_files.hpp"

namespace velmor::nodes {
namespace {

namespace fs = std::filesystem;

// Arrays and tables are refused here so that camera_settings_of, which switches on the kind later,
// can take whatever is not an integer, float, boolean or string to be a datetime.
Result<toml::Value> read_feature_value(const toml::Value& value, toml::Source source) {
  if (value.is_array() || value.is_table()) {
    return toml::refusal("data did not match any variant of untagged enum FeatureValue");
  }
  return toml::read_raw_value(value, source);
}

// Both statics are built on the first call and shared by later ones. The retired keys `path`,
// `robot_calibration`, `packet_size` and `packet_delay` are still read, so that configure can
// answer them with the text that replaces them. The two packet keys accept a value of whatever
// type, since only their presence matters.
const auto& camera_params_reader() {
  using P = CameraSourceParams;
  static const toml::EnumReader<SourceKind> source(
      {{"camera", SourceKind::camera}, {"file", SourceKind::file}});
  static const auto reader =
      toml::RecordReader<P>("Params")
          .optional("source", &P::source, source)
          .optional("directory", &P::directory, present(toml::read_string))
          .optional("path", &P::path, present(toml::read_string))
          .optional("frame", &P::frame, present(toml::read_string))
          .optional("device", &P::device, toml::read_string)
          .optional("camera", &P::camera, present(toml::read_string))
          .optional("packet_size", &P::packet_size, present(toml::read_any))
          .optional("packet_delay", &P::packet_delay, present(toml::read_any))
          .optional("timeout_ms", &P::timeout_ms, toml::read_integer<std::uint64_t>)
          .optional("warmup_frames", &P::warmup_frames, toml::read_integer<std::uint32_t>)
          .optional("calibration", &P::calibration, present(toml::read_string))
          .optional("robot_calibration", &P::robot_calibration, present(toml::read_string))
          .optional("mm_per_px", &P::mm_per_px, present(toml::read_f64))
          .optional("exposure_us", &P::exposure_us, present(toml::read_f64))
          .optional("gain", &P::gain, present(toml::read_f64))
          .optional("features", &P::features, toml::map_of(read_feature_value));
  return reader;
}

// For messages only: the text is escaped for the terminal, so it must not be used to open or
// compare a path.
std::string shown(const std::string& directory) {
  return "`" + escape_for_terminal(directory) + "`";
}

// A path as people read it; bytes that are not UTF-8 become U+FFFD.
std::string displayed(const fs::path& path) {
  return utf8_lossy(path_utf8(path));
}

// Lossy, so two different names can come out equal. It serves for messages, for the `picture`
// output and for pairing by name; the lookup of `frame` compares the exact bytes instead.
std::string file_name_of(const fs::path& path) {
  return displayed(path.filename());
}

// The folder and file-name parts of the retired `path`: its parent, or "." when it has none or an
// empty one, and its last part when that names a file, else the whole text (a path that ends in
// "..", is a root or is empty). Separators repeated or at the end, and "." parts, are not parts
// of their own, so "shots/" is the file name "shots" in ".", and "shots/./a.png" is a.png in
// "shots".
std::pair<std::string, std::string> split_picture_path(const std::string& path) {
  // What comes before the parts: a root separator, or a leading "." part.
  std::size_t start = 0;
  // `start` marks text that trimming must not eat. For "/a.png" it is 1, so the folder stays "/"
  // instead of becoming empty, and for "./a.png" it is 1, so the folder stays ".".
  if (!path.empty() && path[0] == '/') {
    start = 1;
  } else if (!path.empty() && path[0] == '.' && (path.size() == 1 || path[1] == '/')) {
    start = 1;
  }
  // Drops trailing separators and "." parts, never into what comes before the parts.
  auto trim_end = [&](std::size_t end) {
    // For "shots/./" the end moves from 8 to 7, 6 and 5, dropping "/", "." and "/", and stops at
    // the "s". A dot counts as a part of its own only at `start` or after a separator, so the last
    // dot of "a." or ".." stays.
    while (end > start) {
      if (path[end - 1] == '/') {
        --end;
      } else if (path[end - 1] == '.' && (end - 1 == start || path[end - 2] == '/')) {
        --end;
      } else {
        break;
      }
    }
    return end;
  };
  const std::size_t end = trim_end(path.size());
  // Nothing is left after trimming for "", "/", "." or "./.", so the whole text is given back as
  // the name.
  if (end == start) return {".", path};
  const std::size_t slash = path.rfind('/', end - 1);
  // A separator before `start` is the root itself, which belongs to the folder. In "shots/./a.png"
  // the last separator is at 7, so the name starts at 8, and trimming back from 8 leaves "shots"
  // as the folder.
  const std::size_t last = slash == std::string::npos || slash < start ? start : slash + 1;
  const std::string name = path.substr(last, end - last);
  std::string folder = path.substr(0, trim_end(last));
  if (folder.empty()) folder = ".";
  // ".." names a folder and not a file, so "a/.." gives the folder "a" and the whole text "a/.."
  // as the name.
  return {folder, name == ".." ? path : name};
}

}  // namespace

Result<CameraSourceParams> read_camera_source_params(const toml::Value& params) {
  return read_node_params("camera_source", params, camera_params_reader());
}

// Keeps what configure and the runs need from the context. The link table is derived from
// `registry_`, so the registry has to be filled first. The lead picture and the read-ahead are
// shared resources looked up by key, which is how stepping nodes see what another one read in the
// same frame.
Status CameraSourceNode::bind(const NodeContext& context) {
  registry_ = context.cameras ? context.cameras->entries : std::vector<gige::CameraEntry>{};
  link_ = gige::link_settings_by_address(registry_);
  context_ = context;
  positions_ = context.positions;
  provider_ = context.camera_provider;
  node_id_ = context.node_id;
  state_ = context.state;
  VELMOR_TRY_ASSIGN(lead_, shared_resource<LeadPicture>(context, "camera_source.lead"));
  VELMOR_TRY_ASSIGN(read_ahead_, shared_resource<PictureReadAhead>(context, kPictureReadAheadKey));
  return ok();
}

// Refuses retired or contradictory parameters, then computes the scale, then declares the ports.
// `settings_` is assigned last in each branch, so run keeps answering with an error until one
// configure has gone through.
Result<NodePorts> CameraSourceNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(CameraSourceParams settings, read_camera_source_params(params));
  if (settings.path) {
    const auto [folder, name] = split_picture_path(*settings.path);
    return Error(
        "`path` named one picture and this source now names a folder. Write `directory = \"" +
        folder + "\"` and `frame = \"" + name +
        "\"` instead, or leave `frame` out to step through the folder, one picture per "
        "run.");
  }
  // An empty text counts as not set and passes.
  if (settings.robot_calibration && !settings.robot_calibration->empty()) {
    return Error(
        "`robot_calibration` is now the camera's `calibration`: a camera-to-robot file "
        "gives the scale too. Write `calibration = \"" +
        *settings.robot_calibration +
        "\"` and remove `robot_calibration`, and any checkerboard calibration with it.");
  }
  VELMOR_TRY_ASSIGN(std::optional<LoadedCalibration> scale,
                    calibration_for_source(settings.calibration, settings.mm_per_px, std::nullopt));
  // A node can be configured again, so the old scale and robot map are cleared first; otherwise a
  // node whose calibration was removed would go on stamping its images with them.
  mm_per_px_.reset();
  robot_.reset();
  if (scale) {
    mm_per_px_ = scale->mm_per_px;
    if (scale->robot_map) robot_ = Transform{*scale->robot_map};
  }
  const ValueType image = ValueType::of(ValueTypeKind::Image);
  // A folder source leaves here, before the checks on packets, camera names and addresses, and
  // without holding a camera. It also has a second output, the name of the picture it read.
  if (settings.source == SourceKind::file) {
    VELMOR_TRY_ASSIGN(
        NodePorts ports,
        node_check_outputs({output_port("image", image),
                            output_port("picture", ValueType::of(ValueTypeKind::String))}));
    kind_ = settings.source;
    settings_ = std::move(settings);
    return ports;
  }
  if (settings.packet_size || settings.packet_delay) {
    const std::string which =
        settings.packet_size && settings.packet_delay
            ? "`packet_size` and `packet_delay` are"
            : (settings.packet_size ? "`packet_size` is" : "`packet_delay` is");
    return Error(
        which +
        " no longer set in the inspection: they depend on this machine's network card, "
        "so they are kept with the camera in this machine's cameras.toml. Remove them from "
        "this node, then run `velmor camera tune <camera> --goal link --keep` on the "
        "machine, or write the camera as `<camera> = { address = \"...\", packet_size = "
        "8192 }` in cameras.toml.");
  }
  // "auto" counts as naming no address, so it can stand beside `camera`. Another `device` text
  // together with `camera` would leave two answers to which camera is meant.
  if (settings.camera && settings.device != "auto") {
    return Error("this node names a camera (`camera = \"" + *settings.camera +
                 "\"`) *and* an address (`device = \"" + settings.device +
                 "\"`). Use one: `camera` for a pipeline that deploys to more than one machine, "
                 "`device` for a camera on this bench.");
  }
  // The provider is asked for a picture by camera name, so a node with only an address has nothing
  // to give it.
  if (provider_ && !settings.camera) {
    return Error("this node opens a camera by address (`device = \"" + settings.device +
                 "\"`), and its cameras are being taken from `" + provider_->name() +
                 "`, which knows them by name. Set `camera` to the name that machine registers it "
                 "under (`velmor camera ls --on " +
                 provider_->name() + "` lists them), or choose this computer's cameras.");
  }
  // A camera the provider takes is resolved there; a name this machine does not register is
  // reported by the run, not here.
  if (!provider_) {
    // An address that does not resolve is passed over, and run_camera resolves it again and
    // returns the error then. A conflict with another holder, in contrast, fails configure.
    // Without a bound context there is no shared table, so nothing is held.
    if (Result<std::string> address = node_camera_address(settings, registry_);
        address.ok() && context_)
      VELMOR_CHECK(hold_camera(*address, settings));
  }
  VELMOR_TRY_ASSIGN(NodePorts ports, node_check_outputs({output_port("image", image)}));
  // Copied before the move below, because `settings` must not be read after it.
  kind_ = settings.source;
  settings_ = std::move(settings);
  return ports;
}

namespace {

// Compares the lists in order, as camera_settings_of appended them. Exposure and gain are left out
// because holders may give different values for those.
bool same_features(const CameraSettings& a, const CameraSettings& b) {
  return a.features == b.features;
}

// "{setter} sets `{name}` ... and {other} does not ..." for a setting one of two holders sets.
std::optional<std::string> one_sided(const char* name, bool mine, bool theirs,
                                     const std::string& other, const std::string& address) {
  // Only presence is compared: exposures of 5000 and 8000 on two nodes are accepted, while 5000 on
  // one and none on the other is refused, since the second would inherit 5000 from the first.
  if (mine == theirs) return std::nullopt;
  const std::string them = "`" + other + "`";
  const std::string setter = mine ? "this node" : them;
  const std::string unset = mine ? them : "this node";
  return setter + " sets `" + name + "` on the camera at " + address + " and " + unset +
         " does not, so " + unset + " would take its picture at whatever the other left. Set `" +
         name + "` on both.";
}

}  // namespace

// Records this node as a user of the camera at `address`, after checking its settings against
// those of the other holders. Nodes that resolve to the same address share one HeldCamera through
// the table. `held_` is dereferenced without a null check, so it must point at an object before
// the first call.
Status CameraSourceNode::hold_camera(const std::string& address,
                                     const CameraSourceParams& settings) {
  VELMOR_TRY_ASSIGN(std::shared_ptr<HeldCameras> table,
                    shared_resource<HeldCameras>(*context_, "camera_source.held"));
  // A reference into the map, so filling it in below also fills the table; an address seen for the
  // first time starts as a null entry.
  std::shared_ptr<HeldCamera>& found = table->by_address[address];
  if (!found) found = std::make_shared<HeldCamera>();
  auto mine = [&](const CameraHolder& h) { return h.node_id == node_id_; };
  // The node has moved to another address, so it leaves the old camera's holders; its stale
  // settings would otherwise still be checked against nodes that remain there.
  if (held_ != found) std::erase_if(held_->holders, mine);
  // Configuring again on the same camera must not compare the node with its own earlier settings
  // or list it twice.
  std::erase_if(found->holders, mine);
  const CameraSettings own = camera_settings_of(settings);
  for (const CameraHolder& other : found->holders) {
    if (!same_features(own, other.settings)) {
      return Error("this node and `" + other.node_id + "` take pictures from the same camera (" +
                   address +
                   "), and only `exposure_us` and `gain` can differ between them: the camera "
                   "cannot change its other settings between two pictures. Give both nodes the "
                   "same `features`.");
    }
    if (auto refusal = one_sided("exposure_us", own.exposure_us.has_value(),
                                 other.settings.exposure_us.has_value(), other.node_id, address))
      return Error(*refusal);
    if (auto refusal = one_sided("gain", own.gain.has_value(), other.settings.gain.has_value(),
                                 other.node_id, address))
      return Error(*refusal);
  }
  // Reached only when every other holder agrees, so a refused node is not listed and cannot cause
  // refusals for the others.
  found->holders.push_back({node_id_, own});
  held_ = found;
  return ok();
}

// Without a camera name the `device` text is returned as it stands, "auto" included. With one, the
// first registry entry of that exact name wins. The two errors differ so that an empty registry is
// not reported as an empty list of names.
Result<std::string> node_camera_address(const CameraSourceParams& settings,
                                        const std::vector<gige::CameraEntry>& registry) {
  if (!settings.camera) return settings.device;
  const std::string& name = *settings.camera;
  for (const gige::CameraEntry& entry : registry)
    if (entry.name == name) return entry.address;
  if (registry.empty()) {
    return Error("no camera is registered as `" + name +
                 "` on this machine, and none are registered at all. Run `velmor camera add " +
                 name +
                 " <ip>`. The pipeline names cameras; the machine says which hardware each name "
                 "is, so the same pipeline runs on every cell.");
  }
  std::string names;
  for (const gige::CameraEntry& entry : registry) names += (names.empty() ? "" : ", ") + entry.name;
  return Error("no camera is registered as `" + name + "` on this machine. Registered: " + names +
               ". Run `velmor camera add " + name + " <ip>`.");
}

// Turns the parameters into the form the camera code takes. The check in hold_camera and both
// kinds of camera run go through here, so the settings compared between nodes are the ones used
// for the picture.
CameraSettings camera_settings_of(const CameraSourceParams& settings) {
  CameraSettings out{settings.exposure_us, settings.gain, {}};
  for (const auto& [name, value] : settings.features) {
    genapi::FeatureValue feature;
    switch (value.kind()) {
      case toml::Kind::Integer:
        feature = value.as_integer();
        break;
      case toml::Kind::Float:
        feature = value.as_float();
        break;
      case toml::Kind::Boolean:
        feature = value.as_boolean();
        break;
      case toml::Kind::String:
        feature = value.as_string();
        break;
      default:
        // Only a datetime can arrive here, because read_feature_value refused arrays and tables;
        // it is handed on as its text.
        feature = value.as_datetime().text;
        break;
    }
    out.features.emplace_back(name, std::move(feature));
  }
  return out;
}

Result<NodeAnswer> CameraSourceNode::run(const NodeInputs&) {
  if (!settings_) return Error("camera_source was not configured");
  if (kind_ == SourceKind::file) return run_file();
  return run_camera();
}

// The provider is used only when a camera is named. Otherwise the name or address is resolved
// against the registry kept by bind, and the picture is taken through the shared `held_`, with
// this node's settings sent along in `run` because another holder may have used different ones.
Result<NodeAnswer> CameraSourceNode::run_camera() {
  const CameraSourceParams& s = *settings_;
  if (provider_ && s.camera) return run_provider(*provider_);
  CameraRun run;
  VELMOR_TRY_ASSIGN(run.address, node_camera_address(s, registry_));
  run.settings = camera_settings_of(s);
  run.link = link_;
  run.timeout_ms = s.timeout_ms;
  run.warmup_frames = s.warmup_frames;
  Image image;
  VELMOR_TRY_ASSIGN(image.frame, take_camera_picture(*held_, run));
  image.mm_per_px = mm_per_px_;
  image.robot = robot_;
  return NodeAnswer{{"image", Value(std::move(image))}};
}

// The picture the provider takes with this node's settings as name and value texts; nothing of
// the held camera takes part.
Result<NodeAnswer> CameraSourceNode::run_provider(CameraProvider& provider) {
  const CameraSourceParams& s = *settings_;
  CameraPictureSettings pairs;
  // Values travel to the provider as text. Timeout goes along too, but `warmup_frames` and the
  // link settings are not passed on.
  for (const gige::FeatureSetting& setting : node_camera_settings(camera_settings_of(s)))
    pairs.emplace_back(setting.path, genapi::feature_value_text(setting.value));
  Image image;
  VELMOR_TRY_ASSIGN(image.frame, provider.grab(*s.camera, pairs, s.timeout_ms));
  // Scale and robot map come from this node's own calibration, not from the provider.
  image.mm_per_px = mm_per_px_;
  image.robot = robot_;
  return NodeAnswer{{"image", Value(std::move(image))}};
}

// Holds the reason of the last folder run when that run failed. run_file clears it at the start of
// each run, and camera runs do not set it.
std::optional<std::string> CameraSourceNode::absent_because() const {
  return absence_;
}

// Fills the listing, the start position and the folder text used as the key for remembered
// positions. The members change only after the checks have passed, so after a failure the listing
// stays empty and the next run tries again, which suits a folder still being filled. A listing
// that succeeded is kept, and files added later are not seen until the directory or frame setting
// changes.
Status CameraSourceNode::list_folder() {
  if (!settings_) return Error("camera_source was not configured");
  const CameraSourceParams& s = *settings_;
  if (!s.directory || trim(*s.directory).empty()) {
    return Error(
        "this source reads from disk and has no folder to read from. Write `directory = "
        "\"fixtures\"` for the folder the pictures are in, then run again.");
  }
  const std::string folder = shown(*s.directory);
  std::error_code error;
  if (!os::is_directory(utf8_path(*s.directory), error)) {
    return Error(folder +
                 " is not a folder on this machine. Point this source at one that is, or put it "
                 "back, and run again.");
  }
  VELMOR_TRY_ASSIGN(std::vector<fs::path> entries, read_dir_sorted(utf8_path(*s.directory)));
  if (entries.empty()) {
    return Error(folder +
                 " holds no .png, .jpg or .jpeg files. An empty folder is a real state -- one "
                 "being filled by `dataset_writer` starts this way -- but it is not something "
                 "this source can read a picture out of. Put pictures in it, or point this source "
                 "somewhere else, and run again.");
  }
  if (s.frame) {
    std::vector<fs::path> named;
    for (const fs::path& entry : entries) {
      // Compared as exact bytes, since the displayed form could make two different names look
      // equal.
      if (path_utf8(entry.filename()) == *s.frame) named.push_back(entry);
    }
    if (named.empty()) {
      std::string names;
      // At most 12 names are shown: with 15 pictures the message lists 12 and ends in " and 3
      // more".
      const std::size_t shown_count = std::min<std::size_t>(entries.size(), 12);
      for (std::size_t i = 0; i < shown_count; ++i) {
        names += (i ? ", " : "") + escape_for_terminal(file_name_of(entries[i]));
      }
      const std::string more =
          entries.size() > shown_count
              ? " and " + std::to_string(entries.size() - shown_count) + " more"
              : std::string();
      return Error(folder + " has no picture called `" + escape_for_terminal(*s.frame) +
                   "`. It holds " + names + more + ".");
    }
    // With a single entry the step in run_file gives (0 + 1) % 1 = 0, so a fixed frame is read
    // again on every run without a case of its own.
    entries = std::move(named);
  }
  listing_ = std::move(entries);
  listed_for_ = {s.directory, s.frame};
  next_ = 0;
  // The resolved path makes "shots" and "./shots" share one remembered position. If it cannot be
  // resolved, the text as written serves as the key.
  const fs::path canonical = os::canonical(utf8_path(*s.directory), error);
  folder_text_ = error ? *s.directory : displayed(canonical);
  // Only a stepping source resumes. The names are built in listing order, so the index that comes
  // back fits `listing_`.
  if (!s.frame && positions_) {
    std::vector<std::string> names;
    for (const fs::path& entry : listing_) names.push_back(file_name_of(entry));
    const std::optional<std::string> remembered = positions_get(positions_, node_id_, folder_text_);
    if (remembered) {
      next_ = folder_resume_index(names, remembered, positions_->read_only);
    }
  }
  return ok();
}

// The work sits in `step` so that each error in it, from listing to decoding, ends in one place
// below. There it becomes an ok answer whose outputs are absent with the reason, and the node
// itself does not fail.
Result<NodeAnswer> CameraSourceNode::run_file() {
  absence_.reset();
  auto step = [&]() -> Result<NodeAnswer> {
    const CameraSourceParams& s = *settings_;
    // A listing belongs to the folder and picture it was made for: once the settings name
    // another (a variant, or an edit), the folder is listed again.
    if (!listing_.empty() && listed_for_ != std::pair(s.directory, s.frame)) listing_.clear();
    if (listing_.empty()) VELMOR_CHECK(list_folder());
    const bool stepping = !s.frame.has_value();
    std::size_t chosen = next_;
    std::optional<std::uint64_t> frame_index;
    if (state_) frame_index = state_->frame_index;
    // Another node already read a picture for this frame, so this one takes the picture of the
    // same name instead of its own next one. If the other read "07.png" in frame 3, "07.png" is
    // looked up here whatever `next_` says. A node is not led by its own record.
    if (stepping && lead_ && frame_index && lead_->picture_name &&
        lead_->frame_index == *frame_index && lead_->node_id != node_id_) {
      std::optional<std::size_t> found;
      for (std::size_t i = 0; i < listing_.size() && !found; ++i) {
        if (file_name_of(listing_[i]) == *lead_->picture_name) found = i;
      }
      if (!found) {
        return Error("`" + escape_for_terminal(folder_text_) + "` has no picture called `" +
                     escape_for_terminal(*lead_->picture_name) + "`, which `" + lead_->node_id +
                     "` read this frame. Cameras stepping through folders pair their pictures by "
                     "name, so this part has no picture from this camera.");
      }
      chosen = *found;
    }
    // Moved on before decoding, so an unreadable picture is passed over on the next run and not
    // retried forever. It counts from the picture chosen, which keeps a led node in step, and
    // wraps: with 3 pictures, index 2 is followed by 0.
    next_ = (chosen + 1) % listing_.size();
    const fs::path& file = listing_[chosen];
    const std::string name = file_name_of(file);
    if (stepping) {
      positions_set(positions_, node_id_, folder_text_, name);
      // The first stepping node to get here in a frame sets the name for the others; a record from
      // an earlier frame is replaced. This too happens before decoding, so the others follow the
      // name even if the file turns out unreadable.
      if (lead_ && frame_index && !(lead_->picture_name && lead_->frame_index == *frame_index)) {
        *lead_ = LeadPicture{name, node_id_, *frame_index};
      }
    }
    // The pictures of the next frames are read while this one's nodes work on it.
    const auto coming = [&] {
      // Relies on `next_` having been advanced already. The index wraps, so a folder with fewer
      // pictures than the depth gives the same paths more than once.
      std::vector<fs::path> files;
      for (std::size_t i = 0; i < PictureReadAhead::kDepth; ++i)
        files.push_back(listing_[(next_ + i) % listing_.size()]);
      return files;
    };
    // Without the shared read-ahead the file is decoded here and now.
    Result<imaging::DecodedPicture> decoded = read_ahead_
                                                  ? read_ahead_->take(node_id_, file, coming())
                                                  : imaging::decode_picture_file(file);
    if (!decoded.ok()) {
      return Error(escape_for_terminal(displayed(file)) +
                   " could not be read as a picture: " + decoded.error().text() +
                   ". A file still being copied looks like this. Check that it opens, or name "
                   "another frame.");
    }
    Image image;
    VELMOR_TRY_ASSIGN(image.frame, imaging::decoded_to_frame(std::move(*decoded)));
    image.mm_per_px = mm_per_px_;
    image.robot = robot_;
    return NodeAnswer{{"image", Value(std::move(image))}, {"picture", Value(name)}};
  };
  Result<NodeAnswer> answer = step();
  if (answer.ok()) return answer;
  absence_ = answer.error().text();
  // Both outputs carry the same reason, which absent_because also reports.
  return NodeAnswer{{"image", absent_none(*absence_)}, {"picture", absent_none(*absence_)}};
}

std::unique_ptr<Node> new_camera_source_node() {
  return std::make_unique<CameraSourceNode>();
}

}  // namespace velmor::nodes
