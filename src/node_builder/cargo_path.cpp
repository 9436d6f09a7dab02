#include "node_builder/cargo_path.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "node_builder/cargo_metadata.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "platform/child_process.hpp"
#include "platform/home.hpp"
#include "platform/program_search.hpp"

namespace velmor::node_builder {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;

// How long a toolchain's own answers may take: rustup's proxies can be slow on their first start.
constexpr std::chrono::minutes kAnswerLimit{5};

std::optional<fs::path> toolchain_home() {
  if (const char* home = std::getenv("CARGO_HOME")) return utf8_path(home);
  if (const char* user = std::getenv("HOME")) return utf8_path(user) / ".cargo";
  return std::nullopt;
}

// The tool `name` beside the toolchain's cargo, when it is there.
std::optional<fs::path> beside(const RustToolchain& toolchain, std::string_view name) {
  fs::path program = toolchain.folder / platform::program_file_name(name);
  std::error_code error;
  if (os::is_regular_file(program, error)) return program;
  return std::nullopt;
}

// What `program args...` printed on standard output, when it ran and succeeded.
std::optional<std::string> answer_of(const fs::path& program, std::vector<std::string> args) {
  args.insert(args.begin(), utf8_lossy(path_utf8(program)));
  const platform::CapturedRun run = platform::run_child_capturing(args, kAnswerLimit, true);
  if (!run.end.succeeded()) return std::nullopt;
  return utf8_lossy(run.output);
}

// A program's file as it is now: an answer it gave is kept while this stays the same.
struct ProgramStamp {
  std::int64_t modified_ns = 0;
  std::uint64_t size = 0;
  friend bool operator==(const ProgramStamp&, const ProgramStamp&) = default;
};

std::optional<ProgramStamp> program_stamp(const fs::path& program) {
  os::FileStatus info;
  if (os::status_of(program, info, true) != 0) return std::nullopt;
  return ProgramStamp{info.modified_ns, info.size};
}

// The toolchain's answers this process was given, by program and question. Every build asks the
// same questions several times (whether the target is there, which cargo, which rustc), and each
// question costs a program start; an answer is asked again once its program's file has changed.
class RememberedAnswers {
 public:
  // The kept answer of `program args...`, or the program's answer now; an answer is kept only
  // when `keep` says so.
  std::optional<std::string> answer(const fs::path& program, const std::vector<std::string>& args,
                                    bool (*keep)(std::string_view answer, std::string_view target),
                                    std::string_view target) {
    const std::optional<ProgramStamp> stamp = program_stamp(program);
    Key key{path_utf8(program), args, std::string(target)};
    if (stamp) {
      const std::lock_guard lock(mutex_);
      const auto kept = answers_.find(key);
      if (kept != answers_.end() && kept->second.stamp == *stamp) return kept->second.answer;
    }
    std::optional<std::string> answer = answer_of(program, args);
    if (stamp && answer && keep(*answer, target)) {
      const std::lock_guard lock(mutex_);
      answers_.insert_or_assign(std::move(key), Kept{*stamp, *answer});
    }
    return answer;
  }

