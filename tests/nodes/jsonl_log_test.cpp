// The JSON lines log: its settings, the exact bytes of a line, when it writes and what it answers,
// and the removal of its own old days' files.
#include "nodes/jsonl_log_node.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "log_test_support.hpp"
#include "node_test_support.hpp"
#include "nodes/logging/result_log_files.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

namespace fs = std::filesystem;

// Leaves the other two members empty and false, so the number alone decides what the line shows.
Value scalar(double v) {
  return Scalar{v, {}, false};
}

// A jsonl_log in a fresh folder, bound to a live run on frame 12 of 2026-10-27.
struct JsonlFixture {
  // Members are destroyed in reverse order, so the node goes first, before the context it was
  // bound to and the folder its log lies in. Keep `node` last.
  velmor::test::TempFolder folder{"jsonl"};
  NodeContext context = NodeContext::create();
  JsonlLogNode node;

  // The frame number and the clock are set before any run, because a node without either writes no
  // line. Binding comes before configuring, as the tests below expect of a live node.
  explicit JsonlFixture(std::string settings = "", std::string_view name = "logs/{date}.jsonl") {
    context.state->frame_index = 12;
    context.state->clock = kOct27;
    EXPECT_TRUE(node.bind(context).ok());
    configure(std::move(settings), name);
  }

  // Kept apart from the constructor because a fatal assertion returns from its function, which C++
  // does not allow in a constructor. The path stands in single quotes, a TOML literal, so
  // backslashes in it are not taken as escapes. Calling it again reconfigures the same node.
  void configure(std::string settings, std::string_view name = "logs/{date}.jsonl") {
    const std::string text = "path = '" + template_path(name) + "'\n" + settings;
    Result<NodePorts> ports = node.configure(params(text));
    ASSERT_TRUE(ports.ok()) << ports.error().text();
  }
  // An old log file at `path`.
  void touch(const fs::path& path) const { folder.write(path, "old\n"); }
  // The path as the settings write it, with '/' after the folder, and a day's file as the node
  // names it from that path.
  std::string template_path(std::string_view name) const {
    return folder.path().string() + "/" + std::string(name);
  }
  // Fits the default file name only. A test that chooses another name has to build its own paths.
  std::string day_path(std::string_view day = "2026-10-27") const {
    return template_path("logs/" + std::string(day) + ".jsonl");
  }
  // Takes milliseconds since the start of 1970 and sets the whole clock, not just the date, so the
  // time written in the line moves with it.
  void set_day(std::int64_t ms) { context.state->clock = ms; }

  // Hands a refusal back to the caller, for tests that expect one; `run` below treats a refusal as
  // a failure.
  Result<NodeAnswer> try_run(std::vector<std::pair<std::string, Value>> values,
                             Value verdict = Value()) {
    return node.run(logged_part(std::move(verdict), std::move(values)));
  }
  // The check is not fatal, because a fatal one cannot be used in a function that returns a value.
  // The result is therefore looked at again before it is read, and a refusal gives an empty answer
  // that matches no expected one.
  NodeAnswer run(std::vector<std::pair<std::string, Value>> values = {}, Value verdict = Value()) {
    Result<NodeAnswer> answer = try_run(std::move(values), std::move(verdict));
    EXPECT_TRUE(answer.ok()) << answer.error().text();
    return answer.ok() ? *answer : NodeAnswer{};
  }
};

// Whole answers are compared, so the order `written`, `file` counts, and so does the reason given
// for an absent value.
NodeAnswer answer(Value written, Value file) {
  return {{"written", std::move(written)}, {"file", std::move(file)}};
}

