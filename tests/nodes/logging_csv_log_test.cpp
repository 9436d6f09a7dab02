/*
 * Runs the CSV logging node against a real temporary folder and compares the files it leaves, byte
 * for byte, with expected text. The fixture binds a node to a run context, and a test changes the
 * frame number, clock or preview flag in that shared state between runs to steer the next row. A
 * run answers two values: whether a row was written, or why not, and the file it went to. The
 * order of runs matters, because the columns and days written earlier decide which file the next
 * row joins. The helpers for cell text, quoting and file names are also tested on their own,
 * without a node.
 */
#include "nodes/logging/csv_log_node.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "log_test_support.hpp"
#include "node_test_support.hpp"
#include "nodes/logging/result_log_files.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

namespace fs = std::filesystem;

// A csv_log in a fresh folder, bound to a run on frame 1 of 2026-10-27.
struct CsvFixture {
  // Members are initialised in the order they are declared, so `temp` has to stand before
  // `folder`, which is built from it. It is also destroyed last, after the node.
  velmor::test::TempFolder temp{"csv"};
  const fs::path folder = temp / "inspection";  // not there until the node writes into it
  // The node looks at this state on each run, so changing `context.state` takes effect on the next
  // row without binding again.
  NodeContext context = NodeContext::create();
  CsvLogNode node;

  explicit CsvFixture(std::string settings = "") {
    context.state->frame_index = 1;
    context.state->clock = kOct27;
    EXPECT_TRUE(node.bind(context).ok());
    configure(std::move(settings));
  }
  // A void function of its own because ASSERT_TRUE returns from the function it stands in, which a
  // constructor does not allow. The path is a single-quoted TOML string, so backslashes in a
  // folder name are kept as they are. `settings` follows on new lines and must not set `path`
  // again.
  void configure(std::string settings) {
    const std::string text =
        "path = '" + (folder / "logs" / "{date}.csv").string() + "'\n" + settings;
    ASSERT_TRUE(node.configure(params(text)).ok());
  }
  // Runs one part through the node. The default verdict is an absent value, which stands for no
  // verdict connected. A failed run is recorded as a test failure here, so a test that expects one
  // calls `node.run` itself.
  NodeAnswer run(std::vector<std::pair<std::string, Value>> values, Value verdict = Value()) {
    Result<NodeAnswer> answer = node.run(logged_part(std::move(verdict), std::move(values)));
    EXPECT_TRUE(answer.ok()) << answer.error().text();
    return answer.ok() ? *answer : NodeAnswer{};
  }
  fs::path day_file(std::string_view name = "2026-10-27.csv") const {
    return folder / "logs" / name;
  }
};

// An empty message marks settings that are accepted. 3650 is the highest `keep` allowed, and that
// case also shows that `path` may be left out. The value 3.0 is refused although it is whole,
// because `keep` takes only a TOML integer.
TEST(CsvLog, Refusals) {
  const std::pair<std::string, std::string> cases[] = {
      {"keep = 3650", ""},
      {"path = \"  \"",
       "`path` is empty. Write the file's name in the inspection's folder, such as "
       "`logs/{date}.csv`."},
      {"keep = -1", "keep is a number of days from 0 to 3650, or 0 to keep every file; -1 is not"},
      {"keep = 3.0",
       "parsing csv_log params: invalid type: floating point `3.0`, expected i64\nin "
       "`keep`"},
      {"when = \"sometimes\"",
       "parsing csv_log params: unknown variant `sometimes`, expected one of `always`, "
       "`not_pass`, `fail`\nin `when`"},
      {"file = \"x\"",
       "parsing csv_log params: unknown field `file`, expected one of `path`, `when`, `keep`"},
  };
  // A new node for each case, so settings accepted or refused in one cannot influence the next.
  for (const auto& [text, message] : cases) {
    CsvLogNode node;
    Result<NodePorts> ports = node.configure(params(text));
    EXPECT_EQ(ports.ok() ? std::string() : ports.error().text(), message) << text;
  }
}

