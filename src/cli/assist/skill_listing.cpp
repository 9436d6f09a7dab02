#include "cli/assist/skill_listing.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "cli/assist/inspection_folder.hpp"
#include "cli/shell/text_helpers.hpp"
#include "os/folder_iterator.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// Sets a field from a front-matter value: an empty value leaves what an earlier line gave.
void skill_front_matter_field(std::string& field, std::string_view value) {
  std::string trimmed = trim(value);
  if (!trimmed.empty()) field = std::move(trimmed);
}

// A value between a matching pair of double or single quotes, without them; nothing inside is
// unescaped.
std::string_view without_quotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// The lines of a text cut at each line feed, each without the carriage return before it.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines = split_text(text, '\n');
  for (std::string_view& line : lines) {
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return lines;
}

// The fields a front matter fills, and the `|` or `>` block being read, when one is open.
class FrontMatterReader {
 public:
  FrontMatterReader(std::string& name, std::string& description)
      : name_(name), description_(description) {}

  void read(std::string_view line) {
    if (block_field_ != nullptr) {
      if ((!line.empty() && (line.front() == ' ' || line.front() == '\t')) || trim(line).empty()) {
        block_lines_.push_back(trim(line));
        return;
      }
      close_block();
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string* field = field_of(trim(line.substr(0, colon)));
    if (field == nullptr) return;
    const std::string value = trim(line.substr(colon + 1));
    if (value.starts_with('|') || value.starts_with('>')) {
      block_field_ = field;
      return;
    }
    skill_front_matter_field(*field, without_quotes(value));
  }

  // Sets the open block's field from its lines, joined with single spaces.
  void close_block() {
    if (block_field_ == nullptr) return;
    skill_front_matter_field(*block_field_, join_texts(block_lines_, " "));
    block_field_ = nullptr;
    block_lines_.clear();
  }

 private:
  std::string* field_of(std::string_view key) {
    if (key == "name") return &name_;
    if (key == "description") return &description_;
    return nullptr;
  }

  std::string& name_;
  std::string& description_;
  std::string* block_field_ = nullptr;
  std::vector<std::string> block_lines_;
};

// The skills roots in the order they are searched, with the `where` of each.
std::vector<std::pair<fs::path, std::string_view>> skill_roots(const fs::path& inspection) {
  std::vector<std::pair<fs::path, std::string_view>> roots;
  roots.emplace_back(inspection / ".claude" / "skills", "inspection");
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    roots.emplace_back(utf8_path(home) / ".claude" / "skills", "user");
  }
  return roots;
}

// The skills of one root in the order its folder lists them: entries without a readable UTF-8
// SKILL.md are passed over.
void scan_skill_root(const fs::path& root, std::string_view where, std::vector<SkillEntry>& found) {
  std::error_code error;
  os::FolderIterator entries(root, error);
  for (; !error && entries != os::FolderIterator(); entries.increment(error)) {
    const fs::path& entry = entries->path();
    Result<std::string> text = read_text_file(entry / "SKILL.md");
    if (!text.ok()) continue;
    SkillEntry skill = read_skill_front_matter(*text, utf8_lossy(path_utf8(entry.filename())));
    const bool known = std::any_of(found.begin(), found.end(),
                                   [&](const SkillEntry& seen) { return seen.name == skill.name; });
    if (known) continue;
    skill.where = std::string(where);
    found.push_back(std::move(skill));
  }
}

std::string skills_text(const std::vector<SkillEntry>& skills) {
  if (skills.empty()) return "no skills\n";
  std::string text;
  for (const SkillEntry& skill : skills) {
    // The names and descriptions come from files: no control character reaches the terminal.
    text += "/" + escape_for_terminal(skill.name) + " \u2014 " +
            escape_for_terminal(skill.description) + "\n";
  }
  return text;
}

std::string skills_json(const std::vector<SkillEntry>& skills) {
  nlohmann::json list = nlohmann::json::array();
  for (const SkillEntry& skill : skills) {
    list.push_back(
        {{"description", skill.description}, {"name", skill.name}, {"where", skill.where}});
  }
  return json_text(nlohmann::json{{"skills", std::move(list)}}) + "\n";
}

}  // namespace

SkillEntry read_skill_front_matter(std::string_view text, std::string default_name) {
  SkillEntry skill{std::move(default_name), {}, {}};
  const std::vector<std::string_view> lines = split_lines(text);
  if (trim(lines.front()) != "---") return skill;
  std::string name;
  FrontMatterReader reader(name, skill.description);
  for (std::size_t i = 1; i < lines.size() && trim(lines[i]) != "---"; ++i) reader.read(lines[i]);
  reader.close_block();
  if (!name.empty()) skill.name = std::move(name);
  return skill;
}

Result<int> assist_skills(const std::optional<std::string>& pipeline, bool json) {
  VELMOR_TRY_ASSIGN(const AssistInspection inspection, find_assist_inspection(pipeline));
  std::vector<SkillEntry> skills;
  for (const auto& [root, where] : skill_roots(inspection.folder)) {
    scan_skill_root(root, where, skills);
  }
  std::stable_sort(skills.begin(), skills.end(),
                   [](const SkillEntry& a, const SkillEntry& b) { return a.name < b.name; });
  print_stdout(json ? skills_json(skills) : skills_text(skills));
  return 0;
}

}  // namespace velmor::cli