TEST(JsonlLog, Settings) {
  // An empty message marks settings that must be accepted. Blank paths are refused whether the
  // blanks are spaces, tabs or the wide space U+3000. `keep` takes both ends of 0 to 3650 but no
  // fraction, not even 1.0. Of two unknown keys `alpha` is named, although `zeta` is written
  // first.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"keep = 3650", ""},
      {"when = \"not_pass\"", ""},
      {"when = { fail = {} }", ""},
      {"verdict = \"result.verdict\"\nvalues = [\"gauge.width\"]", ""},  // wiring, not settings
      {"path = \" \\t \"",
       "`path` is empty. Write the file's name in the inspection's folder, such as "
       "`logs/{date}.jsonl`."},
      {"path = \"\\u3000\"",
       "`path` is empty. Write the file's name in the inspection's folder, such as "
       "`logs/{date}.jsonl`."},
      {"keep = 3651",
       "keep is a number of days from 0 to 3650, or 0 to keep every file; 3651 is not"},
      {"keep = -1", "keep is a number of days from 0 to 3650, or 0 to keep every file; -1 is not"},
      {"keep = 1.0",
       "parsing jsonl_log params: invalid type: floating point `1.0`, expected i64\nin `keep`"},
      {"path = 3",
       "parsing jsonl_log params: invalid type: integer `3`, expected a string\nin `path`"},
      {"when = \"Always\"",
       "parsing jsonl_log params: unknown variant `Always`, expected one of `always`, `not_pass`, "
       "`fail`\nin `when`"},
      {"when = {}",
       "parsing jsonl_log params: wanted exactly 1 element, found 0 elements\nin `when`"},
      {"when = 2",
       "parsing jsonl_log params: invalid type: unit variant, expected string only\nin `when`"},
      {"zeta = 1\nalpha = 2",
       "parsing jsonl_log params: unknown field `alpha`, expected one of `path`, `when`, `keep`"},
  };
  for (const auto& [text, message] : cases) {
    JsonlLogNode node;
    Result<NodePorts> ports = node.configure(params(text));
    EXPECT_EQ(ports.ok() ? std::string() : ports.error().text(), message) << text;
    // Refused rows end here, since they have no ports to look at. Each accepted row must give the
    // same ports, whatever its settings.
    if (!ports.ok()) continue;
    ASSERT_EQ(ports->inputs.size(), 2u);
    EXPECT_EQ(ports->inputs[0].name, "verdict");
    EXPECT_FALSE(ports->inputs[0].required);
    EXPECT_EQ(ports->inputs[1].name, "values");
    EXPECT_TRUE(ports->inputs[1].variadic);
    EXPECT_FALSE(ports->inputs[1].required);
    ASSERT_EQ(ports->outputs.size(), 2u);
    EXPECT_EQ(ports->outputs[0].name, "written");
    EXPECT_EQ(ports->outputs[1].name, "file");
  }
  // Settings that are not a table at all are refused as a whole, so the message names no key.
  JsonlLogNode whole;
  EXPECT_EQ(whole.configure(toml::Value::integer(5)).error().text(),
            "parsing jsonl_log params: invalid type: integer `5`, expected struct Params");
}

TEST(JsonlLog, DefaultPathIsOneFileADay) {
  NodeContext context = NodeContext::create();
  // Any number but 0 will do: a frame index of 0 counts as being outside an inspection and would
  // give another answer.
  context.state->frame_index = 1;
  context.state->clock = kOct27;
  context.state->accumulate = false;  // a preview: says where the line goes, writes nothing
  JsonlLogNode node;
  ASSERT_TRUE(node.bind(context).ok());
  ASSERT_TRUE(node.configure(params("")).ok());
  Result<NodeAnswer> got = node.run(NodeInputs{});
  ASSERT_TRUE(got.ok()) << got.error().text();
  // `file` still names the path with the date filled in, although `written` is absent. The default
  // path is relative, so a real write here would land in the folder the tests run from.
  EXPECT_EQ(*got, answer(na("a preview writes nothing: this line would have gone to "
                            "logs/2026-10-27.jsonl"),
                         Value(std::string("logs/2026-10-27.jsonl"))));
}

TEST(JsonlLog, LineBytes) {
  JsonlFixture log;
  EXPECT_EQ(log.run({{"gauge.width", scalar(12.5)},
                     {"result.verdict", Value(Verdict::pass)},
                     {"trust.ok", Value(true)}}),
            answer(Value(true), Value(log.day_path())));
  EXPECT_TRUE(fs::is_directory(log.folder / "logs"));  // the folder was made
  // A later frame on the same day goes into the same file, so the comparison below covers
  // appending as well as the line itself. Five milliseconds turn 09.120 into 09.125.
  log.context.state->frame_index = 13;
  log.set_day(kOct27 + 5);
  // An absent value keeps its key and becomes `null`, and an empty key is written as it stands, so
  // no logged value drops out of a line.
  log.run({{"gauge.width", absent_none("no edge")}, {"", Value(std::int64_t{3})}});
  EXPECT_EQ(read_file(log.day_path()),
            "{\"frame\":12,\"time\":\"2026-10-27T14:03:09.120Z\",\"values\":{\"gauge.width\":12.5,"
            "\"result.verdict\":\"pass\",\"trust.ok\":true}}\n"
            "{\"frame\":13,\"time\":\"2026-10-27T14:03:09.125Z\",\"values\":{\"gauge.width\":null,"
            "\"\":3}}\n");
  log.context.state->frame_index = 14;
  log.set_day(0);  // the very first millisecond of 1970 is a time like any other
  log.run();
  EXPECT_EQ(read_file(log.day_path("1970-01-01")),
            "{\"frame\":14,\"time\":\"1970-01-01T00:00:00.000Z\",\"values\":{}}\n");
}

