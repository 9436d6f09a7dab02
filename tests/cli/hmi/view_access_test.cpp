// A screen's file as the hmi commands reach it: the name reader in front of every path, opening a
// view for editing and the edit guard in front of every write, in place and through the editor's
// working copy.
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "cli/hmi/hmi_files.hpp"
#include "os/build_target.hpp"
#include "screens/screen_values.hpp"
#include "screens_fixture.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using cli::ViewDocument;

// Starts at col 8, the first column free beside `kGoodLight` (col 0, w 8 covers 0 to 7), so the
// two do not overlap. `gap` is the tolerance node of `kScreensPipeline`, so the binding resolves.
constexpr std::string_view kValue = R"toml([[element]]
id = "v"
kind = "value"
at = { col = 8, row = 0, w = 6, h = 2 }
bind = "gap.value"
)toml";

// Each test starts from `main.view.toml` on disk with a light and a value `v`. Edits made through
// `open` and `set` stay in memory until `cli::write_view_document`, so the tests can compare the
// file before and after.
class ViewAccess : public ScreensFixture {
 protected:
  void SetUp() override {
    line_ = inspection();
    main_ = write_screen(line_, "main.view.toml",
                         view_text(std::string(kGoodLight) + "\n" + std::string(kValue)));
  }

  // The view opened for editing; a failure fails the test.
  ViewDocument open(const std::string& name = "main",
                    const std::optional<fs::path>& pipeline = {}) const {
    // Without `pipeline` the inspection folder is opened, which edits the saved view; the path of
    // a draft pipeline opens the view's working copy instead.
    Result<ViewDocument> view =
        cli::open_view_document((pipeline ? *pipeline : line_).string(), name);
    EXPECT_TRUE(view.ok()) << (view.ok() ? "" : view.error().text());
    // The failed expectation above does not stop the test, so an empty document is returned rather
    // than reading a value that is not there.
    return view.ok() ? std::move(*view) : ViewDocument{};
  }
  // Sets `key` of the element `id` to the value the text reads as.
  static void set(ViewDocument& view, const std::string& id, const std::string& key,
                  const std::string& value) {
    // A failed assertion here leaves only this helper; the calling test runs on with the view
    // unchanged.
    Result<std::size_t> element = cli::find_element(view, id);
    ASSERT_TRUE(element.ok());
    Result<cli::KeyPlace> place = cli::table_for_key(view.document, *element, key);
    ASSERT_TRUE(place.ok());
    // Text such as `later.value` ends up as a string, and an inline table as a table. A value that
    // must stay a string though it looks like a number needs its own quotes, as in `"2"`.
    cli::key_table(view.document, *element, *place)
        .set_value(place->last, screens::value_from_text(value));
  }

  fs::path line_;
  fs::path main_;
};

TEST_F(ViewAccess, TheNameReaderRefusesPathsBeforeAnyFile) {
  // Lies one level above `hmi`, just where `../evil` would lead, so the refusal cannot come from
  // the file being absent.
  folder_.write(line_ / "evil.view.toml", view_text(""));
  write_screen(line_, "a/b.view.toml", view_text(""));
  write_screen(line_, "a\\b.view.toml", view_text(""));
  write_screen(line_, "x..y.view.toml", view_text(""));
  const Result<cli::InspectionDir> dir = cli::hmi_inspection_dir(line_.string());
  ASSERT_TRUE(dir.ok());
  // On Windows a backslash separates a path's parts, so no view is called `a\b` there.
  const std::string views = os::built_for_windows() ? "main, x..y" : "a\\b, main, x..y";
  // The names have files behind them, yet each gets the message of a missing view. `x..y` is
  // refused as well, although the list in that same message shows it.
  for (const std::string name : {"../evil", "a/b", "a\\b", "x..y"}) {
    const Result<screens::View> view = cli::read_view_checked(*dir, name);
    ASSERT_FALSE(view.ok()) << name;
    EXPECT_EQ(view.error().text(), "there is no view `" + name + "` in " + line_.string() +
                                       ": hmi/" + name +
                                       ".view.toml does not exist. The views here are: " + views)
        << name;
    EXPECT_FALSE(cli::open_view_document(line_.string(), name).ok()) << name;
  }
  EXPECT_EQ(read(line_ / "evil.view.toml"), view_text(""));

  // Written only after the loop, since one more view would change the exact list expected there.
  // It shows that a plain name with a capital is still read.
  write_screen(line_, "Panel.view.toml", view_text(kValue, "Panel"));
  const Result<screens::View> panel = cli::read_view_checked(*dir, "Panel");
  ASSERT_TRUE(panel.ok()) << panel.error().text();
  EXPECT_EQ(panel->title, "Panel");
  EXPECT_EQ(panel->path, "hmi/Panel.view.toml");
}

