// The truth case files: reading, listing, saving and deleting them.
#include "node_host/truth_case.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/source_fingerprint.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "toml/document.hpp"
#include "toml/error.hpp"
#include "toml/inline_text.hpp"
#include "toml/parse.hpp"
#include "toml/text.hpp"

namespace velmor::node_host {
namespace fs = std::filesystem;

// Starts each saved case file. The lines are TOML comments, so read_truth_case gets nothing from
// them.
const std::string_view kTruthCaseHeader =
    "# Recorded by `velmor node try --save`: what this node answered on this picture, kept as\n"
    "# the answer it must go on giving. Widen a number into { value = \u2026, within = \u2026 } "
    "where\n"
    "# the answer may honestly move.\n";

// TOML keeps `3` and `3.0` apart as integer and float; an expectation accepts both.
bool toml_is_number(const toml::Value& value) {
  return value.is_integer() || value.is_float();
}

namespace {

constexpr std::string_view kTruthFolder = "truth";

// The value must already be known to be a number. Integers beyond 2^53 may be rounded:
// 9007199254740993 becomes 9007199254740992.
double number_of(const toml::Value& value) {
  return value.is_integer() ? static_cast<double>(value.as_integer()) : value.as_float();
}

// One entry of `[expect]`.
Result<Expectation> read_expectation(const std::string& port, const toml::Value& value) {
  switch (value.kind()) {
    // These two words are taken, so a text answer spelt exactly "absent" or "present" cannot be
    // expected as text.
    case toml::Kind::String:
      if (value.as_string() == "absent") return Expectation::absent();
      if (value.as_string() == "present") return Expectation::present();
      return Expectation::text(value.as_string());
    case toml::Kind::Integer:
    case toml::Kind::Float:
      return Expectation::number(number_of(value));
    case toml::Kind::Boolean:
      return Expectation::boolean(value.as_boolean());
    // `{ value = 12, within = 0.5 }` becomes number(12.0, 0.5). Without `within` it means the same
    // as writing plain `12`.
    case toml::Kind::Table: {
      const toml::Value* number = value.as_table().find("value");
      if (number == nullptr || !toml_is_number(*number)) {
        return Error(fmt::format(
            "`{}` = {{ value = \u2026, within = \u2026 }} needs a number for `value`", port));
      }
      const toml::Value* within = value.as_table().find("within");
      if (within != nullptr && toml_is_number(*within)) {
        return Expectation::number(number_of(*number), number_of(*within));
      }
      return Expectation::number(number_of(*number));
    }
    // Arrays and the remaining kinds end here; the message quotes the value as it would be written
    // inline.
    default:
      return Error(fmt::format(
          "`{}` = {} is not an expectation. Write a number, {{ value = \u2026, within = \u2026 }}, "
          "true or false, text, \"absent\" or \"present\".",
          port, toml_inline_text(value)));
  }
}

// A canonical absolute path, or none when it cannot be resolved.
std::optional<fs::path> canonical_of(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = os::canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

// The folder holding a file, resolved; none when it cannot be.
std::optional<fs::path> canonical_folder_of(const fs::path& file) {
  // Only the folder has to exist, not the file. The path is made absolute first because a bare
  // `a.png` has an empty parent path, which could not be resolved.
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  if (ec) return std::nullopt;
  return canonical_of(absolute.parent_path());
}

// The name becomes a file name in the truth folder. Leaving out dots and separators keeps
// `name.toml` a single file directly in that folder, and plain ASCII ranges make the check
// independent of the locale.
bool valid_case_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

// An error of the file system as the platform words it.
Error platform_error(const std::error_code& ec) {
  return Error(ec.message(), ErrorKind::Io);
}

// Writes a value in the form read_expectation takes back. A number is written with its tolerance
// spelt out, so that whoever edits the file sees what to widen. Writer needs an overload for each
// alternative of the variant, or the visit does not compile.
std::string expectation_text(const Expectation& expectation) {
  struct Writer {
    std::string operator()(const Expectation::Absent&) const { return "\"absent\""; }
    std::string operator()(const Expectation::Present&) const { return "\"present\""; }
    std::string operator()(const Expectation::Number& n) const {
      return "{ value = " + toml::float_text(n.value) + ", within = " + toml::float_text(n.within) +
             " }";
    }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const std::string& t) const { return toml::quote_string(t); }
  };
  return std::visit(Writer{}, expectation.is);
}

// The case another than `name` whose picture is `file`, read from whatever case files can be
// read; none when no such case is found.
std::optional<std::string> other_case_using(const fs::path& truth, std::string_view name,
                                            const fs::path& file) {
  // A file that does not exist yet cannot be resolved, and then there is no picture to replace.
  const std::optional<fs::path> target = canonical_of(file);
  if (!target) return std::nullopt;
  std::error_code ec;
  for (os::FolderIterator it(truth, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    // The case being saved is left out, so saving it again may replace its own picture.
    if (entry.extension() != ".toml" || entry.stem() == utf8_path(std::string(name))) continue;
    Result<TruthCase> other = read_truth_case(entry);
    if (!other.ok() || other->picture.empty()) continue;
    // Resolved paths are compared, so two spellings of one file, or a link to it, count as the
    // same picture.
    if (canonical_of(other->picture) == target) return other->name;
  }
  return std::nullopt;
}

}  // namespace

// Rebuilds the error from its root, kind and causes and leaves out the context added on the way.
// Callers then put their own line on it, which names the file the way the other messages here do.
Error without_context(const Error& error) {
  Error out(error.root(), error.kind());
  for (const std::string& cause : error.causes()) out.cause(cause);
  return out;
}

// One billionth of the value, but at least 1e-9: 5000000 gets 0.005, while 0.5 and 0 get 1e-9.
// Without the floor, an expected 0 would allow no deviation at all.
double default_tolerance(double value) {
  return std::fmax(std::fabs(value) * 1e-9, 1e-9);
}

bool TruthCase::expects_absent() const {
  return std::any_of(expect.begin(), expect.end(), [](const PortExpectation& e) {
    return std::holds_alternative<Expectation::Absent>(e.second.is);
  });
}

// Reads one case file into a TruthCase. Text that is not UTF-8 or not TOML, a malformed [frame],
// an entry that is no expectation and an empty [expect] are errors that name the file; the other
// keys may be left out.
Result<TruthCase> read_truth_case(const fs::path& file) {
  const std::string display = node_dir_display(file);
  Result<std::string> text = read_file(file);
  if (!text.ok()) return without_context(text.error()).context("reading " + display);
  if (!utf8_valid(*text)) {
    return Error("stream did not contain valid UTF-8", ErrorKind::Io).context("reading " + display);
  }
  Result<toml::Value> parsed = toml::parse_value(*text);
  if (!parsed.ok()) {
    return toml::to_error(*text, parsed.error(), parsed.error().kind()).context("in " + display);
  }
  // A TOML document is a table at its top level, so no kind check is needed here.
  const toml::Table& top = parsed->as_table();

  TruthCase out;
  out.file = file;
  out.name = utf8_lossy(path_utf8(file.stem()));

  std::string picture;
  if (const toml::Value* p = top.find("picture"); p != nullptr && p->is_string()) {
    picture = p->as_string();
  }

  if (const toml::Value* frame = top.find("frame"); frame != nullptr) {
    // A `frame` that is not a table leaves both pointers null and so fails the same check as a
    // missing key. Both keys are needed once `frame` is there, and an index of 0 is refused.
    const toml::Value* index = frame->is_table() ? frame->as_table().find("index") : nullptr;
    const toml::Value* unix_ms = frame->is_table() ? frame->as_table().find("unix_ms") : nullptr;
    if (index == nullptr || !index->is_integer() || index->as_integer() < 1 || unix_ms == nullptr ||
        !unix_ms->is_integer()) {
      return Error(fmt::format(
          "{}: [frame] is `index` (1 or more) and `unix_ms`, the time in ms since 1970 UTC",
          display));
    }
    out.frame = CaseFrame{index->as_integer(), unix_ms->as_integer()};
  }

  if (const toml::Value* expect = top.find("expect"); expect != nullptr && expect->is_table()) {
    const toml::Table& table = expect->as_table();
    for (std::size_t i : table.sorted()) {
      Result<Expectation> expectation = read_expectation(table.key(i), table.value(i));
      if (!expectation.ok()) return std::move(expectation).error().context("in " + display);
      out.expect.emplace_back(table.key(i), std::move(expectation).value());
    }
  }
  // Reached for a missing [expect] as well as for an empty one.
  if (out.expect.empty()) {
    return Error(fmt::format(
        "{} expects nothing, so it can never fail. Say what each answer should be under [expect].",
        display));
  }

  // The picture is given relative to the case file: "01.png" in `nodes/blur/truth/01.toml` is
  // `nodes/blur/truth/01.png`. An absolute path replaces the folder. Without a picture the path
  // stays empty, which the other functions here test for.
  if (!picture.empty()) out.picture = file.parent_path() / utf8_path(picture);
  if (const toml::Value* note = top.find("note"); note != nullptr && note->is_string()) {
    out.note = note->as_string();
  }
  if (const toml::Value* scale = top.find("mm_per_px"); scale != nullptr && scale->is_float()) {
    out.mm_per_px = scale->as_float();
  }
  // A missing table becomes an empty one, so users of the case need not tell "none" from "empty".
  const toml::Value* settings = top.find("settings");
  out.settings = settings != nullptr ? *settings : toml::Value::table({});
  const toml::Value* inputs = top.find("inputs");
  out.inputs = inputs != nullptr && inputs->is_table() ? *inputs : toml::Value::table({});
  return out;
}

// Reads all cases of a node in path order, so `01_ok` comes before `02_torn`. A node without a
// truth folder has no cases, but a single case that cannot be read fails the whole list.
Result<std::vector<TruthCase>> read_truth_cases(const fs::path& node_folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  os::FolderIterator it(node_folder / utf8_path(kTruthFolder), ec);
  if (ec) return std::vector<TruthCase>{};
  for (os::FolderIterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (it->path().extension() == ".toml") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(), path_order_less);
  std::vector<TruthCase> cases;
  cases.reserve(files.size());
  for (const fs::path& file : files) {
    VELMOR_TRY_ASSIGN(TruthCase one, read_truth_case(file));
    cases.push_back(std::move(one));
  }
  return cases;
}

// Writes the case file last, after its picture is in place, so a failed copy does not leave behind
// a new case that names a missing picture. An existing case of the same name is replaced.
Result<fs::path> save_truth_case(const fs::path& node_folder, std::string_view name,
                                 const fs::path& picture, const toml::Value& settings,
                                 const std::vector<PortExpectation>& expect,
                                 const std::optional<std::string>& note,
                                 const std::optional<double>& mm_per_px) {
  if (!valid_case_name(name)) {
    return Error(fmt::format(
        "a case is named with letters, digits, `_` and `-`, like `02_torn`; `{}` is not", name));
  }
  const fs::path truth = node_folder / utf8_path(kTruthFolder);
  std::error_code ec;
  os::create_directories(truth, ec);
  if (ec) return platform_error(ec);
  const fs::path file = truth / (utf8_path(std::string(name) + ".toml"));

  std::string reference;
  // A picture already in the truth folder is referred to by its file name and not copied. Both
  // folders are resolved first, so a relative path or a link does not cause a needless copy; if
  // either cannot be resolved, the picture is copied.
  const std::optional<fs::path> truth_resolved = canonical_of(truth);
  const std::optional<fs::path> picture_folder = canonical_folder_of(picture);
  if (truth_resolved && picture_folder && *truth_resolved == *picture_folder) {
    reference = path_utf8(picture.filename());
  } else {
    const std::string extension = path_utf8(picture.extension());
    // The extension includes its dot, so a size above 1 means that something follows it. Saving
    // `02_torn` from `scan.bmp` gives `02_torn.bmp`; from `scan` or `scan.` it gives
    // `02_torn.png`.
    const bool usable = extension.size() > 1 && utf8_valid(extension);
    const std::string copy_name = std::string(name) + (usable ? extension : ".png");
    const fs::path copy = truth / utf8_path(copy_name);
    // A copy must never take the place of the picture another case was recorded on.
    if (std::optional<std::string> other = other_case_using(truth, name, copy)) {
      return Error(fmt::format(
          "saving `{}` would put its picture in place of {}, which the case `{}` was recorded "
          "on; save it under another name, or delete `{}` first",
          name, node_dir_display(copy), *other, *other));
    }
    const std::string where = "copying " + path_utf8(picture);
    Result<std::string> bytes = read_file(picture);
    if (!bytes.ok()) return without_context(bytes.error()).context(where);
    if (Status written = write_file_atomic(copy, *bytes); !written.ok()) {
      return without_context(written.error()).context(where);
    }
    reference = copy_name;
  }

  std::string text(kTruthCaseHeader);
  // The top-level keys must come before the first table header: in TOML, a key written after
  // `[settings]` or `[expect]` belongs to that table, and read_truth_case would not find it at the
  // top.
  text += "picture = " + toml::quote_string(reference) + "\n";
  if (note) text += "note = " + toml::quote_string(*note) + "\n";
  if (mm_per_px) text += "mm_per_px = " + toml::float_text(*mm_per_px) + "\n";
  // Empty settings are left out, and reading the file back gives an empty table again.
  if (settings.is_table() && !settings.as_table().empty()) {
    // Inline tables keep the order they were written in: a tagged setting reads `kind` first.
    InlineTextStyle style;
    style.sorted_keys = false;
    text += "\n[settings]\n" + toml_lines(settings.as_table(), style);
  }
  text += "\n[expect]\n";
  for (const auto& [port, expectation] : expect) {
    text += toml::key_part_text(port) + " = " + expectation_text(expectation) + "\n";
  }
  VELMOR_CHECK(write_file_atomic(file, text));
  return file;
}

// Deletes a case, and its picture too when that lies in the truth folder and no other case uses
// it. Pictures elsewhere stay, since a case may merely point at them.
Result<DeletedCase> delete_truth_case(const fs::path& node_folder, std::string_view name) {
  // All cases are read, not just the named one, because the others show whether the picture is
  // shared. One unreadable case file therefore stops the deletion before a file is touched.
  VELMOR_TRY_ASSIGN(const std::vector<TruthCase> cases, read_truth_cases(node_folder));
  const auto found =
      std::find_if(cases.begin(), cases.end(), [&](const TruthCase& c) { return c.name == name; });
  if (found == cases.end()) {
    if (cases.empty()) {
      return Error(fmt::format("this node has no case called `{}`: it has no cases", name));
    }
    std::vector<std::string> names;
    for (const TruthCase& c : cases) names.push_back(c.name);
    return Error(fmt::format("this node has no case called `{}`. Its cases are: {}", name,
                             join_texts(names, ", ")));
  }

  DeletedCase deleted;
  deleted.file = found->file;
  // Resolved before files are removed, since a path can be resolved only while its file exists. A
  // picture that is already gone gives none, and then just the case file is deleted.
  const std::optional<fs::path> picture =
      found->picture.empty() ? std::nullopt : canonical_of(found->picture);
  const std::optional<fs::path> truth = canonical_of(node_folder / utf8_path(kTruthFolder));
  const bool in_truth = picture && truth && canonical_folder_of(found->picture) == truth;
  if (picture) {
    // Cases sharing the picture are matched by resolved path and reported in `kept_for`; one such
    // case is enough to keep the picture.
    for (const TruthCase& other : cases) {
      if (&other == &*found || other.picture.empty()) continue;
      if (canonical_of(other.picture) == picture) deleted.kept_for.push_back(other.name);
    }
  }

  std::error_code ec;
  // The case file goes first. If removing the picture then fails, an error is returned although
  // the case is already gone, and what remains is an unused picture, not a case without one.
  os::remove(found->file, ec);
  if (ec) return platform_error(ec).context("deleting " + node_dir_display(found->file));
  if (in_truth && deleted.kept_for.empty() && os::is_regular_file(found->picture, ec)) {
    os::remove(found->picture, ec);
    if (ec) return platform_error(ec).context("deleting " + node_dir_display(found->picture));
    // Set only after the removal succeeded, so a caller can report exactly what was deleted.
    deleted.picture_removed = found->picture;
  }
  return deleted;
}

}  // namespace velmor::node_host