TEST(JsonlLog, ValueTexts) {
  // Given as the parent of the fixture in the table, to show that a fixture is written as its own
  // x, y and angle and the parent is left out.
  Fixture parent{1, 2, 3, true, {}};
  Record record;
  // The fields are deliberately not in alphabetical order: the text must keep the order of the
  // record.
  record.fields = {{"b", Value(std::int64_t{1})}, {"a", absent_none("x")}};
  struct Case {
    Value value;
    std::string json;
  };
  // Numbers never use an exponent, however large or small: 1.5e20 is written with all its digits
  // and 1.5e-7 as 0.00000015. NaN and infinity become `null`, since JSON has no form for them, and
  // -0 loses its sign. 9007199254740993 is 2^53 + 1, which a detour through a double would turn
  // into ...992.
  const Case cases[] = {
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(std::int64_t{-4}), "-4"},
      // integers are written exactly, also beyond what a double holds exactly
      {Value(std::int64_t{9007199254740993}), "9007199254740993"},
      {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {scalar(2.0), "2"},
      {scalar(-0.0), "0"},
      {scalar(0.1), "0.1"},
      {scalar(-12.25), "-12.25"},
      {scalar(999999999999999.0), "999999999999999"},
      {scalar(1e15), "1000000000000000"},
      {scalar(1.5e20), "150000000000000000000"},
      {scalar(1.5e-7), "0.00000015"},
      {scalar(std::nan("")), "null"},
      {scalar(-INFINITY), "null"},
      {Value(std::string("plain é")), "\"plain é\""},
      // DEL is escaped like the other control characters; ill-formed UTF-8 becomes U+FFFD
      {Value(std::string("a\x7f\xff"
                         "b")),
       "\"a\\u007f\xEF\xBF\xBD"
       "b\""},
      {Value(std::string("q\"b\\t\tn\nr\r\x1b\x1f\x01")),
       "\"q\\\"b\\\\t\\tn\\nr\\r\\u001b\\u001f\\u0001\""},
      {Value(PointValue{{1.0, 2.5}, {}}), "{\"x\":1,\"y\":2.5}"},
      {Value(Fixture{60.3, 150.6, 25.0, false, Boxed<Fixture>(parent)}),
       "{\"x\":60.3,\"y\":150.6,\"angle\":25}"},
      {Value(Verdict::warn), "\"warn\""},
      {Value(Verdict::none), "\"none\""},
      {Value(RunStatus::skipped), "\"skipped\""},
      {Value(DomainStatus{"Grade", "B"}), "\"B\""},
      {Value(Array{{Value(std::int64_t{1}), absent_none("x"), Value(Array{})}}), "[1,null,[]]"},
      {Value(record), "{\"b\":1,\"a\":null}"},
      {absent_none("nothing measured"), "null"},
  };
  for (const Case& c : cases) {
    Array items;
    // The function under test takes a list of items with a list of keys, so each value is wrapped
    // as a list of one under the key `k`.
    items.items = {c.value};
    const std::vector<std::string> keys = {"k"};
    Result<std::string> object = jsonl_values_object(Value(items), keys);
    ASSERT_TRUE(object.ok()) << c.json;
    EXPECT_EQ(*object, "{\"k\":" + c.json + "}");
  }
  // A key is a JSON string like any other.
  Array one;
  one.items = {Value(true)};
  const std::vector<std::string> odd = {"a\"b\tc\x1b"};
  EXPECT_EQ(*jsonl_values_object(Value(one), odd), "{\"a\\\"b\\tc\\u001b\":true}");
  // Every item is an entry of its own, also when keys repeat or an item has no text.
  Array three;
  three.items = {Value(true), Value(false), Value(std::int64_t{1})};
  // Two keys for three items: the repeated key is written twice rather than merged, and the item
  // left without a key gets an empty one.
  const std::vector<std::string> same = {"k", "k"};
  EXPECT_EQ(*jsonl_values_object(Value(three), same), "{\"k\":true,\"k\":false,\"\":1}");
  // Anything but a list is no items.
  EXPECT_EQ(*jsonl_values_object(Value(std::int64_t{1}), {}), "{}");
}

