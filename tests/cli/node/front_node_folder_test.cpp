// The `<node folder>` argument of the node commands, and one setting placed at a dotted key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "cli/node/dotted_key.hpp"
#include "cli/node/front_messages.hpp"
#include "cli/node/node_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "toml/inline_text.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

class NodeFolderArgument : public ::testing::Test {
 protected:
  NodeFolderArgument() {
    folder_.write("nodes/a/node.toml", "");
    folder_.write("plain/readme.txt", "");
    folder_.write("odd/node.toml/inside", "");
    folder_.write("node.toml", "");
    env_.enter(folder_.path());
  }

  test::TempFolder folder_{"node-folder"};
  test::ScopedEnv env_;
};

TEST_F(NodeFolderArgument, TheFolderOrItsManifestNamesTheNode) {
  for (const std::string word : {"nodes/a/node.toml", "nodes/a", "nodes/a/", "nodes/a//"}) {
    const Result<fs::path> folder = resolve_node_dir(word);
    ASSERT_TRUE(folder.ok()) << word << ": " << folder.error().text();
    EXPECT_EQ(*folder, fs::path("nodes/a")) << word;
  }
  // The manifest alone stands for the current folder.
  const Result<fs::path> here = resolve_node_dir("node.toml");
  ASSERT_TRUE(here.ok()) << here.error().text();
  EXPECT_EQ(*here, fs::path());
  const Result<fs::path> absolute = resolve_node_dir((folder_ / "nodes/a").string());
  ASSERT_TRUE(absolute.ok()) << absolute.error().text();
  EXPECT_EQ(*absolute, folder_ / "nodes/a");
}

TEST_F(NodeFolderArgument, AnythingElseIsABareUsageError) {
  struct Case {
    std::string word;
    std::string hint;  // the message's ending after "makes one."
  };
  const std::vector<Case> cases = {
      {"a", node_name_hint("nodes/a")},
      {"a/", node_name_hint("nodes/a/")},
      {"plain", ""},
      {"missing", ""},
      {"odd", ""},  // `node.toml` there is a folder
      {"odd/node.toml", ""},
      {"nodes/a/src/lib.rs", ""},
  };
  for (const Case& c : cases) {
    const Result<fs::path> folder = resolve_node_dir(c.word);
    ASSERT_FALSE(folder.ok()) << c.word;
    EXPECT_EQ(folder.error().kind(), ErrorKind::Usage) << c.word;
    EXPECT_EQ(folder.error().text(), not_a_node_message(c.word, c.hint));
  }
}

std::string after_setting(std::string_view start, std::string_view key, toml::Value value) {
  Result<toml::Value> table = toml::parse_value(start);
  EXPECT_TRUE(table.ok()) << start;
  if (!table.ok()) return {};
  set_dotted_key(*table, key, std::move(value));
  return toml_inline_text(*table);
}

TEST(SetDottedKey, PlacesTheValueThroughTablesAndOnlyThroughTables) {
  struct Case {
    std::string start;  // TOML text
    std::string key;
    std::string after;  // the table inline
  };
  const std::vector<Case> cases = {
      {"", "select.low", "{ select = { low = 3 } }"},
      {"select = 5", "select.low", "{ select = 5 }"},
      {"select = { low = 1, high = 9 }", "select.low", "{ select = { high = 9, low = 3 } }"},
      {"mode = { a = 1, b = { c = 2 } }", "mode", "{ mode = 3 }"},
      {"a = { b = [1] }", "a.b.c", "{ a = { b = [1] } }"},
      {"a = 1", "a", "{ a = 3 }"},
      {"", "a..b", "{ a = { \"\" = { b = 3 } } }"},
      {"", "", "{ \"\" = 3 }"},
      {"", "a.", "{ a = { \"\" = 3 } }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(after_setting(c.start, c.key, toml::Value::integer(3)), c.after)
        << c.start << " / " << c.key;
  }
  // A whole table replaces what stood there.
  toml::Table mode;
  mode.add("dark", toml::Value::boolean(true));
  EXPECT_EQ(after_setting("mode = { light = 1 }\nother = 2", "mode", toml::Value::table(mode)),
            "{ mode = { dark = true }, other = 2 }");
  // A value that is not a table takes nothing.
  toml::Value number = toml::Value::integer(5);
  set_dotted_key(number, "a", toml::Value::integer(3));
  EXPECT_EQ(toml_inline_text(number), "5");
}

}  // namespace
}  // namespace velmor::cli
