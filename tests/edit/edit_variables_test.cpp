/*
 * Checks how the [[variable]] entries of a pipeline are declared, changed and removed in its text.
 * edit_set_variable appends a new entry when the name is not there and otherwise rewrites the keys
 * it is given, testing the initial value against the type. edit_remove_variable first looks for
 * nodes that still read the variable and refuses if it finds one. Both are checked by comparing
 * the whole resulting text or the refusal.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "edit/edit_variables.hpp"
#include "edit_fixture.hpp"

namespace velmor {
namespace {

// An empty type or initial means that the stored one is left alone, which works only for a
// variable already declared. Persistence defaults to keep, so the persistent key is touched only
// by calls that ask for it.
std::string declare(const std::string& text, const char* name, std::optional<std::string> type,
                    std::optional<std::string> initial, Persistence p = Persistence::keep) {
  return test::text_or_message(edit_set_variable(text, name, type, initial, p));
}

TEST(EditVariables, Declare) {
  const std::string base = "format_version = 2\n[[node]]\nid = \"a\"\n";
  EXPECT_EQ(declare(base, "n", "int", "+7"),
            base + "\n[[variable]]\nname = \"n\"\ntype = \"int\"\ninitial = 7\n");
  EXPECT_EQ(
      declare(base, "f", "float", "7", Persistence::set_true),
      base + "\n[[variable]]\nname = \"f\"\ntype = \"float\"\ninitial = 7.0\npersistent = true\n");
  // A type outside the four basic ones keeps its initial value as text, without a look inside.
  EXPECT_EQ(declare(base, "p", "point", "1, 2"),
            base + "\n[[variable]]\nname = \"p\"\ntype = \"point\"\ninitial = \"1, 2\"\n");
  // Initial values are read strictly: no capital letters, digit separators, surrounding spaces or
  // hexadecimal.
  for (auto [type, initial] : {std::pair{"bool", "True"}, std::pair{"int", "1_000"},
                               std::pair{"int", " 1"}, std::pair{"int", "0x10"}})
    EXPECT_EQ(declare(base, "v", type, initial),
              fmt::format("error: `{}` cannot be the initial value of `v`, which is declared `{}`.",
                          initial, type));
  EXPECT_EQ(
      declare(base, "v", "int", {}),
      "error: declaring `v` needs a type and an initial value. The types are float, int, bool "
      "and string; the initial value is written in the type it was declared as.");
  EXPECT_EQ(declare("variable = [{ name = \"v\" }]\n", "v", "int", "1"),
            "error: this pipeline's `variable` is not a list of tables");

  // Changing a declared one: its stored type decides; the comment above a rewritten key goes.
  const std::string declared =
      "# vars\n[[variable]]\nname = \"n\"\ntype = \"int\"\n# start\ninitial = 1\npersistent = "
      "true\n";
  EXPECT_EQ(declare(declared, "n", {}, "7.5"),
            "error: `7.5` cannot be the initial value of `n`, which is declared `int`.");
  // Turning persistence off deletes the key instead of writing false.
  EXPECT_EQ(declare(declared, "n", "float", "7.5", Persistence::set_false),
            "# vars\n[[variable]]\nname = \"n\"\ntype = \"float\"\ninitial = 7.5\n");
  // With nothing to change, the text comes back whole, the `# start` comment included.
  EXPECT_EQ(declare(declared, "n", {}, {}), declared);
}

TEST(EditVariables, Remove) {
  const std::string vars =
      "[[variable]]\nname = \"k\"\ntype = \"int\"\ninitial = 1\n\n# the limit\n[[variable]]\n"
      "name = \"limit\"\ntype = \"int\"\ninitial = 3\n[[variable]]\nname = \"limit\"\n";
  auto remove = [](const std::string& text, const char* name) {
    return test::text_or_message(edit_remove_variable(text, name));
  };
  // Both entries called limit go, along with the comment and the blank line above the first of
  // them.
  EXPECT_EQ(remove(vars, "limit"), "[[variable]]\nname = \"k\"\ntype = \"int\"\ninitial = 1\n");
  EXPECT_EQ(remove("[[variable]]\nname = \"k\"\n", "k"), "");
  EXPECT_EQ(remove(vars, "zz"), "error: no variable called `zz`");
  // An empty list counts as no declarations at all, which has its own message, different from that
  // for an unknown name.
  EXPECT_EQ(remove("variable = []\n", "k"), "error: this pipeline declares no variables");
  const std::string readers =
      "[[node]]\nid = \"a\"\nparams = { x = \"var.limit\" }\n[[node]]\nparams = { when = "
      "\"var.limit > 3\" }\n"
      "[[node]]\nid = \"c\"\nparams = { when = \"'var.limit' == 'x'\" }\nauthority = { a = "
      "\"var.limit\" }\n"
      "[[variant]]\nid = \"v\"\nset = { \"a.x\" = \"var.limit\" }\n";
  // Node `a` reads the variable, and the node without an id is shown as `?`. Node c is not named:
  // its var.limit stands inside a quoted text, and its authority entry is not counted as a read.
  // The variant's set is not counted either.
  EXPECT_EQ(remove(readers + vars, "limit"),
            "error: `var.limit` is still read by a, ?. Removing it would leave those expressions "
            "naming nothing, which is a pipeline that will not load -- change them first.");
  EXPECT_NE(remove(readers + vars, "k").find("name = \"limit\""), std::string::npos);
}

}  // namespace
}  // namespace velmor
