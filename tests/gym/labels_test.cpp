// Labels: the checks of a drawn entry with their messages, reading a drawn label sent as text,
// and the label operations on a sidecar document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gym/labels.hpp"
#include "toml/document.hpp"
#include "toml/parse.hpp"

namespace velmor::gym {
namespace {

GymProject project(GymTask task, std::vector<std::string> names) {
  GymProject p;
  p.folder = "gym/parts";
  p.task = task;
  for (std::string& name : names) p.classes.push_back({std::move(name), std::nullopt});
  return p;
}

const GymProject kDetect = project(GymTask::Detect, {"dent", "scratch"});
const GymProject kSegment = project(GymTask::Segment, {"dent", "scratch"});

std::string refusal(const GymProject& p, const std::string& text) {
  Result<DrawnLabel> label = parse_label_text(p, text);
  return label.ok() ? std::string("(read)") : label.error().text();
}

constexpr const char* kBox =
    "kind = \"rect\"\ncenter = { x = 10, y = 10 }\nsize = { width = 4, height = 4 }\n";

TEST(LabelText, RefusesEveryEntryThatCannotBeStored) {
  const std::string angle =
      "an object's box is square to the picture: drop its `angle`. A detector answers boxes "
      "square to the picture, so it can only learn from those.";
  const std::string one_box =
      "an object is one box: `kind = \"rect\"` with a `center` and a `size`. Paint shapes "
      "belong to a segment project.";
  struct Case {
    const GymProject* project;
    std::string text;
    std::string message;
  };
  const std::string box = kBox;
  const std::vector<Case> cases = {
      {&kDetect, "paint = []\n",
       "`paint` is not part of a detect label. It has [[object]] tables, and `done = false` to "
       "keep a label that is not finished."},
      {&kDetect, "object = 5\n", "`object` is a list of [[object]] tables"},
      {&kDetect, "object = [1]\n", "`object` is a list of [[object]] tables"},
      {&kDetect, "done = 1\n", "`done` is true or false"},
      {&kDetect, "[[object]]\n" + box, "in [[object]] 1: each entry names its `class`"},
      {&kDetect, "[[object]]\nclass = \"dent\"\n" + box + "[[object]]\nclass = \"crack\"\n" + box,
       "in [[object]] 2: `crack` is not one of this project's classes: dent, scratch"},
      {&kDetect, "[[object]]\nclass = \"dent\"\n" + box + "angle = 15\n",
       "in [[object]] 1: " + angle},
      {&kDetect, "[[object]]\nclass = \"dent\"\n" + box + "op = \"subtract\"\n",
       "in [[object]] 1: " + angle},
      {&kDetect,
       "[[object]]\nclass = \"dent\"\nkind = \"polygon\"\npoints = [{ x = 1, y = 1 }, { x = 5, y "
       "= 1 }, { x = 3, y = 4 }]\n",
       "in [[object]] 1: " + one_box},
      {&kDetect,
       "[[object]]\nclass = \"dent\"\n[[object.shape]]\n" + box + "[[object.shape]]\n" + box,
       "in [[object]] 1: " + one_box},
      {&kSegment, "[[paint]]\nclass = \"dent\"\nrelative_to = \"part\"\n" + box,
       "in [[paint]] 1: a label is drawn on the picture itself, in its pixels, so it hangs on no "
       "fixture"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(*c.project, c.text), c.message) << c.text;

  // A key that belongs to no region is the region reader's refusal, under the entry.
  const std::string stray = refusal(kSegment, "[[paint]]\nclass = \"dent\"\ncolour = 1\n" + box);
  EXPECT_EQ(stray.rfind("in [[paint]] 1: ", 0), 0u) << stray;
  EXPECT_NE(stray.find("`colour` is not part of a region."), std::string::npos) << stray;

  Result<DrawnLabel> not_toml = parse_label_text(kSegment, "[[paint]\n");
  ASSERT_FALSE(not_toml.ok());
  EXPECT_EQ(not_toml.error().root(), "the label is not TOML");
}

TEST(LabelText, GivesTheEntriesAsWrittenAndWhetherTheyAreDone) {
  Result<DrawnLabel> unfinished = parse_label_text(kDetect, "done = false\n");
  ASSERT_TRUE(unfinished.ok());
  EXPECT_TRUE(unfinished->entries.empty());
  EXPECT_FALSE(unfinished->done);

  Result<DrawnLabel> boxes =
      parse_label_text(kDetect, std::string("[[object]]\nclass = \"dent\"\n") + kBox +
                                    "[[object]]\nclass = \"scratch\"\n" + kBox);
  ASSERT_TRUE(boxes.ok()) << boxes.error().text();
  EXPECT_TRUE(boxes->done);
  ASSERT_EQ(boxes->entries.size(), 2u);
  std::vector<std::string> keys;
  for (const auto& [key, item] : boxes->entries[0].values) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"center", "class", "kind", "size"}));
}

Result<toml::Document> document(const std::string& text) {
  return toml::parse_document(text);
}