TEST(CsvLog, CellTexts) {
  const Value image = Image{};
  struct Case {
    Value value;
    std::string text;
  };
  // A whole double loses its decimal point. NaN gives an empty cell, while infinity is written as
  // `inf`. An absent element keeps its place in an array: 1, absent, 2 joined by spaces becomes
  // "1", "", "2", hence the two spaces.
  const Case cases[] = {
      {true, "true"},
      {std::int64_t{-4}, "-4"},
      {Scalar{3.0, {}, false}, "3"},
      {Scalar{0.001, {}, false}, "0.001"},
      {Scalar{std::nan(""), {}, false}, ""},
      {Array{{std::int64_t{1}, std::int64_t{2}}}, "1 2"},
      {Array{{std::int64_t{1}, Value(), std::int64_t{2}}}, "1  2"},
      {PointValue{Point{1.5, INFINITY}, {}}, "1.5 inf"},
      {Fixture{10, 20, 90, false, {}}, "10 20 90"},
      {Verdict::warn, "warn"},
      {RunStatus::skipped, "skipped"},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_cell_text(c.value, "x").value(), c.text);
  // The second argument is the column's name. It serves only the refusal, where it also forms the
  // suggested replacement, `cam.image.count`.
  EXPECT_EQ(csv_cell_text(image, "cam.image").error().text(),
            "`cam.image` is a picture, which is not one value a cell can hold. Log its numbers "
            "instead, such as `cam.image.count`.");
  EXPECT_EQ(csv_cell_text(Array{{std::int64_t{1}, Value(Region{})}}, "r").error().text(),
            "`r` is a region, which is not one value a cell can hold. Log its numbers instead, "
            "such as `r.count`.");
  // A cell is quoted only when its text needs it, here for a comma or a quote, and a quote inside
  // is doubled.
  EXPECT_EQ(csv_quote("max(a, b)"), "\"max(a, b)\"");
  EXPECT_EQ(csv_quote("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csv_quote("plain"), "plain");
}

TEST(CsvLog, RowsHeaderAndQuoting) {
  CsvFixture f;
  // The unit of the width is not written, only 2.5, and the absent reading leaves an empty cell
  // between two commas. Text starting with `=`, `-` or `@` gets a leading apostrophe, since
  // spreadsheets would take it for a formula. The negative numbers -1.5 and -2 stay bare because
  // they are not text.
  NodeAnswer answer = f.run({{"gauge.width", Scalar{2.5, {.length = 1}, true}},
                             {"max(a, b)", absent_none("nothing")},
                             {"label.text", std::string("=SUM(A1)")},
                             {"note.text", std::string("say \"hi\"")},
                             {"gap.value", Scalar{-1.5, {}, false}}});
  EXPECT_EQ(answer[0].value, Value(true));
  EXPECT_EQ(answer[1].value, Value(f.day_file().string()));
  f.context.state->frame_index = 2;
  // The names match the first run although some value types differ. Columns are compared by name,
  // so this row joins the same file under the one header.
  f.run({{"gauge.width", std::int64_t{3}},
         {"max(a, b)", std::int64_t{1}},
         {"label.text", std::string("-3")},
         {"note.text", std::string("@x")},
         {"gap.value", std::int64_t{-2}}});
  EXPECT_EQ(read_file(f.day_file()),
            "frame,time,gauge.width,\"max(a, b)\",label.text,note.text,gap.value\r\n"
            "1,2026-10-27T14:03:09.120Z,2.5,,'=SUM(A1),\"say \"\"hi\"\"\",-1.5\r\n"
            "2,2026-10-27T14:03:09.120Z,3,1,'-3,'@x,-2\r\n");
}

TEST(CsvLog, NoValuesAndTheWhenRule) {
  CsvFixture f("when = \"not_pass\"");
  // Every call to `run` is another row if the rule lets it through. The two passes write nothing,
  // and the two runs after them make the two rows expected below, which hold just frame and time.
  EXPECT_EQ(f.run({}, Verdict::pass)[0].value, Value(false));
  EXPECT_EQ(f.run({}, Verdict::pass)[1].value, na("`when` left this part out"));
  EXPECT_EQ(f.run({}, Verdict::none)[0].value, Value(true));
  EXPECT_EQ(f.run({})[0].value, Value(true));  // no verdict connected
  EXPECT_EQ(read_file(f.day_file()),
            "frame,time\r\n1,2026-10-27T14:03:09.120Z\r\n1,2026-10-27T14:03:09.120Z\r\n");
  // Here a missing verdict is left out, the reverse of `not_pass`, because only an actual fail
  // matches.
  CsvFixture fail("when = \"fail\"");
  EXPECT_EQ(fail.run({})[0].value, Value(false));
  EXPECT_EQ(fail.run({}, Verdict::warn)[0].value, Value(false));
  EXPECT_EQ(fail.run({}, Verdict::fail)[0].value, Value(true));
}

TEST(CsvLog, NoFrameNoClockAndPreview) {
  CsvFixture f;
  // Frame 0 is how the state says that no inspection is running.
  f.context.state->frame_index = 0;
  NodeAnswer answer = f.run({});
  EXPECT_EQ(answer[0].value, na("outside an inspection there is no frame, so no row to write"));
  EXPECT_EQ(answer[1].value, na("no row was written"));
  // The frame is put back first, so the unset clock is the only thing keeping the row from being
  // written.
  f.context.state->frame_index = 1;
  f.context.state->clock.reset();
  EXPECT_EQ(f.run({})[0].value, na("this machine's clock is unset, so the row has no time"));
  f.context.state->clock = kOct27;
  f.context.state->accumulate = false;
  // A preview still works out which file the row would join and answers its path, but creates
  // neither the file nor its folders.
  answer = f.run({{"a.b", std::int64_t{1}}});
  EXPECT_EQ(answer[0].value,
            na("a preview writes nothing: this row would have gone to " + f.day_file().string()));
  EXPECT_EQ(answer[1].value, Value(f.day_file().string()));
  EXPECT_FALSE(fs::exists(f.folder));

  // A node that was never bound has no frame to ask for and answers just as it does on frame 0.
  CsvLogNode unbound;
  ASSERT_TRUE(unbound.configure(params("")).ok());
  EXPECT_EQ(unbound.run(NodeInputs{}).value()[0].value,
            na("outside an inspection there is no frame, so no row to write"));
}

TEST(CsvLog, ValueNoCellCanHoldFailsTheRun) {
  CsvFixture f;
  // Built by hand because the fixture's `run` expects success. The label list carries the same
  // name as the value port, and its entries pair with the array's elements by position.
  NodeInputs inputs;
  inputs.values.push_back(NamedValue{"values", Array{{Value(Image{})}}});
  inputs.lists.push_back(ItemLabels{"values", {"cam.image"}});
  Result<NodeAnswer> answer = f.node.run(inputs);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(),
            "`cam.image` is a picture, which is not one value a cell can hold. Log its numbers "
            "instead, such as `cam.image.count`.");
  // The row is refused before anything touches the disk, so not even the folder appears.
  EXPECT_FALSE(fs::exists(f.folder));
}

TEST(CsvLog, ColumnsChangeDaysChangeAndFilesGoMissing) {
  CsvFixture f;
  f.run({{"a.x", std::int64_t{1}}});
  // One more column no longer fits the day's header, so the row goes to a file numbered 2.
  EXPECT_EQ(f.run({{"a.x", std::int64_t{1}}, {"b.x", std::int64_t{2}}})[1].value,
            Value(f.day_file("2026-10-27.2.csv").string()));
  // Going back to the earlier columns finds the first file again rather than starting a third.
  EXPECT_EQ(f.run({{"a.x", std::int64_t{3}}})[1].value, Value(f.day_file().string()));
  EXPECT_EQ(read_file(f.day_file()),
            "frame,time,a.x\r\n1,2026-10-27T14:03:09.120Z,1\r\n"
            "1,2026-10-27T14:03:09.120Z,3\r\n");
  EXPECT_EQ(read_file(f.day_file("2026-10-27.2.csv")),
            "frame,time,a.x,b.x\r\n1,2026-10-27T14:03:09.120Z,1,2\r\n");

  // The remembered file removed between two rows is started again with its header.
  fs::remove(f.day_file());
  f.run({{"a.x", std::int64_t{4}}});
  EXPECT_EQ(read_file(f.day_file()), "frame,time,a.x\r\n1,2026-10-27T14:03:09.120Z,4\r\n");

  // Midnight: the next row starts the next day's file.
  f.context.state->clock = kOct27 + kDay;
  // Numbering starts over with the date, so the new day gets the plain name.
  EXPECT_EQ(f.run({{"a.x", std::int64_t{5}}})[1].value,
            Value(f.day_file("2026-10-28.csv").string()));
  // The first 16 characters are the 14 of `frame,time,a.x` and the line ending.
  EXPECT_EQ(read_file(f.day_file("2026-10-28.csv")).substr(0, 16), "frame,time,a.x\r\n");
}

TEST(CsvLog, ElevenColumnListsInOneDay) {
  CsvFixture f;
  // Round i has columns v0.x to v(i).x, so ten rounds give ten different lists and fill the plain
  // file and numbers 2 to 10. The values are absent, but their names still count as columns. The
  // eleventh list then finds no file left and is answered with a reason, not a failed run.
  for (int i = 0; i < 10; ++i) {
    std::vector<std::pair<std::string, Value>> values;
    for (int k = 0; k <= i; ++k) values.emplace_back("v" + std::to_string(k) + ".x", Value());
    EXPECT_EQ(f.run(values)[0].value, Value(true)) << i;
  }
  const NodeAnswer answer = f.run({{"other.x", Value()}});
  EXPECT_EQ(answer[0].value,
            na(f.day_file().string() +
               " and nine numbered files after it all hold other columns; move them aside"));
  EXPECT_EQ(answer[1].value, na("no row was written"));
}

TEST(CsvLog, CandidateThatCannotBeReadIsAnAnswer) {
  CsvFixture f;
  fs::create_directories(f.day_file());  // a folder where the file would be
  const NodeAnswer answer = f.run({});
  const Absence& written = std::get<Absence>(answer[0].value.variant());
  EXPECT_EQ(written.reason, AbsentReason::not_applicable);
  // Only the start of the detail is compared, because the rest is the system's own wording.
  EXPECT_EQ(written.detail->rfind("reading " + f.day_file().string() + ": ", 0), 0u);
  EXPECT_EQ(answer[1].value, na("no row was written"));
}

TEST(CsvLog, KeepRemovesOnlyItsOwnOldDays) {
  // With today the 27th, `keep = 1` spares the 26th and removes the 25th, its numbered file
  // included. The other names do not fit the `{date}.csv` pattern: a bad date, a prefix and
  // another extension.
  CsvFixture f("keep = 1");
  for (const char* name : {"2026-10-25.csv", "2026-10-25.3.csv", "2026-10-26.csv", "2026-10-2x.csv",
                           "notes-2026-10-01.csv", "2026-10-01.txt"}) {
    f.temp.write(f.folder / "logs" / name, "x");
  }
  f.run({});
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(f.folder / "logs")) {
    left.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order, so the names are sorted before comparing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"2026-10-01.txt", "2026-10-26.csv", "2026-10-27.csv",
                                            "2026-10-2x.csv", "notes-2026-10-01.csv"}));
  // A second pass on the same date does nothing.
  f.temp.write(f.folder / "logs" / "2026-10-20.csv", "x");
  f.run({});
  EXPECT_TRUE(fs::exists(f.folder / "logs" / "2026-10-20.csv"));
}