 private:
  using Key = std::tuple<std::string, std::vector<std::string>, std::string>;
  struct Kept {
    ProgramStamp stamp;
    std::string answer;
  };
  std::mutex mutex_;
  std::map<Key, Kept> answers_;
};

RememberedAnswers& remembered_answers() {
  static RememberedAnswers answers;
  return answers;
}

bool keep_every_answer(std::string_view, std::string_view) {
  return true;
}

// The sysroots rustc named before, kept in the per-user folder so that the next program started
// need not ask again: {"<rustc>": {"modified_ns": .., "size": .., "sysroot": ".."}}. A sysroot
// belongs to its rustc, so one kept for the same file is still true; a missing, unreadable or
// damaged file only means asking.
constexpr std::string_view kSysrootFile = "rustc-sysroots.json";

Json saved_sysroots() {
  const std::optional<fs::path> home = home_dir_if_any();
  if (!home) return Json::object();
  Result<std::string> text = read_file(*home / utf8_path(kSysrootFile));
  if (!text.ok()) return Json::object();
  Json saved = Json::parse(*text, nullptr, false);
  return saved.is_object() ? saved : Json::object();
}

std::optional<std::string> saved_sysroot(const Json& saved, const std::string& rustc,
                                         const ProgramStamp& stamp) {
  const auto found = saved.find(rustc);
  if (found == saved.end() || !found->is_object()) return std::nullopt;
  const Json& entry = *found;
  if (entry.value("modified_ns", Json()) != stamp.modified_ns ||
      entry.value("size", Json()) != stamp.size || !entry.value("sysroot", Json()).is_string()) {
    return std::nullopt;
  }
  return entry["sysroot"].get<std::string>();
}

void save_sysroot(Json saved, const std::string& rustc, const ProgramStamp& stamp,
                  const std::string& sysroot) {
  const std::optional<fs::path> home = home_dir_if_any();
  if (!home) return;
  saved[rustc] = {{"modified_ns", stamp.modified_ns}, {"size", stamp.size}, {"sysroot", sysroot}};
  (void)write_file_atomic(*home / utf8_path(kSysrootFile), json_text(saved));
}

// The sysroots this process has found, by rustc and its file as it was then: a build asks for
// one several times, and the per-user file is read once rather than at every question.
class KnownSysroots {
 public:
  std::optional<std::string> find(const std::string& rustc, const ProgramStamp& stamp) {
    const std::lock_guard lock(mutex_);
    const auto known = known_.find(rustc);
    if (known == known_.end() || known->second.first != stamp) return std::nullopt;
    return known->second.second;
  }
  void keep(const std::string& rustc, const ProgramStamp& stamp, const std::string& sysroot) {
    const std::lock_guard lock(mutex_);
    known_.insert_or_assign(rustc, std::pair(stamp, sysroot));
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<ProgramStamp, std::string>> known_;
};

KnownSysroots& known_sysroots() {
  static KnownSysroots known;
  return known;
}

// What `rustc --print sysroot` says: kept by this process and in the per-user folder while the
// rustc file is unchanged.
std::optional<std::string> sysroot_of(const fs::path& rustc) {
  const std::optional<ProgramStamp> stamp = program_stamp(rustc);
  const std::string name = path_utf8(rustc);
  if (stamp) {
    if (std::optional<std::string> known = known_sysroots().find(name, *stamp)) return known;
  }
  Json saved = stamp ? saved_sysroots() : Json::object();
  if (stamp) {
    if (std::optional<std::string> known = saved_sysroot(saved, name, *stamp)) {
      known_sysroots().keep(name, *stamp, *known);
      return known;
    }
  }
  std::optional<std::string> answer =
      remembered_answers().answer(rustc, {"--print", "sysroot"}, keep_every_answer, "");
  if (stamp && answer && utf8_valid(*answer)) {
    known_sysroots().keep(name, *stamp, *answer);
    save_sysroot(std::move(saved), name, *stamp, *answer);
  }
  return answer;
}

bool lists_target(std::string_view listed, std::string_view target) {
  for (std::string_view line : split_text(listed, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (trim(line) == target) return true;
  }
  return false;
}

}  // namespace

std::vector<RustToolchain> rust_toolchains() {
  std::vector<RustToolchain> found;
  for (const fs::path& cargo : platform::programs_on_path("cargo")) {
    found.push_back({cargo.parent_path(), cargo});
  }
  if (std::optional<fs::path> home = toolchain_home()) {
    const fs::path cargo = *home / "bin" / platform::program_file_name("cargo");
    std::error_code error;
    bool known = false;
    for (const RustToolchain& toolchain : found) {
      if (os::equivalent(toolchain.cargo, cargo, error)) known = true;
    }
    if (!known && os::is_regular_file(cargo, error)) found.push_back({cargo.parent_path(), cargo});
  }
  return found;
}

TargetAnswer toolchain_has_target(const RustToolchain& toolchain, std::string_view target) {
  if (const std::optional<fs::path> rustup = beside(toolchain, "rustup")) {
    // `rustup target add` changes the list and not rustup itself, so only a list that holds the
    // target is kept: one without it is asked again, and a target removed since is what the
    // build then says it lacks.
    const std::optional<std::string> listed = remembered_answers().answer(
        *rustup, {"target", "list", "--installed"}, lists_target, target);
    if (!listed) return TargetAnswer::unknown;
    return lists_target(*listed, target) ? TargetAnswer::yes : TargetAnswer::no;
  }
  const std::optional<fs::path> rustc = beside(toolchain, "rustc");
  if (!rustc) return TargetAnswer::unknown;
  // A rustc's sysroot is part of it; whether the target's folder is there is looked at each time.
  const std::optional<std::string> sysroot = sysroot_of(*rustc);
  if (!sysroot) return TargetAnswer::unknown;
  std::error_code error;
  const fs::path library = utf8_path(trim(*sysroot)) / "lib" / "rustlib" / utf8_path(target);
  return os::is_directory(library, error) ? TargetAnswer::yes : TargetAnswer::no;
}

ToolchainChoice choose_toolchain(std::string_view target) {
  ToolchainChoice choice;
  choice.found = rust_toolchains();
  // In the PATH's order, the first that is not seen to lack the target: one that cannot tell is
  // tried as it always was, and its build says what it lacks.
  for (const RustToolchain& toolchain : choice.found) {
    if (toolchain_has_target(toolchain, target) != TargetAnswer::no) {
      choice.chosen = toolchain;
      return choice;
    }
    choice.passed_over.push_back(toolchain);
  }
  return choice;
}

std::string cargo_path(std::string_view tool) {
  const ToolchainChoice choice = choose_toolchain(kNodeTarget);
  std::optional<fs::path> program;
  if (choice.chosen) program = beside(*choice.chosen, tool);
  for (std::size_t i = 0; !program && i < choice.found.size(); ++i) {
    program = beside(choice.found[i], tool);
  }
  if (!program) return std::string(tool);
  // The first of its name on the PATH is started by its name, as people type it.
  const std::vector<fs::path> on_path = platform::programs_on_path(tool);
  std::error_code error;
  if (!on_path.empty() && os::equivalent(on_path.front(), *program, error))
    return std::string(tool);
  return utf8_lossy(path_utf8(*program));
}

std::optional<std::string> chosen_rustc() {
  const ToolchainChoice choice = choose_toolchain(kNodeTarget);
  if (!choice.chosen) return std::nullopt;
  const std::optional<fs::path> rustc = beside(*choice.chosen, "rustc");
  if (!rustc) return std::nullopt;
  return utf8_lossy(path_utf8(*rustc));
}

}  // namespace velmor::node_builder