TEST(JsonlLog, ValuesALineCannotHold) {
  Region region;
  // The region holds a real shape, so it is refused for its kind and not for being empty.
  region.shapes.push_back({ShapeOp::Add, Rect{{5, 5}, 4, 4, 0}});
  const std::string picture =
      "`cam.image` is a picture, which a log line cannot hold. Log what was measured on it "
      "instead.";
  const std::pair<Value, std::string> cases[] = {
      {Value(Image{}), picture},
      // inside a list the key named is still the item's
      {Value(Array{{Value(std::int64_t{1}), Value(Image{})}}), picture},
      {Value(region),
       "`cam.image` is a region, which a log line cannot hold. Log its numbers instead."},
      {Value(Transform{}),
       "`cam.image` is a transform, which a log line cannot hold. Log its numbers instead."},
      {Value(LabelMap{}),
       "`cam.image` is a label_map, which a log line cannot hold. Log its numbers instead."},
  };
  for (const auto& [value, message] : cases) {
    JsonlFixture log;
    // The value before the picture could be logged. One item that cannot be held refuses the whole
    // line, and the message names that item's key.
    Result<NodeAnswer> got = log.try_run({{"gauge.width", scalar(1)}, {"cam.image", value}});
    ASSERT_FALSE(got.ok()) << message;
    EXPECT_EQ(got.error().text(), message);
    // The values must be turned into text before the folder is made; otherwise a refused part
    // would leave an empty folder behind.
    EXPECT_FALSE(fs::exists(log.folder / "logs"));  // nothing written, no folder made
  }
}

TEST(JsonlLog, WhichPartsAreLogged) {
  struct Case {
    std::string when;
    Value verdict;
    bool logged;
  };
  // `not_pass` leaves out a pass and nothing else, so a missing verdict is logged. `fail` takes
  // only the verdict `fail`, so a missing verdict or a plain `true` is not.
  const Case cases[] = {
      {"always", Value(Verdict::pass), true},
      {"always", Value(), true},
      {"not_pass", Value(Verdict::pass), false},
      {"not_pass", Value(Verdict::warn), true},
      {"not_pass", Value(Verdict::none), true},
      {"not_pass", Value(), true},
      {"fail", Value(Verdict::warn), false},
      {"fail", Value(Verdict::fail), true},
      {"fail", Value(), false},
      {"fail", Value(true), false},
  };
  for (const Case& c : cases) {
    // A fresh folder for each row, so a file left by one row cannot pass for the output of the
    // next.
    JsonlFixture log("when = \"" + c.when + "\"");
    const NodeAnswer got = log.run({{"a", scalar(1)}}, c.verdict);
    if (c.logged) {
      EXPECT_EQ(got, answer(Value(true), Value(log.day_path()))) << c.when;
      EXPECT_TRUE(fs::exists(log.day_path()));
    } else {
      // Here `written` is a real `false`, because leaving the part out is what the settings ask
      // for. It is absent when a line was due but could not be written.
      EXPECT_EQ(got, answer(Value(false), na("`when` left this part out"))) << c.when;
      EXPECT_FALSE(fs::exists(log.folder / "logs")) << c.when;
    }
  }
}

