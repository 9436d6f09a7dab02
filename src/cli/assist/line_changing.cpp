/*
 * Decides whether a command would change a running line, and answers Claude Code's permission
 * requests by it. answer_control_request denies a question or a matching shell command and allows
 * other tool calls. For a shell command, line_changing_in_shell cuts the text into segments,
 * SegmentWords splits each into words, and line_changing_in_words finds the program and looks up
 * what follows in the table. An interpreter's arguments go back through line_changing_in_shell, so
 * nested command lines are searched too.
 */
#include "cli/assist/line_changing.hpp"

#include <array>
#include <vector>

#include "base/json_member.hpp"
#include "base/json_write.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "cli/assist/assist_events.hpp"

namespace velmor::cli {

namespace {

// One command that changes a running line: its command words after the program's name and the
// flag that must stand somewhere among the words, when it takes one.
struct LineChangingCommand {
  std::array<std::string_view, 2> words;  // the second is empty for a one-word command
  std::string_view flag;                  // empty for a command that needs no flag
};

// Searched from the top; the first row that matches gives the reported name. A row holds one flag,
// so `target firewall` has two rows and matches only with `allow` or `remove`. The length must
// follow the number of rows: a larger one would add blank rows, and those match an empty word.
constexpr std::array<LineChangingCommand, 26> kLineChangingCommands{{
    {{"deploy", {}}, {}},
    {{"push", {}}, {}},
    {{"activate", {}}, {}},
    {{"rollback", {}}, {}},
    {{"stop", {}}, {}},
    {{"start", {}}, {}},
    {{"watch", {}}, {}},
    {{"run", {}}, "--online"},
    {{"counters", {}}, "--reset"},
    {{"target", "pair"}, {}},
    {{"target", "install"}, {}},
    {{"target", "update"}, {}},
    {{"target", "clock"}, "--set"},
    {{"target", "trust"}, {}},
    {{"target", "forget-desk"}, {}},
    {{"target", "firewall"}, "allow"},
    {{"target", "firewall"}, "remove"},
    {{"agent", {}}, {}},
    {{"camera", "try"}, "--on"},
    {{"camera", "tune"}, "--on"},
    {{"camera", "force-ip"}, {}},
    {{"camera", "doctor"}, "--fix"},
    {{"comms", "write"}, {}},
    {{"comms", "fire"}, {}},
    {{"comms", "test"}, {}},
    {{"support", "send"}, {}},
}};

// Words that only prepare the command that follows them in a shell segment.
constexpr std::array<std::string_view, 7> kSkippedWords{".",    "env",  "sudo", "exec",
                                                        "time", "call", "nohup"};

// Programs whose arguments are themselves command lines.
constexpr std::array<std::string_view, 9> kInterpreters{
    "sh", "bash", "cmd", "wsl", "pwsh", "powershell", "iex", "invoke-expression", "start-process"};

// The command words must come first and match exactly, case included, while the flag may stand
// anywhere.
bool row_matches(const LineChangingCommand& row, std::span<const std::string_view> words) {
  const std::size_t count = row.words[1].empty() ? 1 : 2;
  if (words.size() < count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (words[i] != row.words[i]) return false;
  }
  if (row.flag.empty()) return true;
  for (const std::string_view word : words) {
    // The flag counts bare or with a value after `=`: `--set` and `--set=5` match, `--settle` does
    // not.
    if (word.starts_with(row.flag) &&
        (word.size() == row.flag.size() || word[row.flag.size()] == '=')) {
      return true;
    }
  }
  return false;
}

std::string reported_name(const LineChangingCommand& row) {
  std::string name = "velmor ";
  name += row.words[0];
  if (!row.words[1].empty()) {
    name += ' ';
    name += row.words[1];
  }
  if (!row.flag.empty()) {
    name += ' ';
    name += row.flag;
  }
  return name;
}

std::optional<std::string> match_table(std::span<const std::string_view> words) {
  for (const LineChangingCommand& row : kLineChangingCommands) {
    if (row_matches(row, words)) return reported_name(row);
  }
  return std::nullopt;
}

// The characters that end a shell segment, inside quotes as well as outside.
constexpr bool cuts_segment(char c) {
  return c == '\n' || c == '&' || c == ';' || c == '(' || c == ')' || c == '{' || c == '|' ||
         c == '}';
}

// The white space beyond ASCII that separates words: Unicode's White_Space characters.
constexpr bool is_wide_space(char32_t cp) {
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The words of the segments of one command line. The characters of a segment's words are
// written into one buffer as large as the whole line, so the views into it stay put; both are
// reused from segment to segment.
class SegmentWords {
 public:
  // Each input byte yields at most one output byte, so no segment of the line can overrun this
  // buffer.
  explicit SegmentWords(std::size_t line_size) : chars_(line_size, '\0') {}

  // Quotes are removed and adjoining pieces become one word, so `vel"mor" 'a b'` gives `velmor`
  // and `a b`. Backslashes are copied like other characters, which keeps Windows paths whole. The
  // returned span and its views last only until the next call.
  std::span<const std::string_view> split(std::string_view segment) {
    words_.clear();
    char* const buffer = chars_.data();
    std::size_t out = 0;
    std::size_t start = 0;
    char quote = 0;
    bool in_word = false;
    const auto end_word = [&] {
      if (in_word) words_.emplace_back(buffer + start, out - start);
      in_word = false;
      start = out;
    };
    for (std::size_t pos = 0; pos < segment.size();) {
      const char c = segment[pos];
      if (quote != 0) {
        if (c == quote)
          quote = 0;
        else
          buffer[out++] = c;
        ++pos;
      } else if (c == '\'' || c == '"') {
        quote = c;
        // Set at the quote itself, so that `''` still counts as a word, an empty one.
        in_word = true;
        ++pos;
      } else if (is_ascii_space(c)) {
        end_word();
        ++pos;
      } else if (static_cast<unsigned char>(c) < 0x80) {
        buffer[out++] = c;
        in_word = true;
        ++pos;
      } else {
        const std::size_t from = pos;
        // utf8_next moves `pos` past the character; one that is not a wide space is copied byte
        // for byte.
        if (is_wide_space(utf8_next(segment, pos))) {
          end_word();
        } else {
          for (std::size_t i = from; i < pos; ++i) buffer[out++] = segment[i];
          in_word = true;
        }
      }
    }
    end_word();
    return words_;
  }

 private:
  std::string chars_;
  std::vector<std::string_view> words_;
};

// True for a word such as `LANG=C`: at least one character before the `=`, and only ASCII letters,
// digits or underscores there. `=x` and `--set=5` are not settings.
bool is_variable_setting(std::string_view word) {
  const std::size_t equals = word.find('=');
  if (equals == 0 || equals == std::string_view::npos) return false;
  for (const char c : word.substr(0, equals)) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return false;
  }
  return true;
}

bool is_one_of(std::string_view word, std::span<const std::string_view> names) {
  for (const std::string_view name : names) {
    if (ascii_equal_ignoring_case(word, name)) return true;
  }
  return false;
}

// The part of a word after its last slash or backslash.
std::string_view last_path_part(std::string_view word) {
  for (std::size_t i = word.size(); i > 0; --i) {
    if (word[i - 1] == '/' || word[i - 1] == '\\') return word.substr(i);
  }
  return word;
}

bool starts_interpreter(std::string_view command_word) {
  std::string_view name = last_path_part(command_word);
  // Repeated, so `bash.exe.exe` also comes down to `bash`.
  while (name.size() >= 4 && ascii_equal_ignoring_case(name.substr(name.size() - 4), ".exe")) {
    name.remove_suffix(4);
  }
  return is_one_of(name, kInterpreters);
}

// Finds what a segment starts: in `sudo LANG=C velmor stop` the first two words are skipped,
// `velmor` names this program and `stop` goes to the table. A segment whose command word is
// neither this program nor an interpreter gives none, as with `echo velmor stop`.
std::optional<std::string> line_changing_in_words(std::span<const std::string_view> words) {
  std::size_t first = 0;
  while (first < words.size() &&
         (is_one_of(words[first], kSkippedWords) || is_variable_setting(words[first]))) {
    ++first;
  }
  if (first == words.size()) return std::nullopt;
  const std::string_view command_word = words[first];
  const std::span<const std::string_view> after = words.subspan(first + 1);
  if (names_this_program(command_word)) return match_table(after);
  if (!starts_interpreter(command_word)) return std::nullopt;
  // A quoted argument is one word here and may hold a whole command line, as in `bash -c "velmor
  // stop"`. The recursion ends because each word is shorter than its line, and each level has its
  // own SegmentWords, so the views in `after` stay valid.
  for (const std::string_view word : after) {
    if (auto found = line_changing_in_shell(word)) return found;
  }
  // Covers an unquoted command such as `cmd /c velmor stop`, whose words match nothing one by one.
  // The first word that names this program decides.
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (names_this_program(after[i])) return match_table(after.subspan(i + 1));
  }
  return std::nullopt;
}

constexpr std::string_view kQuestionDenied =
    "The question has been put to the person, and answering it ends this turn: stop here, "
    "without restating the question or guessing at the answer. Their answer arrives as the next "
    "message.";
constexpr std::string_view kLineChangeDenied =
    "This command changes a running line, so Velmor stopped it before it ran. The person has "
    "been shown it exactly as written and asked whether to run it; their answer is the next "
    "message. Stop here, without restating it or trying another way. If they say yes, run "
    "exactly the same command again, unchanged, and it will run.";

}  // namespace

