#include "comms/st_checker.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace velmor::comms::plc_code {
namespace {

// Quoted is a double-quoted name and String a single-quoted literal; both keep their quotes in the
// text. Keywords have no kind of their own: they come as Ident and are known by their upper-case
// text.
enum class Tok { Ident, Quoted, Number, String, Punct, Time };

struct Token {
  Tok kind;
  std::string text;
};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool ident_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::vector<Token> tokenize(std::string_view s, std::vector<std::string>& problems) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (s.substr(i, 2) == "(*") {
      // For `(* a (* b *) c *)` the depth goes 1, 2, 1, 0, so the comment ends at the outer `*)`
      // and not at the first one.
      int depth = 0;
      while (i < s.size()) {
        if (s.substr(i, 2) == "(*") {
          ++depth;
          i += 2;
        } else if (s.substr(i, 2) == "*)") {
          --depth;
          i += 2;
          if (depth == 0) break;
        } else {
          ++i;
        }
      }
      if (depth != 0) problems.emplace_back("unclosed comment");
    } else if (s.substr(i, 2) == "//") {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '{') {
      const std::size_t end = s.find('}', i);
      if (end == std::string_view::npos) {
        problems.emplace_back("unclosed pragma");
        break;
      }
      i = end + 1;
    } else if (c == '\'' || c == '"') {
      const std::size_t end = s.find(c, i + 1);
      // A quote must close on its own line. Otherwise a forgotten quote would pair with the
      // opening quote of a later literal and swallow the code between them.
      if (end == std::string_view::npos || s.substr(i, end - i).find('\n') != std::string::npos) {
        problems.emplace_back("unclosed quote at " + std::to_string(i));
        break;
      }
      out.push_back({c == '"' ? Tok::Quoted : Tok::String, std::string(s.substr(i, end + 1 - i))});
      i = end + 1;
    } else if (ident_start(c)) {
      std::size_t j = i;
      while (j < s.size() && ident_char(s[j])) ++j;
      // `T#1s500ms` has to stay one token; cut at the `#` it would leave `T` and `s500ms` as names
      // nobody declared.
      if (j < s.size() && s[j] == '#' && upper(s.substr(i, j - i)) == "T") {
        ++j;
        while (j < s.size() && ident_char(s[j])) ++j;
        out.push_back({Tok::Time, std::string(s.substr(i, j - i))});
      } else {
        out.push_back({Tok::Ident, std::string(s.substr(i, j - i))});
      }
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      // The point belongs to the number only when a digit follows, so `1..10` becomes `1`, `..`
      // and `10`.
      if (j + 1 < s.size() && s[j] == '.' && std::isdigit(static_cast<unsigned char>(s[j + 1]))) {
        ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      }
      out.push_back({Tok::Number, std::string(s.substr(i, j - i))});
      i = j;
    } else if (s.substr(i, 2) == ":=" || s.substr(i, 2) == "..") {
      out.push_back({Tok::Punct, std::string(s.substr(i, 2))});
      i += 2;
    } else {
      out.push_back({Tok::Punct, std::string(1, c)});
      ++i;
    }
  }
  return out;
}

// Maps each opener to the closer it waits for. The four VAR kinds share END_VAR, so the stack can
// hold closers and compare them directly.
const std::map<std::string, std::string>& closers() {
  static const std::map<std::string, std::string> m = {{"FUNCTION_BLOCK", "END_FUNCTION_BLOCK"},
                                                       {"TYPE", "END_TYPE"},
                                                       {"STRUCT", "END_STRUCT"},
                                                       {"VAR", "END_VAR"},
                                                       {"VAR_INPUT", "END_VAR"},
                                                       {"VAR_OUTPUT", "END_VAR"},
                                                       {"VAR_GLOBAL", "END_VAR"},
                                                       {"IF", "END_IF"},
                                                       {"CASE", "END_CASE"},
                                                       {"FOR", "END_FOR"}};
  return m;
}

bool is_closer(const std::string& word) {
  return std::any_of(closers().begin(), closers().end(),
                     [&](const auto& entry) { return entry.second == word; });
}

// Words the name check in the body passes over. A word used there and absent from this set is
// reported unless it is declared, a member, a parameter or a path under a head.
const std::set<std::string>& words() {
  static const std::set<std::string> w = {"THEN", "ELSIF", "ELSE",  "OF",     "TO",  "DO",
                                          "BY",   "AND",   "OR",    "NOT",    "XOR", "MOD",
                                          "TRUE", "FALSE", "BEGIN", "VERSION"};
  return w;
}

}  // namespace

// Ignores case and takes a quoted name for the bare one: `Motor` is found in both `motor` and
// `"MOTOR"`. The path `a.b` is stored as two names, so ask for its segments.
bool StCheck::code_mentions(std::string_view name) const {
  return std::any_of(code_names.begin(), code_names.end(), [&](const std::string& n) {
    return upper(n) == upper(name) || upper(n) == upper("\"" + std::string(name) + "\"");
  });
}

