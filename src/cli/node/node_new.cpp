#include "cli/node/node_new.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/outside_names.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_forms.hpp"
#include "cli/node/nodes_folder.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "imaging/picture_codec.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/truth_case.hpp"
#include "os/file_system.hpp"
#include "package/paths.hpp"

namespace velmor::cli {

// The starter files, built into the program byte for byte from templates/.
std::string_view node_manifest_template();
std::string_view node_package_template();
std::string_view node_code_template();
std::string_view node_readme_template();

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kPictureSide = 32;
constexpr std::uint8_t kBackground = 200;
constexpr std::uint8_t kDarkSpot = 40;
// The dark square of spot.png: columns and rows 12 to 19, both ends included.
constexpr std::uint32_t kSpotFirst = 12;
constexpr std::uint32_t kSpotLast = 19;

// A 32 x 32 RGB picture of the background grey, with the dark square when `with_spot`.
std::vector<std::uint8_t> drawn_picture(bool with_spot) {
  std::vector<std::uint8_t> pixels(std::size_t{kPictureSide} * kPictureSide * 3, kBackground);
  if (!with_spot) return pixels;
  for (std::uint32_t y = kSpotFirst; y <= kSpotLast; ++y) {
    for (std::uint32_t x = kSpotFirst; x <= kSpotLast; ++x) {
      const std::size_t at = (std::size_t{y} * kPictureSide + x) * 3;
      pixels[at] = pixels[at + 1] = pixels[at + 2] = kDarkSpot;
    }
  }
  return pixels;
}

struct FirstCase {
  std::string_view name;
  std::string_view picture;
  std::string_view note;
  std::string_view region;
  std::string_view expect;  // the lines of [expect], each with its line end
};

constexpr std::string_view kMiddleRegion =
    R"({ kind = "rect", center = { x = 16.0, y = 16.0 }, size = { width = 16.0, height = 16.0 } })";

// In the order they are written. With the default threshold of 100 the square (40) is dark and
// the background (200) is not; the 16 x 16 region holds 256 pixels, 64 of them dark.
constexpr std::array<FirstCase, 3> kFirstCases{{
    {"spot", "spot.png",
     "An 8 x 8 dark square in the middle of the 16 x 16 region: a quarter of it.", kMiddleRegion,
     "dark_fraction = 0.25\ndark_area = 64.0\nregion = \"present\"\n"},
    {"clean", "clean.png",
     "No pixel is darker than the threshold. Zero is an answer: the part was looked at and is "
     "clean.",
     kMiddleRegion, "dark_fraction = 0.0\ndark_area = 0.0\nregion = \"present\"\n"},
    {"off_the_picture", "clean.png",
     "The region holds none of the picture, so nothing was looked at: every answer is absent, "
     "never a zero.",
     R"({ kind = "rect", center = { x = 100.0, y = 100.0 }, size = { width = 10.0, height = 10.0 } })",
     "dark_fraction = \"absent\"\ndark_area = \"absent\"\nregion = \"absent\"\n"},
}};

std::string case_text(const FirstCase& c) {
  std::string text;
  text.append("picture = \"").append(c.picture).append("\"\n");
  text.append("note = \"").append(c.note).append("\"\n\n");
  text.append("[settings]\nregion = ").append(c.region).append("\n\n");
  text.append("[expect]\n").append(c.expect);
  return text;
}

// Makes the folder with every missing folder above it; a failure is the system's error alone.
Status make_folders(const fs::path& folder) {
  std::error_code error;
  os::create_directories(folder, error);
  if (error) return os_error(error.value());
  return ok();
}

// Writes one of the node's new files; a failure is the system's error alone, without the path.
Status write_node_file(const fs::path& file, std::string_view text) {
  Status written = write_file_atomic(file, text);
  if (!written.ok()) return node_host::without_context(written.error());
  return ok();
}

Status save_drawn_picture(const fs::path& truth, std::string_view file_name, bool with_spot) {
  const std::vector<std::uint8_t> pixels = drawn_picture(with_spot);
  Status saved = imaging::save_picture_file(truth / utf8_path(file_name), pixels, kPictureSide,
                                            kPictureSide, imaging::PixelLayout::Rgb8);
  if (!saved.ok()) return Error(saved.error()).context("writing truth/" + std::string(file_name));
  return ok();
}

}  // namespace

std::string node_title(std::string_view name) {
  std::string title = replace_all(std::string(name), "_", " ");
  if (!title.empty() && title.front() >= 'a' && title.front() <= 'z') {
    title.front() = static_cast<char>(title.front() - 'a' + 'A');
  }
  return title;
}

Status write_first_truth_cases(const fs::path& node_folder) {
  const fs::path truth = node_folder / "truth";
  VELMOR_CHECK(make_folders(truth));
  VELMOR_CHECK(save_drawn_picture(truth, "clean.png", false));
  VELMOR_CHECK(save_drawn_picture(truth, "spot.png", true));
  for (const FirstCase& c : kFirstCases) {
    VELMOR_CHECK(write_node_file(truth / (utf8_path(std::string(c.name) + ".toml")), case_text(c)));
  }
  return ok();
}

Result<int> node_new(const std::string& pipeline, const std::string& id) {
  VELMOR_CHECK(node_host::check_node_id(id));
  VELMOR_TRY_ASSIGN(const fs::path pipeline_file, pipeline_arg(pipeline));
  // A path that names nothing would otherwise put the node beside no inspection at all (in the
  // working folder, for a bare word), so the pipeline file must be there to be read.
  VELMOR_CHECK(read_file_head(pipeline_file, 0));
  const fs::path nodes = pipeline_folder(pipeline_file) / "nodes";
  VELMOR_TRY_ASSIGN(const InspectionLock lock, lock_inspection(pipeline_folder(pipeline_file)));

  const std::string name = id.substr(id.find('/') + 1);
  VELMOR_CHECK(check_made_path(utf8_path(name)));
  const fs::path node_folder = nodes / utf8_path(name);
  const std::string shown = node_host::node_dir_display(node_folder);
  std::error_code error;
  if (os::exists(os::symlink_status(node_folder, error))) {
    return Error(shown +
                 " already exists, and a new node would write over it. Pick another name, or "
                 "edit that one.");
  }

  const std::string title = node_title(name);
  VELMOR_CHECK(make_folders(node_folder / "src"));
  const std::string manifest =
      replace_all(replace_all(std::string(node_manifest_template()), "{id}", id), "{title}", title);
  VELMOR_CHECK(write_node_file(node_folder / utf8_path(kNodeManifestFile), manifest));
  VELMOR_CHECK(write_node_file(node_folder / "Cargo.toml",
                               replace_all(std::string(node_package_template()), "{name}", name)));
  VELMOR_CHECK(write_node_file(node_folder / "src" / "lib.rs",
                               replace_all(std::string(node_code_template()), "{title}", title)));
  const std::string readme =
      replace_all(replace_all(std::string(node_readme_template()), "{id}", id), "{name}", name);
  VELMOR_CHECK(write_node_file(node_folder / "README.md", readme));
  VELMOR_CHECK(write_first_truth_cases(node_folder));
  VELMOR_CHECK(ensure_nodes_gitignore(nodes));

  print_stdout(shown + "\n");
  // The next step names the folder as it is reached from the working folder, so that it runs
  // as typed.
  print_stderr(
      "a node that counts the dark pixels in a region, to start from. `velmor node build " +
      typed_path(node_folder) + "` builds it.\n");
  return 0;
}

}  // namespace velmor::cli
