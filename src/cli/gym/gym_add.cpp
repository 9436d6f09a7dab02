// `velmor gym add <gym> <picture or folder>... [--source <where>] | --from <pipeline> --node <id>
// [--label <class>]`: brings pictures into a project as new numbered captures, each a byte-for-byte
// copy of its file with a sidecar beside it. A picture that would hand the network what a capture
// already does (the same bytes cut with the same region), or that cannot be read as one, is
// skipped with a note, so adding the same folder again adds only what is new.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "cli/gym/gym_add_grab.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/gym/gym_usage.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "gym/capture_inputs.hpp"
#include "gym/captures.hpp"
#include "gym/gym_paths.hpp"
#include "gym/gym_project.hpp"
#include "gym/gym_task.hpp"
#include "imaging/picture_codec.hpp"
#include "imaging/picture_header.hpp"
#include "os/file_system.hpp"
#include "os/tree_removal.hpp"
#include "toml/document.hpp"
#include "value/picture.hpp"
#include "value/picture_files.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

struct GymAddWords {
  std::optional<std::string> label;
  std::optional<std::string> from;
  std::optional<std::string> node;
  // Where the named pictures came from, recorded in place of their paths: for a picture sent from
  // another computer, whose path here is only the temporary copy's.
  std::optional<std::string> source;
  std::vector<std::string> paths;
};

// One picture to add, with the sidecar that came with it.
struct PictureCandidate {
  fs::path picture;
  std::optional<fs::path> sidecar;
  bool grabbed = false;
};

// The words left to right: an option takes the word after it (a later one replaces an earlier
// one); any other word of two or more characters that begins with `--` is refused; everything
// else is a path.
Result<GymAddWords> read_gym_add_words(const std::vector<std::string>& words) {
  GymAddWords options;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    std::optional<std::string>* value = nullptr;
    std::string_view missing;
    if (word == "--label") {
      value = &options.label;
      missing = "--label needs a class";
    } else if (word == "--from") {
      value = &options.from;
      missing = "--from needs a pipeline";
    } else if (word == "--node") {
      value = &options.node;
      missing = "--node needs a node's id";
    } else if (word == "--source") {
      value = &options.source;
      missing = "--source needs where the pictures came from";
    } else if (word.size() >= 2 && word.starts_with("--")) {
      return usage_error_of("gym", fmt::format("gym add does not take `{}`", word));
    } else {
      options.paths.push_back(word);
      continue;
    }
    if (i + 1 >= words.size()) return usage_error_of("gym", std::string(missing));
    *value = words[++i];
  }
  return options;
}

// The class every added capture is given, held against the project's task and classes.
Status check_added_label(const gym::GymProject& project, const std::string& label) {
  if (gym::task_is_drawn(project.task)) {
    return usage_error_of(
        "gym", fmt::format("--label names one class for a whole picture, which only a classifier "
                           "has. A {} project's labels are drawn: `velmor gym label {} <capture> "
                           "--stdin`, or the Gym page's Label.",
                           gym::gym_task_name(project.task), gym::gym_dir_display(project.folder)));
  }
  if (!project.has_class(label)) {
    return Error(fmt::format("`{}` is not one of this project's classes: {}", label,
                             gym::class_names_text(project)));
  }
  return ok();
}

// A named file is a candidate; a named folder gives its pictures in name order.
Status gather_candidates(const std::string& typed, std::vector<PictureCandidate>& candidates) {
  const fs::path path(utf8_path(typed));
  std::error_code failed;
  const fs::file_status status = os::status(path, failed);
  if (os::is_directory(status)) {
    VELMOR_TRY_ASSIGN(const std::vector<fs::path> pictures, read_dir_sorted(path));
    for (const fs::path& picture : pictures) {
      candidates.push_back({picture, gym::sidecar_beside(picture), false});
    }
    return ok();
  }
  if (os::is_regular_file(status)) {
    candidates.push_back({path, gym::sidecar_beside(path), false});
    return ok();
  }
  return Error(fmt::format("{} is neither a picture nor a folder", typed));
}