TEST(JsonlLog, AnswersWhenNothingIsWritten) {
  const NodeAnswer no_frame =
      answer(na("outside an inspection there is no frame, so no line to write"),
             na("no line was written"));
  {
    // A node that was never bound can still be configured and run; it answers as if no frame were
    // there.
    JsonlLogNode unbound;
    ASSERT_TRUE(unbound.configure(params("")).ok());
    EXPECT_EQ(*unbound.run(NodeInputs{}), no_frame);
  }
  {
    JsonlFixture log;
    log.context.state->frame_index = 0;
    EXPECT_EQ(log.run(), no_frame);
    // The frame has to count as live again first, or the answer would still be the one about the
    // missing frame and the clock would not be reached.
    log.context.state->frame_index = 1;
    log.context.state->clock.reset();
    EXPECT_EQ(log.run(), answer(na("this machine's clock is unset, so the line has no time"),
                                na("no line was written")));
    EXPECT_TRUE(fs::is_empty(log.folder.path()));
  }
  {  // a preview writes and removes nothing, and still refuses what a line cannot hold
    JsonlFixture log("keep = 1");
    // With `keep = 1` a real run on the 27th would delete this file, so finding it afterwards
    // shows that the preview cleaned nothing up.
    log.touch(log.day_path("2026-10-01"));
    log.context.state->accumulate = false;
    EXPECT_EQ(log.run({{"a", scalar(1)}}),
              answer(na("a preview writes nothing: this line would have gone to " + log.day_path()),
                     Value(log.day_path())));
    EXPECT_FALSE(fs::exists(log.day_path()));
    EXPECT_TRUE(fs::exists(log.day_path("2026-10-01")));
    EXPECT_FALSE(log.try_run({{"cam.image", Value(Image{})}}).ok());
  }
}

TEST(JsonlLog, AFileThatCannotBeWritten) {
  {  // the folder's place is taken by a file
    JsonlFixture log;
    // A plain file named `logs` makes it impossible to create a folder of that name.
    log.folder.write("logs", "in the way");
    const NodeAnswer got = log.run({{"a", scalar(1)}});
    ASSERT_EQ(got.size(), 2u);
    const Absence* why = std::get_if<Absence>(&got[0].value.variant());
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(why->reason, AbsentReason::not_applicable);
    // `rfind` with position 0 tests for a prefix. What follows the colon is the system's own
    // wording, so it is not compared.
    EXPECT_EQ(why->detail.value_or("").rfind("creating the folder for " + log.day_path() + ": ", 0),
              0u)
        << why->detail.value_or("");
    // The path is answered even though the write failed, so the reader can see which file was
    // meant.
    EXPECT_EQ(got[1].value, Value(log.day_path()));
  }
  {  // the day's file is a folder: nothing appended, and no clean-up after the failure
    JsonlFixture log("keep = 1");
    log.touch(log.day_path("2026-10-01"));
    // A folder cannot be opened for appending, so the write itself fails while the parent folder
    // is fine.
    fs::create_directories(log.day_path());
    const NodeAnswer got = log.run({{"a", scalar(1)}});
    EXPECT_EQ(got,
              answer(na("writing " + log.day_path() + ": Is a directory"), Value(log.day_path())));
    EXPECT_TRUE(fs::exists(log.day_path("2026-10-01")));
  }
}

TEST(JsonlLog, ASettingsRefusalKeepsTheSettingsBefore) {
  JsonlFixture log;
  // The new path is valid and only `keep` is out of range. The refusal must therefore come before
  // any of the new settings is stored; a path stored early would send the next line to `other`.
  EXPECT_FALSE(log.node
                   .configure(params("path = '" + log.template_path("other/{date}.jsonl") +
                                     "'\nkeep = 4000"))
                   .ok());
  EXPECT_EQ(log.run(), answer(Value(true), Value(log.day_path())));
  EXPECT_FALSE(fs::exists(log.folder / "other"));
}

