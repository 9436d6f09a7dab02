// The uses of the class names a cnn node loses: strings under other nodes' settings and the
// bindings of operator screens, and the boundary rules that tell `mark.scores.crack` from
// `remark.scores.cracked`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gym/model_uses.hpp"
#include "support/temp_folder.hpp"

namespace velmor::gym {
namespace {

const std::string kMark =
    "[[node]]\nid = \"mark\"\ntype = \"cnn\"\n"
    "params = { note = \"mark.scores.crack\" }\n";

std::vector<std::string> uses_in(const std::string& pipeline, const test::TempFolder& temp,
                                 const std::vector<std::string>& gone = {"crack"}) {
  Result<toml::Document> doc = toml::parse_document(pipeline);
  EXPECT_TRUE(doc.ok()) << doc.error().text();
  return gone_class_uses(*doc, temp.path(), "mark", gone);
}

std::string tol_with(const std::string& value) {
  return kMark + "[[node]]\nid = \"tol\"\ntype = \"logic\"\n[node.params]\nvalue = " + value + "\n";
}

TEST(GoneClassUses, FindsAReferenceToTheNodeThatNamesTheClass) {
  const std::string warning = "tol.value still uses `crack`, which mark will no longer name";
  struct Case {
    std::string value;  // a TOML value for tol's `value`
    bool named;
  };
  const std::vector<Case> cases = {
      {"\"mark.scores.crack\"", true},
      {"\"mark.best_class == 'crack'\"", true},
      {"'mark.best_class == \"crack\"'", true},
      {"\"mark.scores.crack + 1\"", true},
      {"\"mark.scores.cracked\"", false},
      {"\"mark.scores.crack_2\"", false},
      {"\"mark.scores.crackö\"", false},
      {"\"remark.scores.crack\"", false},
      {"\"my_mark.scores.crack\"", false},
      {"\"émark.scores.crack\"", false},
      {"\"mark2.scores.crack\"", false},
      {"\"mark.count\"", false},
      {"\"other.scores.crack and mark.count\"", true},
      {"\"(mark.scores.crack)\"", true},
      {"\"remark.x or mark.scores.crack\"", true},
      {"42", false},
  };
  test::TempFolder temp("gone-uses");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<std::string> found = uses_in(tol_with(c.value), temp);
    EXPECT_EQ(found, c.named ? std::vector<std::string>{warning} : std::vector<std::string>{});
  }
}

TEST(GoneClassUses, LabelsNestedSettingsByTheirPath) {
  test::TempFolder temp("gone-uses");
  const std::string pipeline =
      kMark +
      "[[node]]\nid = \"tol\"\ntype = \"logic\"\n[node.params]\n"
      "inputs = [\"a\", \"mark.scores.crack\"]\nrule = { when = \"mark.scores.dent\" }\n"
      "[[node.params.case]]\nif = \"mark.scores.crack\"\n"
      "[[node]]\ntype = \"logic\"\nparams = { x = \"mark.scores.crack\" }\n";
  EXPECT_EQ(uses_in(pipeline, temp, {"crack", "dent"}),
            (std::vector<std::string>{
                "tol.inputs.1 still uses `crack`, which mark will no longer name",
                "tol.rule.when still uses `dent`, which mark will no longer name",
                "tol.case.0.if still uses `crack`, which mark will no longer name",
                ".x still uses `crack`, which mark will no longer name",
            }));
}

TEST(GoneClassUses, SearchesTheScreensAfterTheNodes) {
  test::TempFolder temp("gone-uses");
  temp.write("hmi/line.view.toml",
             "[[element]]\nid = \"lamp\"\nbind = \"mark.scores.crack\"\n"
             "[[element]]\nbind = \"mark.best_class == 'crack'\"\n"
             "[[element]]\nid = \"other\"\ntext = \"mark.scores.crack\"\n");
  temp.write("hmi/broken.view.toml", "[[element]\n");
  temp.write("hmi/flat.view.toml", "element = \"mark.scores.crack\"\n");
  temp.write("hmi/notes.toml", "[[element]]\nid = \"n\"\nbind = \"mark.scores.crack\"\n");
  EXPECT_EQ(uses_in(tol_with("\"mark.scores.crack\""), temp),
            (std::vector<std::string>{
                "tol.value still uses `crack`, which mark will no longer name",
                "the screen line's lamp still uses `crack`, which mark will no longer name",
                "the screen line's  still uses `crack`, which mark will no longer name",
            }));
}

TEST(GoneClassUses, NothingGoneReadsNothing) {
  test::TempFolder temp("gone-uses");
  temp.write("hmi/line.view.toml", "[[element]]\nid = \"lamp\"\nbind = \"mark.scores.crack\"\n");
  EXPECT_TRUE(uses_in(tol_with("\"mark.scores.crack\""), temp, {}).empty());
  // No hmi folder at all gives only the node uses, and the node's own settings never count.
  test::TempFolder bare("gone-uses");
  EXPECT_TRUE(uses_in(kMark, bare).empty());
}

TEST(ViewFileEntry, KeepsReadEntriesEndingInViewToml) {
  test::TempFolder temp("view-entry");
  temp.write("hmi/a.view.toml", "");
  temp.write("hmi/b.View.toml", "");
  temp.write("hmi/c.view.toml.bak", "");
  std::filesystem::create_directories(temp / "hmi/d.view.toml");
  std::vector<std::string> names;
  for (const std::filesystem::path& file : screen_files(temp.path())) {
    names.push_back(file.filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.view.toml", "d.view.toml"}));
  EXPECT_FALSE(view_file_entry(Result<os::FolderEntry>(Error("unreadable"))));
  EXPECT_TRUE(screen_files(temp / "missing").empty());
}

TEST(BacktickNames, AppendsTheFirstTextOfEachPair) {
  std::vector<std::string> out = {"`image`, the picture it reads"};
  backtick_names({{"model.file", "string"}, {"class", "array"}}, out);
  EXPECT_EQ(out,
            (std::vector<std::string>{"`image`, the picture it reads", "`model.file`", "`class`"}));
}

}  // namespace
}  // namespace velmor::gym