// The extension the copy of a picture gets: the picture's own in ASCII lower case, or png.
std::string capture_copy_extension(const fs::path& picture) {
  const std::string extension = path_utf8(picture.extension());
  return extension.size() > 1 ? ascii_lower(std::string_view(extension).substr(1)) : "png";
}

// The picture's bytes when they decode as the picture the copy's extension says, within the
// largest side a picture may have; none for anything else. The decoded pixels are not kept.
std::optional<std::string> readable_picture_bytes(const fs::path& picture,
                                                  std::string_view extension) {
  const std::optional<imaging::PictureCodec> codec =
      imaging::picture_codec_for_path(utf8_path("picture." + std::string(extension)));
  if (!codec) return std::nullopt;
  // The header tells the size before anything is decoded or allocated.
  const std::optional<imaging::PictureSide> side = imaging::picture_header_size(picture);
  if (!side || side->width > kMaxPictureSide || side->height > kMaxPictureSide) {
    return std::nullopt;
  }
  Result<std::string> bytes = read_file(picture);
  if (!bytes.ok()) return std::nullopt;
  const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                           bytes->size());
  if (!imaging::decode_picture_bytes(*codec, view).ok()) return std::nullopt;
  return std::move(bytes).value();
}

// Whether the path leads (through links) to a regular file: pipes, sockets and devices are never
// opened, since reading a pipe would wait for a writer forever.
bool leads_to_plain_file(const fs::path& path) {
  std::error_code failed;
  return os::is_regular_file(path, failed);
}

// Whether a capture's sidecar stands under the name: its number is taken.
bool sidecar_taken(const fs::path& sidecar) {
  std::error_code failed;
  return os::exists(os::symlink_status(sidecar, failed));
}

// The failure of a copy, told as the copy of the candidate over the system's words.
Error capture_copy_failure(const PictureCandidate& candidate, const Error& failure) {
  Error error(failure.root(), failure.kind());
  for (const std::string& cause : failure.causes()) error.cause(cause);
  return std::move(error).context("copying " + path_utf8(candidate.picture));
}

Result<std::string> new_capture_sidecar(const gym::GymProject& project, const GymAddWords& options,
                                        const PictureCandidate& candidate,
                                        const std::string& frame) {
  VELMOR_TRY_ASSIGN(std::string text,
                    gym::capture_sidecar_text(project.task, frame, candidate.picture,
                                              candidate.sidecar, options.label));
  if (!candidate.grabbed && !options.source) return text;
  VELMOR_TRY_ASSIGN(toml::Document doc, toml::parse_document(text));
  const std::string source =
      candidate.grabbed ? fmt::format("{} ({})", gym::absolute_slash_path(utf8_path(*options.from)),
                                      *options.node)
                        : *options.source;
  doc.set(0, {"source"}, toml::Item::string(source));
  return doc.render();
}

}  // namespace