TEST(ResultLogFiles, NumberedNamesAndValues) {
  // The number goes before the extension of the last path part, so the dot in `my.logs` is not
  // mistaken for one. A bare `.csv` counts as an extension here, unlike in std::filesystem.
  EXPECT_EQ(numbered_log_path("logs/2026-10-27.csv", 2), "logs/2026-10-27.2.csv");
  EXPECT_EQ(numbered_log_path("logs/2026-10-27.csv", 10), "logs/2026-10-27.10.csv");
  EXPECT_EQ(numbered_log_path("logs/run", 2), "logs/run.2");
  EXPECT_EQ(numbered_log_path("my.logs/run", 3), "my.logs/run.3");
  EXPECT_EQ(numbered_log_path("logs/.csv", 2), "logs/.2.csv");
  EXPECT_EQ(dated_log_path("{date}/x-{date}.csv", "2026-01-02"), "2026-01-02/x-2026-01-02.csv");

  NodeInputs inputs;
  inputs.values.push_back(
      NamedValue{"values", Array{{std::int64_t{1}, absent_none("gone"), std::int64_t{3}}}});
  inputs.lists.push_back(ItemLabels{"values", {"a.x", "b.x", "c.x"}});
  const std::vector<LoggedValue> logged = log_value_of(inputs, "values");
  ASSERT_EQ(logged.size(), 3u);
  // An absent reading keeps its entry and its name, so its column stays in the row.
  EXPECT_FALSE(logged[1].value.has_value());
  EXPECT_EQ(logged[1].name, "b.x");
  EXPECT_TRUE(log_value_of(NodeInputs{}, "values").empty());
}

}  // namespace
}  // namespace velmor::nodes