TEST(LabelOperations, ChangeOnlyTheLabel) {
  const std::string head = "capture_version = 1\n# where it came from\nframe = \"000012.png\"\n";
  Result<toml::Document> doc = document(head + "\n[label]\ndone = false\n");
  ASSERT_TRUE(doc.ok());
  const std::string text =
      "done = false # comments are not kept\n[[paint]]\nkind = \"rect\"\nclass = \"dent\"\nsize = "
      "{ width = 4, height = 2 }\ncenter = { y = 10, x = 10.5 }\n[[paint]]\nclass = "
      "\"scratch\"\n[[paint.shape]]\n" +
      std::string(kBox) +
      "[[paint.shape]]\nop = \"subtract\"\nkind = \"polygon\"\npoints = [{ x = 9, y = 9 }, { x = "
      "11, y = 9 }, { x = 10, y = 11 }]\n";
  Result<std::string> drawn = label_draw(*doc, "s.toml", kSegment, text);
  ASSERT_TRUE(drawn.ok()) << drawn.error().text();
  EXPECT_EQ(*drawn, "2 paints, not done");
  const std::string stored =
      head +
      "\n[label]\ndone = false\n\n[[label.paint]]\ncenter = { x = 10.5, y = 10 }\nclass = "
      "\"dent\"\nkind = \"rect\"\nsize = { height = 2, width = 4 }\n\n[[label.paint]]\nclass = "
      "\"scratch\"\n\n[[label.paint.shape]]\ncenter = { x = 10, y = 10 }\nkind = \"rect\"\nsize = "
      "{ height = 4, width = 4 }\n\n[[label.paint.shape]]\nkind = \"polygon\"\nop = "
      "\"subtract\"\npoints = [{ x = 9, y = 9 }, { x = 11, y = 9 }, { x = 10, y = 11 }]\n";
  EXPECT_EQ(doc->render(), stored);
  // What was stored reads back as the same label.
  Result<toml::Value> back = toml::parse_value(doc->render());
  ASSERT_TRUE(back.ok());

  // A second drawing replaces the first.
  Result<std::string> one =
      label_draw(*doc, "s.toml", kSegment, std::string("[[paint]]\nclass = \"dent\"\n") + kBox);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(*one, "1 paint");
  EXPECT_EQ(doc->render(), head +
                               "\n[label]\ndone = true\n\n[[label.paint]]\ncenter = { x = 10, y = "
                               "10 }\nclass = \"dent\"\nkind = \"rect\"\nsize = { height = 4, "
                               "width = 4 }\n");

  // A refused drawing leaves the document as it was.
  const std::string before = doc->render();
  EXPECT_FALSE(label_draw(*doc, "s.toml", kSegment, "[[paint]]\nclass = \"crack\"\n").ok());
  EXPECT_EQ(doc->render(), before);

  EXPECT_EQ(label_nothing(*doc, "s.toml", GymTask::Segment).value(), "nothing here");
  EXPECT_EQ(doc->render(), head + "\n[label]\ndone = true\n");
  EXPECT_EQ(label_clear(*doc, "s.toml", GymTask::Segment).value(), "unanswered");
  EXPECT_EQ(doc->render(), head + "\n[label]\ndone = false\n");
}

TEST(LabelOperations, SetAndClearAClass) {
  const GymProject classify = project(GymTask::Classify, {"ok", "scratch"});
  Result<toml::Document> doc = document("capture_version = 1\n[label]\nclass = \"\" # mine\n");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(label_set_class(*doc, "s.toml", classify, "scratch").value(), "scratch");
  EXPECT_EQ(doc->render(), "capture_version = 1\n[label]\nclass = \"scratch\" # mine\n");
  Result<std::string> dent = label_set_class(*doc, "s.toml", classify, "dent");
  ASSERT_FALSE(dent.ok());
  EXPECT_EQ(dent.error().text(), "`dent` is not one of this project's classes: ok, scratch");
  EXPECT_EQ(label_clear(*doc, "s.toml", GymTask::Classify).value(), "unanswered");
  EXPECT_EQ(doc->render(), "capture_version = 1\n[label]\nclass = \"\" # mine\n");

  // A sidecar without a label gets one; one whose label is not a table is refused.
  Result<toml::Document> bare = document("capture_version = 1\n");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(label_set_class(*bare, "s.toml", classify, "ok").value(), "ok");
  EXPECT_EQ(bare->render(), "capture_version = 1\n\n[label]\nclass = \"ok\"\n");
  Result<toml::Document> odd = document("label = [1]\n");
  ASSERT_TRUE(odd.ok());
  Result<std::string> refused = label_set_class(*odd, "c/s.toml", classify, "ok");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "c/s.toml is not a capture sidecar");
  remove_label_entries(*odd, GymTask::Classify);
  EXPECT_EQ(odd->render(), "label = [1]\n");
}

TEST(LabelOperations, DrawIntoALabelWrittenInline) {
  Result<toml::Document> doc = document("label = { done = false }\n");
  ASSERT_TRUE(doc.ok());
  Result<std::string> drawn =
      label_draw(*doc, "s.toml", kDetect, std::string("[[object]]\nclass = \"dent\"\n") + kBox);
  ASSERT_TRUE(drawn.ok()) << drawn.error().text();
  EXPECT_EQ(*drawn, "1 object");
  Result<toml::Value> back = toml::parse_value(doc->render());
  ASSERT_TRUE(back.ok()) << doc->render();
  const toml::Value* label = back->as_table().find("label");
  ASSERT_NE(label, nullptr);
  ASSERT_NE(label->as_table().find("object"), nullptr) << doc->render();
  EXPECT_EQ(label->as_table().find("object")->as_array().size(), 1u);
  EXPECT_TRUE(label->as_table().find("done")->as_boolean());
}

}  // namespace
}  // namespace velmor::gym