TEST(JsonlLog, RemovesOnlyItsOwnOldFiles) {
  JsonlFixture log("keep = 1", "logs/run-{date}.jsonl");
  const fs::path logs = log.folder / "logs";
  // With one day kept on 27 October, the 26th stays and everything from the 25th back goes, across
  // months and years.
  const std::vector<std::string> removed = {"run-2026-10-25.jsonl", "run-2026-01-01.jsonl",
                                            "run-1999-12-31.jsonl"};
  // A name must be the prefix, a full date and the ending, with nothing more. `20261020xx` and
  // `2026-1O-20` have the ten characters of a date but not its form, so length alone is not
  // enough.
  const std::vector<std::string> kept = {
      "run-2026-10-26.jsonl",    // within the day kept
      "run-2026-10-28.jsonl",    // a later date
      "run-2026-10-20.2.jsonl",  // a numbered name is another log's
      "run-2026-10-20.jsonl.bak", "run-2026-10-20.csv",
      "2026-10-20.jsonl",  // no prefix
      "xrun-2026-10-20.jsonl",
      "run-2026-1O-20.jsonl",  // a letter O
      "run-2026-10-2.jsonl",      "run-20261020xx.jsonl", "notes.txt",
  };
  for (const std::string& name : removed) log.touch(logs / name);
  for (const std::string& name : kept) log.touch(logs / name);
  fs::create_directories(logs / "run-2026-10-01.jsonl.d");
  // `std::filesystem::remove` also deletes an empty folder, so the node has to look at what kind
  // of entry it found, not just at the name.
  fs::create_directories(logs / "run-2026-10-02.jsonl");         // an empty folder named like a log
  const fs::path outside = log.folder / "run-2026-10-01.jsonl";  // another folder
  log.touch(outside);

  // The old files had to be in place before this run, because the clean-up belongs to the first
  // line of a day.
  log.run({{"a", scalar(1)}});
  for (const std::string& name : removed) EXPECT_FALSE(fs::exists(logs / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(logs / name)) << name;
  // The line of the same run went into today's file, which the clean-up must leave alone.
  EXPECT_TRUE(fs::exists(logs / "run-2026-10-27.jsonl"));
  EXPECT_TRUE(fs::exists(logs / "run-2026-10-01.jsonl.d"));
  EXPECT_TRUE(fs::is_directory(logs / "run-2026-10-02.jsonl"));
  EXPECT_TRUE(fs::exists(outside));
}

TEST(JsonlLog, CleansUpOncePerDay) {
  JsonlFixture log("keep = 1");
  log.touch(log.day_path("2026-10-25"));
  // The first line of the day triggers the clean-up, and two days back is already too old for
  // `keep = 1`.
  log.run();
  EXPECT_FALSE(fs::exists(log.day_path("2026-10-25")));
  // Later parts of the same day do not look again, nor after a reconfigure.
  log.touch(log.day_path("2026-10-24"));
  // One hour later, 15:03 on the same date, so no new day has begun.
  log.set_day(kOct27 + 3'600'000);
  log.run();
  // Reconfiguring must not forget that today's clean-up is done; the file of the 24th is still
  // there after the next run.
  log.configure("keep = 1");
  log.run();
  EXPECT_TRUE(fs::exists(log.day_path("2026-10-24")));
  // The first part of the next day removes the file of two days before.
  log.set_day(kOct27 + kDay);
  // On the 28th the oldest day kept is the 27th. The file of the 24th, passed over all of
  // yesterday, goes now.
  log.run();
  EXPECT_FALSE(fs::exists(log.day_path("2026-10-24")));
  EXPECT_FALSE(fs::exists(log.day_path("2026-10-26")));
  EXPECT_TRUE(fs::exists(log.day_path("2026-10-27")));
  EXPECT_TRUE(fs::exists(log.day_path("2026-10-28")));
}

TEST(JsonlLog, RemovesNothingWithoutADatedName) {
  struct Case {
    std::string settings;
    std::string name;
    std::string written;  // relative to the folder
  };
  const Case cases[] = {
      {"keep = 0", "logs/{date}.jsonl", "logs/2026-10-27.jsonl"},
      {"keep = 1", "logs/results.jsonl", "logs/results.jsonl"},
      // a date in the folder part: one folder a day, and nothing for `keep` to match
      {"keep = 1", "logs/{date}/results.jsonl", "logs/2026-10-27/results.jsonl"},
  };
  for (const Case& c : cases) {
    JsonlFixture log(c.settings, c.name);
    // Both files are far older than one day and stand where a too eager clean-up would look: one
    // dated by its name, the other by its folder.
    log.touch(log.day_path("2026-10-01"));
    log.touch(log.folder / "logs" / "2026-10-01" / "results.jsonl");
    // Two runs with the same frame and clock give two equal lines. The log appends each time and
    // does not drop repeats.
    log.run();
    log.run();
    const std::string line = "{\"frame\":12,\"time\":\"2026-10-27T14:03:09.120Z\",\"values\":{}}\n";
    EXPECT_EQ(read_file(log.folder / c.written), line + line) << c.name;
    EXPECT_TRUE(fs::exists(log.day_path("2026-10-01"))) << c.name;
    EXPECT_TRUE(fs::exists(log.folder / "logs" / "2026-10-01" / "results.jsonl")) << c.name;
  }
}

}  // namespace
}  // namespace velmor::nodes