bool may_be_of_type(std::string_view line, std::string_view type) {
  const JsonMember member = scan_json_member(line, "type");
  switch (member.kind) {
    case JsonMemberKind::undecided:
      // An unsettled scan has to read as yes, or the caller would drop a request without parsing
      // it.
      return true;
    case JsonMemberKind::text:
      return member.escaped ? member.text() == type : member.raw == type;
    default:
      return false;
  }
}

std::optional<std::string> line_changing_command(std::span<const std::string> words) {
  std::vector<std::string_view> views(words.begin(), words.end());
  return match_table(views);
}

bool names_this_program(std::string_view word) {
  const std::string_view part = last_path_part(word);
  // Six and ten are the lengths of the two names, so words of other lengths are turned away
  // without a comparison.
  if (part.size() != 6 && part.size() != 10) return false;
  return ascii_equal_ignoring_case(part, "velmor") || ascii_equal_ignoring_case(part, "velmor.exe");
}

// Runs one position past the end so that the last segment is closed as well. Each segment starts
// outside quotes: `bash -c "cd a; velmor stop"` is cut at the `;`, and its second piece still
// splits into `velmor` and `stop`. The empty segment between the two `&` of `&&` is skipped.
std::optional<std::string> line_changing_in_shell(std::string_view command_line) {
  SegmentWords words(command_line.size());
  std::size_t start = 0;
  for (std::size_t pos = 0; pos <= command_line.size(); ++pos) {
    if (pos < command_line.size() && !cuts_segment(command_line[pos])) continue;
    if (pos > start) {
      if (auto found =
              line_changing_in_words(words.split(command_line.substr(start, pos - start)))) {
        return found;
      }
    }
    start = pos + 1;
  }
  return std::nullopt;
}

