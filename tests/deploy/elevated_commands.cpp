/*
 * Judges command lines purely as text; nothing here runs them. check_elevated_commands first
 * searches the text that readable_text gives for the names in kServiceOnlyFiles, then hands the
 * command as sent to program_words, whose result must equal an entry of kCheckedCommands. Both
 * checks are EXPECTs, so one bad command does not hide the next. The runs found go back to the
 * caller, which can then assert that there were some.
 */
#include "elevated_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "deploy/remote_checks.hpp"

namespace velmor::test {

namespace {

// The files of the agent's folder the service writes with owner-only bits (its key, the open
// pairing code, the line screen's token): on Windows their access list lets in the system account
// alone. The paired machines (paired.toml) are the administrators' too, who list and revoke them.
constexpr std::string_view kServiceOnlyFiles[] = {"key.der", "pairing.toml", "hmi.toml"};

// The program's commands whose code path was read, with what each opens of the agent's folder.
struct CheckedCommand {
  // This field alone decides a match, compared whole with what program_words returns: write it
  // with single blanks and without --home, --port or bracketed parts. `<name>` matches only those
  // literal characters, not a real machine's name.
  std::string_view words;
  std::string_view opens;
};

constexpr CheckedCommand kCheckedCommands[] = {
    {"agent code",
     "reads agent\\certificate.der for its fingerprint (making a new pair only when there is no "
     "certificate); locks paired.toml.lock, which takes the folder's list (administrators' full "
     "control); writes "
     "pairing.toml anew without reading the one it replaces"},
    {"agent ls",
     "reads paired.toml, which the service and the administrators may read and change (the access "
     "list write_paired gives it); nothing else"},
    {"agent forget <name>",
     "locks paired.toml.lock (the folder's list), reads paired.toml and writes it anew, keeping "
     "its list of the service and the administrators; nothing else"},
    {"agent hmi-url",
     "reads agent\\certificate.der for its fingerprint; writes hmi.toml anew without reading the "
     "one "
     "it replaces"},
    {"agent install",
     "reads who owns the folder and bin, and writes bin\\velmor.exe; nothing else of the folder"},
    {"agent --service",
     "nothing, typed in a console: it says that the service manager starts this form"},
    {"--version --json", "nothing: it prints the build the program was made from"},
};

}  // namespace

std::optional<std::string> program_words(std::string_view command) {
  std::vector<std::string_view> words = split_ascii_space(command);
  if (words.empty()) return std::nullopt;
  std::string_view program = words.front();
  // The line is already split at blanks, so only a quoted path without blanks is still one word
  // here. The size test keeps a lone quote from counting as its own pair.
  if (program.size() >= 2 && program.front() == '"' && program.back() == '"') {
    program = program.substr(1, program.size() - 2);
  }
  // Only the first word is judged, so an sc.exe line that carries this program's path in a later
  // argument is not a run of it.
  if (program != kWindowsAgentProgram && program != "velmor" && program != "velmor.exe") {
    return std::nullopt;
  }
  std::vector<std::string_view> kept;
  for (std::size_t at = 1; at < words.size(); ++at) {
    // These options take the next word as their value, so both are dropped: `agent code --home
    // C:\X` leaves `agent code`. For `[--port n]` the inner loop below stops on `n]` and the outer
    // step passes it; a bracket that is never closed drops the rest of the line.
    if (words[at] == "--home" || words[at] == "--port") {
      ++at;
    } else if (words[at].starts_with('[')) {
      while (at < words.size() && !words[at].ends_with(']')) ++at;
    } else {
      kept.push_back(words[at]);
    }
  }
  std::string joined;
  for (const std::string_view word : kept) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  // Empty when only the program's name was given. That still counts as a run, unlike nullopt, and
  // so needs an entry in the table.
  return joined;
}

std::string readable_text(std::string_view command) {
  const std::string_view prefix = "powershell -NoProfile -NonInteractive -EncodedCommand ";
  if (!command.starts_with(prefix)) return std::string(command);
  const Result<std::vector<std::uint8_t>> bytes = base64_decode(command.substr(prefix.size()));
  std::string script;
  // Keeps the low byte of each little-endian UTF-16 pair: 47 00 65 00 becomes "Ge". An odd last
  // byte is left out, and testing ok() first keeps a failed decode from being dereferenced.
  for (std::size_t i = 0; bytes.ok() && i + 1 < bytes->size(); i += 2) {
    script.push_back(static_cast<char>((*bytes)[i]));
  }
  return script;
}

std::vector<std::string> check_elevated_commands(std::string_view road,
                                                 const std::vector<std::string>& commands) {
  std::vector<std::string> runs;
  for (const std::string& command : commands) {
    const std::string text = readable_text(command);
    for (const std::string_view file : kServiceOnlyFiles) {
      EXPECT_EQ(text.find(file), std::string::npos)
          << "`" << command << "` names " << file
          << ", which the agent's service keeps for the system account alone";
    }
    const std::optional<std::string> words = program_words(command);
    if (!words) continue;
    // Recorded before the table is consulted, so the caller also gets the runs that fail the
    // check.
    runs.push_back(*words);
    const bool checked =
        std::any_of(std::begin(kCheckedCommands), std::end(kCheckedCommands),
                    [&](const CheckedCommand& known) { return known.words == *words; });
    EXPECT_TRUE(checked)
        << "the " << road << " road runs `" << command << "` as the administrator, and `" << *words
        << "` is not among the commands known to open only what an administrator may read of "
           "the agent's folder: read its code path, then add it to kCheckedCommands "
           "(tests/deploy/elevated_commands.cpp) with what it opens, or have it ask the running "
           "agent for what only the service may read";
  }
  return runs;
}

}  // namespace velmor::test
