// `velmor gym region <gym> x,y,width,height [--shrink n] [--draft]`: sets which rectangle of the
// picture a project's network looks at, and how many times smaller it sees it. gym.toml is edited
// as a document, so every comment and every other key stays as it was; the edited text is read
// back as a whole gym.toml before anything is written.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "cli/edit/working_copy.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/gym/gym_usage.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "gym/gym_paths.hpp"
#include "gym/gym_project.hpp"
#include "gym/gym_template.hpp"
#include "toml/document.hpp"
#include "toml/error.hpp"

namespace velmor::cli {

namespace {

constexpr std::string_view kRegionKey = "region";
constexpr std::string_view kShrinkKey = "shrink";

struct RegionOptions {
  bool draft = false;
  std::optional<std::uint32_t> shrink;
};

// `--draft` and `--shrink n` in any order, the last of each counting; `--shrink` takes the next
// word as its value whatever it is.
Result<RegionOptions> read_region_options(const std::vector<std::string>& words) {
  RegionOptions options;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--draft") {
      options.draft = true;
    } else if (words[i] == "--shrink") {
      if (i + 1 == words.size()) {
        return usage_error_of("gym", "--shrink needs a value, like --shrink 4");
      }
      VELMOR_TRY_ASSIGN(options.shrink, with_gym_forms(gym::parse_shrink(words[++i])));
    } else {
      return usage_error_of("gym", fmt::format("gym region does not take `{}`", words[i]));
    }
  }
  return options;
}

// Removes every section written under `region` (`[region.center]`, `[[region]]`, wherever they
// stand), and the `[region]` section itself unless `keep_table` is set.
void remove_region_sections(toml::Document& doc, bool keep_table) {
  for (std::size_t i = doc.sections().size(); i-- > 1;) {
    if (i >= doc.sections().size()) continue;
    const toml::Section& section = doc.sections()[i];
    const std::vector<std::string> path = section.path();
    if (path.empty() || path.front() != kRegionKey) continue;
    if (keep_table && path.size() == 1 && section.type == toml::SectionType::Table) continue;
    doc.remove_subtree(i);
  }
}

// Puts the new region in place: a `[region]` section is emptied and refilled where it stands,
// keeping the comments above its header; any other `region` (inline, dotted, an array of tables)
// is replaced by a section added after the existing content.
Status put_region(toml::Document& doc, const gym::RegionBox& box) {
  VELMOR_TRY_ASSIGN(toml::Document lines, toml::parse_document(gym::region_table_lines(box)));
  std::vector<toml::Entry> entries = std::move(lines.root().entries);

  const std::vector<std::string> key = {std::string(kRegionKey)};
  if (doc.find_table(key)) {
    remove_region_sections(doc, true);
    toml::Section& section = doc.sections()[*doc.find_table(key)];
    if (section.eol.empty()) section.eol = "\n";
    section.entries = std::move(entries);
    return ok();
  }
  doc.remove(0, key);
  remove_region_sections(doc, false);
  toml::Section section;
  section.type = toml::SectionType::Table;
  section.header = toml::make_key(key);
  std::string lead = std::move(doc.trailing());
  doc.trailing().clear();
  if (!lead.empty() && lead.back() != '\n') lead += '\n';
  section.prefix = lead + "\n";
  section.entries = std::move(entries);
  doc.insert_section(doc.sections().size(), std::move(section));
  return ok();
}

// Shrink 1 is what an absent key means, so it removes the key; any other value is set, an
// existing key keeping its place.
void put_shrink(toml::Document& doc, std::uint32_t shrink) {
  if (shrink == 1) {
    doc.remove(0, {std::string(kShrinkKey)});
  } else {
    doc.set(0, {std::string(kShrinkKey)}, toml::Item::integer_value(shrink));
  }
}

// What the project now sees, then whatever its settings still lack, on standard error.
void report_settings(const gym::GymProject& project) {
  if (const std::optional<gym::InputSize> size = project.input_size()) {
    print_stderr(fmt::format(
        "the network now sees {}x{}; `velmor gym health` says which captures still fit\n",
        size->width, size->height));
  } else {
    print_stderr("the region holds no pixels\n");
  }
  for (const std::string& problem : gym::project_problems(project)) print_stderr(problem + "\n");
}

}  // namespace

Result<int> gym_region(const std::string& project, const std::string& region,
                       const std::vector<std::string>& rest) {
  VELMOR_TRY_ASSIGN(const RegionOptions options, read_region_options(rest));
  VELMOR_TRY_ASSIGN(const std::filesystem::path folder,
                    with_gym_forms(gym::gym_project_folder(project)));
  VELMOR_TRY_ASSIGN(const gym::RegionBox box, with_gym_forms(gym::parse_region_option(region)));

  const std::filesystem::path gym_toml = folder / utf8_path(gym::kGymToml);
  VELMOR_TRY_ASSIGN(const InspectionLock lock, gym::lock_gym_project(folder));
  VELMOR_TRY_ASSIGN(const std::string text, read_working_copy(gym_toml, options.draft));
  const std::filesystem::path read_from =
      working_copy_path(gym_toml, options.draft).value_or(gym_toml);
  Result<toml::Document> parsed = toml::Document::parse(text);
  if (!parsed.ok()) {
    // A file that is not TOML is one that could not be read as its format, whatever reader met it.
    return Error::caused_by(path_utf8(read_from) + " is not TOML",
                            toml::to_error(text, parsed.error(), ErrorKind::TomlRecord));
  }
  toml::Document doc = std::move(parsed).value();
  VELMOR_CHECK(put_region(doc, box));
  if (options.shrink) put_shrink(doc, *options.shrink);

  const std::string edited = doc.render();
  Result<gym::GymProject> back = gym::GymProject::parse(folder, edited);
  if (!back.ok()) {
    return std::move(back).error().context("the new region for " + gym::gym_dir_display(folder));
  }
  VELMOR_CHECK(write_working_copy(gym_toml, options.draft, edited));

  print_stdout(fmt::format("{}\t{}x{} at {},{}\n", gym::gym_dir_display(folder),
                           decimal_text(box.width), decimal_text(box.height), decimal_text(box.x),
                           decimal_text(box.y)));
  report_settings(*back);
  return 0;
}

}  // namespace velmor::cli