std::optional<std::string> line_changing_tool_call(std::string_view tool_name,
                                                   const nlohmann::json& input) {
  if (tool_name != "Bash" && tool_name != "PowerShell") return std::nullopt;
  const nlohmann::json& command = event_field(input, "command");
  if (!command.is_string()) return std::nullopt;
  const std::string& text = command.get_ref<const std::string&>();
  if (!line_changing_in_shell(text)) return std::nullopt;
  return text;
}

std::optional<std::string> answer_control_request(std::string_view line) {
  // Every output line comes here first: most are settled by their "type" without a full parse.
  if (!may_be_of_type(line, "control_request")) return std::nullopt;
  const nlohmann::json document = nlohmann::json::parse(line, nullptr, false);
  const nlohmann::json& request_id = event_field(document, "request_id");
  const nlohmann::json& request = event_field(document, "request");
  // Only a can_use_tool request with a string id is answered.
  if (!is_text(event_field(document, "type"), "control_request") || !request_id.is_string() ||
      !is_text(event_field(request, "subtype"), "can_use_tool")) {
    return std::nullopt;
  }
  const std::string tool = text_or(event_field(request, "tool_name"), "");
  const nlohmann::json& input = event_field(request, "input");

  nlohmann::json decision;
  if (tool == "AskUserQuestion") {
    decision = {{"behavior", "deny"}, {"message", kQuestionDenied}};
  } else if (line_changing_tool_call(tool, input)) {
    decision = {{"behavior", "deny"}, {"message", kLineChangeDenied}};
  } else {
    // The input goes back unchanged as `updatedInput`, so allowing a call alters nothing in it.
    decision = {{"behavior", "allow"}, {"updatedInput", input}};
  }
  // The request's own id is echoed so that the answer can be paired with it.
  const nlohmann::json answer = {
      {"response",
       {{"request_id", request_id}, {"response", std::move(decision)}, {"subtype", "success"}}},
      {"type", "control_response"}};
  return json_text(answer);
}

}  // namespace velmor::cli