StCheck check_st_source(std::string_view source, bool scl,
                        const std::vector<std::string>& path_heads) {
  StCheck check;
  const std::vector<Token> tokens = tokenize(source, check.problems);
  std::vector<std::string> stack;
  std::set<std::string> declared;
  bool pending = false;              // a statement or declaration begun and not ended by `;`
  bool expression = false;           // between IF/ELSIF/CASE/FOR and THEN/OF/DO
  bool in_declaration_head = false;  // from TYPE or FUNCTION_BLOCK to the first section
  int parens = 0;
  bool assigned = false;  // the pending statement has its `:=`
  // The innermost open block decides: once END_VAR is popped, END_FUNCTION_BLOCK is on top again
  // and the tokens count as body.
  auto in_declarations = [&] {
    return !stack.empty() && (stack.back() == "END_VAR" || stack.back() == "END_STRUCT");
  };
  auto problem = [&](const std::string& text) { check.problems.push_back(text); };
  std::vector<std::pair<std::size_t, bool>> body_names;  // token index, after '#'

  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    // Stays empty for other kinds, so a quoted name such as "IF" is not taken for a keyword.
    const std::string word = t.kind == Tok::Ident ? upper(t.text) : std::string();
    if (t.kind == Tok::Ident || t.kind == Tok::Quoted) check.code_names.push_back(t.text);
    if (t.kind == Tok::Ident && closers().count(word) > 0) {
      if (word == "FUNCTION_BLOCK") ++check.blocks;
      if (word == "FUNCTION_BLOCK" || word == "TYPE") in_declaration_head = true;
      if (word.starts_with("VAR") || word == "STRUCT") in_declaration_head = false;
      // Inside declarations an opener may follow unfinished text, as in `part : STRUCT`. In a
      // body, `x := 1 IF` lacks its `;`.
      if (pending && !in_declarations()) problem("no `;` before " + word);
      pending = false;
      if (word == "IF" || word == "CASE" || word == "FOR") expression = true;
      stack.push_back(closers().at(word));
      continue;
    }
    if (t.kind == Tok::Ident && is_closer(word)) {
      if (pending) problem("no `;` before " + word);
      pending = false;
      assigned = false;
      // A wrong closer leaves the stack as it is. With END_IF forgotten, END_FUNCTION_BLOCK is
      // reported as closing END_IF, and the end of the walk reports both as missing.
      if (stack.empty() || stack.back() != word) {
        problem(word + " closes " + (stack.empty() ? std::string("nothing") : stack.back()));
      } else {
        stack.pop_back();
      }
      if (i + 1 < tokens.size() && tokens[i + 1].text == ";") ++i;
      continue;
    }
    if (in_declaration_head) continue;  // the block's or type's name, VERSION, `:`
    if (t.kind == Tok::Ident && (word == "THEN" || word == "OF" || word == "DO")) {
      expression = false;
      continue;
    }
    if (t.kind == Tok::Ident && (word == "ELSIF" || word == "ELSE")) {
      if (pending) problem("no `;` before " + word);
      pending = false;
      expression = word == "ELSIF";
      continue;
    }
    if (t.kind == Tok::Ident && (word == "BEGIN" || word == "VERSION")) {
      // Steps over the `:` and the number, `0.1` being a single token; the loop's own increment
      // then moves past them.
      if (word == "VERSION") i += 2;
      continue;
    }
    if (in_declarations()) {
      if (t.text == ";") {
        pending = false;
      } else if (!pending) {
        // Only the first token of a declaration is examined: `count : INT := 5;` stores COUNT and
        // passes over the rest up to the `;`.
        if (t.kind != Tok::Ident) problem("a declaration starts with " + t.text);
        declared.insert(upper(t.text));
        pending = true;
      }
      continue;
    }
    // The body.
    if (t.text == ";") {
      pending = false;
      assigned = false;
      continue;
    }
    // In `a := 1 b := 2;` the second `:=` shows the missing `;`. Inside parentheses `:=` binds a
    // call's parameter, and in a FOR head it sets the start value, so neither counts.
    if (t.text == ":=" && parens == 0 && !expression) {
      if (assigned) problem("two assignments in one statement: a `;` is missing");
      assigned = true;
    }
    // Without this skip, the number of a label such as `3:` would count as the start of a
    // statement.
    if (!pending && !expression && t.kind == Tok::Number && i + 1 < tokens.size() &&
        tokens[i + 1].text == ":") {
      ++i;  // a case label
      continue;
    }
    if (!expression) pending = true;
    if (t.text == "(") ++parens;
    if (t.text == ")") --parens;
    const bool after_dot = i > 0 && tokens[i - 1].text == ".";
    const bool after_hash = i > 0 && tokens[i - 1].text == "#";
    // In `timer(IN := x)` the name `IN` belongs to the called block and is not looked up, while
    // `x` is.
    const bool parameter = parens > 0 && i + 1 < tokens.size() && tokens[i + 1].text == ":=";
    if ((t.kind == Tok::Ident && words().count(word) == 0) || t.kind == Tok::Quoted) {
      if (after_dot || parameter) continue;
      const bool head = std::find(path_heads.begin(), path_heads.end(), t.text) != path_heads.end();
      if (head && i + 1 < tokens.size() && tokens[i + 1].text == ".") continue;
      // Member paths under an allowed head have already left the loop body, so in SCL a name
      // without `#` is a problem here even when it is declared. A quoted name that gets this far
      // is reported in either language.
      if (scl && !after_hash) {
        problem("'" + t.text + "' is no local with # and no half's member");
      } else if (t.kind == Tok::Quoted || declared.count(upper(t.text)) == 0) {
        problem("'" + t.text + "' is not declared");
      }
    }
  }
  if (pending) problem("no `;` at the end");
  for (const std::string& open : stack) problem(open + " is missing");
  return check;
}

}  // namespace velmor::comms::plc_code