TEST_F(ViewAccess, AMissingViewNamesTheViewsThereAre) {
  const Result<cli::InspectionDir> dir = cli::hmi_inspection_dir(line_.string());
  ASSERT_TRUE(dir.ok());
  const Result<screens::View> missing = cli::read_view_checked(*dir, "other");
  ASSERT_FALSE(missing.ok());
  // Only the start is compared, because more text follows the list of views.
  EXPECT_TRUE(missing.error().text().starts_with(
      "there is no view `other` in " + line_.string() +
      ": hmi/other.view.toml does not exist. The views here are: main: "))
      << missing.error().text();

  // `dir` was opened before this removal, and the list still changes to none: the views are looked
  // up at each read.
  fs::remove(main_);
  const Result<screens::View> none = cli::read_view_checked(*dir, "main");
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error().text().starts_with(
      "there is no view `main` in " + line_.string() +
      ": hmi/main.view.toml does not exist. The views here are: none yet (`velmor hmi new`): "))
      << none.error().text();
}

TEST_F(ViewAccess, TheGuardWritesAnEditLeftWithUnfinishedErrorsOnly) {
  ViewDocument view = open();
  // A node that does not exist yet, and a place over the light.
  set(view, "v", "bind", "later.value");
  set(view, "v", "at", "{ col = 4, row = 0, w = 6, h = 2 }");
  // The edit leaves `v` on columns 4 to 9, over the light's 4 to 7, and bound to a node the
  // pipeline lacks. Both count as unfinished work, so the write goes through.
  ASSERT_TRUE(cli::write_view_document(view, std::string("v")).ok());
  EXPECT_EQ(read(main_), view.document.render());
  EXPECT_NE(read(main_).find("bind = \"later.value\""), std::string::npos);
}

TEST_F(ViewAccess, TheGuardRefusesABindingItsKindCannotShow) {
  const std::string before = read(main_);
  ViewDocument view = open();
  set(view, "v", "bind", "cam.image");
  const Status written = cli::write_view_document(view, std::string("v"));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().text(),
            "`v`: a value shows a number, a word, a yes/no, a status or a point, and `cam.image` "
            "is image. Nothing was written.");
  // A refused write leaves the file as it was, while the edit stays in `view`, which is why the
  // same document can be written below.
  EXPECT_EQ(read(main_), before);

  // Without an element id only the reader guards the write.
  EXPECT_TRUE(cli::write_view_document(view, std::nullopt).ok());
  EXPECT_EQ(read(main_), view.document.render());
}

TEST_F(ViewAccess, TheGuardReportsEveryElementOfTheEditedId) {
  write_screen(line_, "twice.view.toml",
               view_text(std::string(kValue) + "\n" + std::string(kValue)));
  const std::string before = read(line_ / "hmi" / "twice.view.toml");
  ViewDocument view = open("twice");
  // `set` finds its element by id, and here two share `v`, so the loop goes through the element
  // tables themselves.
  for (const std::size_t element : view.document.array_entries({"element"})) {
    view.document.set(element, {"bind"}, toml::Item::string("cam.image"));
  }
  const Status written = cli::write_view_document(view, std::string("v"));
  ASSERT_FALSE(written.ok());
  const std::string shows =
      "a value shows a number, a word, a yes/no, a status or a point, and `cam.image` is image";
  // The id stands once in front, then come one finding for each of the two elements and one for
  // the shared id, joined by semicolons.
  EXPECT_EQ(written.error().text(),
            "`v`: " + shows + "; " + shows +
                "; two elements are called `v`, and a gesture could not tell them apart. Nothing "
                "was written.");
  EXPECT_EQ(read(line_ / "hmi" / "twice.view.toml"), before);
}

TEST_F(ViewAccess, AnEditThatBreaksTheFileIsNotWritten) {
  const std::string before = read(main_);
  ViewDocument view = open();
  set(view, "v", "decimals", "\"2\"");
  // No element id is given, so this refusal comes from the reader alone: a file that would not
  // read back as a screen is not written.
  const Status written = cli::write_view_document(view, std::nullopt);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().text(),
            "element `v`: `decimals` is `\"2\"`, and it must be a whole number");
  EXPECT_EQ(read(main_), before);
}

TEST_F(ViewAccess, ThroughTheDraftTheSavedFileStaysAsItIs) {
  // Opening through this file, rather than the folder, is what sends the edits to the view's
  // draft.
  const fs::path draft_pipeline = folder_.write(line_ / ".pipeline.draft.toml", kScreensPipeline);
  const fs::path draft = line_ / "hmi" / ".main.view.draft.toml";
  const std::string saved = read(main_);

  ViewDocument view = open("main", draft_pipeline);
  EXPECT_TRUE(view.inspection.through_draft);
  set(view, "v", "label", "\"Gap\"");
  ASSERT_TRUE(cli::write_view_document(view, std::string("v")).ok());
  EXPECT_EQ(read(main_), saved);
  EXPECT_EQ(read(draft), view.document.render());

  // The draft is what the next edit opens; putting the saved text back removes it.
  ViewDocument again = open("main", draft_pipeline);
  EXPECT_EQ(again.document.render(), read(draft));
  Result<toml::Document> saved_document = toml::parse_document(saved);
  ASSERT_TRUE(saved_document.ok());
  // Only the document is replaced; `again.inspection` still points through the draft, so the write
  // below acts on the draft.
  again.document = std::move(*saved_document);
  ASSERT_TRUE(cli::write_view_document(again, std::string("v")).ok());
  // A draft equal to the saved view is removed rather than kept as a copy.
  EXPECT_FALSE(anything_at(draft));
  EXPECT_EQ(read(main_), saved);
}

}  // namespace
}  // namespace velmor::test