Result<int> gym_add(const std::string& project_word, const std::vector<std::string>& words) {
  VELMOR_TRY_ASSIGN(const gym::GymProject project,
                    with_gym_forms(gym::GymProject::load(project_word)));
  VELMOR_TRY_ASSIGN(const GymAddWords options, read_gym_add_words(words));
  if (options.label) VELMOR_CHECK(check_added_label(project, *options.label));
  if (options.from.has_value() != options.node.has_value()) {
    return usage_error_of(
        "gym", "--from <pipeline> and --node <id> go together: which node's picture to keep");
  }
  if (!options.from && options.paths.empty()) {
    return usage_error_of("gym",
                          "gym add needs pictures, a folder, or --from <pipeline> --node <id>");
  }

  // A grab runs the inspection into the project's incoming folder, which is the lock holder's
  // alone until its picture is a capture.
  std::optional<InspectionLock> grab_lock;
  std::vector<PictureCandidate> candidates;
  if (options.from) {
    VELMOR_TRY_ASSIGN(grab_lock, gym::lock_gym_project(project.folder));
    VELMOR_TRY_ASSIGN(const GrabbedFiles grabbed,
                      grab_into_incoming(project.folder, *options.from, *options.node));
    candidates.push_back({grabbed.picture, grabbed.sidecar, true});
  }
  for (const std::string& path : options.paths) VELMOR_CHECK(gather_candidates(path, candidates));

  const fs::path captures = project.folder / utf8_path(gym::kCapturesFolder);
  std::error_code failed;
  os::create_directories(captures, failed);
  if (failed) return os_error(failed.value()).context("creating " + path_utf8(captures));
  // The sidecars are written without sweeping the folder each time, so it is swept once here.
  remove_stale_temporaries(captures);

  gym::KnownInputs known;
  known.take_in(project);
  std::uint64_t number = gym::next_capture_number(captures);
  std::uint64_t added = 0;
  std::uint64_t skipped = 0;
  // Once the grabbed picture is dealt with, its incoming folder goes and the lock with it.
  const auto let_go_of_grab = [&] {
    if (!grab_lock) return;
    std::error_code ignored;
    os::remove_tree(project.folder / utf8_path(kIncomingFolder), ignored);
    grab_lock.reset();
  };
  for (const PictureCandidate& candidate : candidates) {
    if (!candidate.grabbed) let_go_of_grab();
    const std::string shown = path_utf8(candidate.picture);
    if (!leads_to_plain_file(candidate.picture)) {
      print_stderr(fmt::format("skipped {}: not a plain file\n", shown));
      ++skipped;
      continue;
    }
    // The slow part of each picture, reading, hashing and decoding it, is done without the lock.
    // It is a repeat only when it would hand the network what a capture already does: the same
    // bytes cut with the same region.
    VELMOR_TRY_ASSIGN(const gym::CaptureInput input,
                      gym::capture_input(project, candidate.picture, candidate.sidecar));
    if (const std::optional<std::string> found = known.find(input)) {
      print_stderr(fmt::format("skipped {}: it is already capture {}\n", shown, *found));
      ++skipped;
      continue;
    }
    const std::string extension = capture_copy_extension(candidate.picture);
    const std::optional<std::string> bytes = readable_picture_bytes(candidate.picture, extension);
    if (!bytes) {
      print_stderr(fmt::format("skipped {}: not a picture this can read\n", shown));
      ++skipped;
      continue;
    }
    // Its number is picked and taken under the project's lock, one picture at a time, so that two
    // adds never pick one number and every other writer of the inspection gets its turn between
    // two pictures of a long add.
    std::optional<std::string> id;
    std::optional<std::string> already;
    {
      VELMOR_TRY_ASSIGN(const InspectionLock turn, gym::lock_gym_project(project.folder));
      if (sidecar_taken(gym::capture_sidecar_path(project.folder, gym::capture_id(number)))) {
        // Another process added captures since: their numbers and pictures are taken in.
        known.take_in(project);
        number = gym::next_capture_number(captures);
      }
      if (std::optional<std::string> found = known.find(input)) {
        already = std::move(found);
      } else {
        id = gym::capture_id(number++);
        const std::string frame = *id + "." + extension;
        // The sidecar is made first, so that one refused leaves no picture behind.
        VELMOR_TRY_ASSIGN(const std::string sidecar,
                          new_capture_sidecar(project, options, candidate, frame));
        if (Status copied = write_file_atomic_unswept(captures / utf8_path(frame), *bytes);
            !copied.ok()) {
          return capture_copy_failure(candidate, copied.error());
        }
        VELMOR_CHECK(
            write_file_atomic_unswept(gym::capture_sidecar_path(project.folder, *id), sidecar));
        known.add(input, *id);
      }
    }
    // Said once the lock is let go of: a reader slow to take the lines holds up no other writer.
    if (already) {
      print_stderr(fmt::format("skipped {}: it is already capture {}\n", shown, *already));
      ++skipped;
      continue;
    }
    print_stdout(fmt::format("{}\t{}\n", *id, shown));
    ++added;
  }
  let_go_of_grab();

  print_stderr(fmt::format("added {}{}\n", added,
                           skipped > 0 ? fmt::format(", skipped {}", skipped) : std::string()));
  return 0;
}

}  // namespace velmor::cli
