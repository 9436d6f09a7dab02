// The options of `velmor camera tune`: each value rule, the checks after the words are read, and
// the order in which they refuse.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/tune/tune_options.hpp"

namespace velmor::cli {
namespace {

using Words = std::vector<std::string>;

// Cuts at whitespace and knows no quotes, so a table line cannot hold a value with a space in it.
// An empty line gives no words.
Words split(const std::string& line) {
  std::istringstream in(line);
  Words words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The first word is already the camera: `velmor camera tune` itself is not part of a line in the
// tables below.
Result<TuneArgs> parse(const std::string& line) {
  return parse_tune_options(split(line));
}

// Each line must be accepted, and its check looks only at the fields that the case is about.
// Several cases also pin a default, most often the number of frames, which depends on the goal.
TEST(TuneOptions, ValuesAsRead) {
  struct Case {
    std::string line;
    std::function<void(const TuneArgs&)> check;
  };
  // A target is read either as a share or as a percentage: 0.3 stays 0.3, while 5, 50 and 95
  // become 0.05, 0.5 and 0.95. Mains become the period of the light in microseconds, which
  // flickers twice a cycle: 1e6 / (2 * 50) is 10,000. Some values out of range are pulled in
  // instead of refused: a timeout of -5 becomes 0, and a clip of 2 or -1 becomes 1 or 0. A timeout
  // of 1.9 loses its fraction.
  const std::vector<Case> cases = {
      {"cam --goal exposure --target 50", [](const TuneArgs& a) { EXPECT_EQ(a.target, 0.5); }},
      {"cam --goal exposure --target 5", [](const TuneArgs& a) { EXPECT_EQ(a.target, 0.05); }},
      {"cam --goal exposure --target 95", [](const TuneArgs& a) { EXPECT_EQ(a.target, 0.95); }},
      {"cam --goal exposure --target highest --target 0.3",
       [](const TuneArgs& a) {
         // A later number does not undo an earlier `highest`: the flag and the number are separate
         // fields, and both are kept.
         EXPECT_TRUE(a.highest);
         EXPECT_EQ(a.target, 0.3);
       }},
      {"cam --goal exposure --mains 50.0",
       [](const TuneArgs& a) { EXPECT_EQ(a.flicker_period, 10000.0); }},
      {"cam --goal exposure --mains 60",
       [](const TuneArgs& a) { EXPECT_DOUBLE_EQ(*a.flicker_period, 1e6 / 120); }},
      {"cam --goal exposure --timeout-ms -5",
       [](const TuneArgs& a) { EXPECT_EQ(a.timeout.count(), 0); }},
      {"cam --goal exposure --timeout-ms 1.9",
       [](const TuneArgs& a) { EXPECT_EQ(a.timeout.count(), 1); }},
      {"cam --goal exposure --clip 2", [](const TuneArgs& a) { EXPECT_EQ(a.clip, 1); }},
      {"cam --goal exposure --clip -1", [](const TuneArgs& a) { EXPECT_EQ(a.clip, 0); }},
      {"cam --goal exposure --frames 1e1", [](const TuneArgs& a) { EXPECT_EQ(a.frames, 10u); }},
      {"cam --goal exposure --max-exposure 1e3 --json",
       [](const TuneArgs& a) {
         // 1e3 is accepted as a number like any other. The frames were not given, so the exposure
         // goal's default of 1 shows, and the gain counts as standard because no --gain-feature
         // was named.
         EXPECT_EQ(a.max_exposure, 1000.0);
         EXPECT_TRUE(a.json);
         EXPECT_EQ(a.frames, 1u);
         EXPECT_TRUE(a.gain_is_standard);
       }},
      {"-x --goal exposure --gain-feature Gain[GainSelector=All]",
       [](const TuneArgs& a) {
         // The first word is taken as the camera's name even when it starts with a dash.
         EXPECT_EQ(a.camera, "-x");
         EXPECT_FALSE(a.gain_is_standard);
       }},
      {"cam --goal repeatability --score w.value --in p",
       [](const TuneArgs& a) {
         // Repeatability is no goal value of its own: it is the score goal with a flag set, and
         // with 5 frames by default, since a spread needs several pictures.
         EXPECT_EQ(a.goal, TuneGoal::Score);
         EXPECT_TRUE(a.repeatability);
         EXPECT_EQ(a.frames, 5u);
       }},
      {"cam --goal read-rate --in p",
       [](const TuneArgs& a) {
         // Read-rate is accepted without --score; the word is kept in `preset`.
         EXPECT_EQ(a.preset, "read-rate");
         EXPECT_EQ(a.frames, 5u);
       }},
      {"cam --goal link --max-gain 3",
       [](const TuneArgs& a) {
         // A gain limit is accepted with the link goal, although an exposure limit is refused
         // there.
         EXPECT_EQ(a.goal, TuneGoal::Link);
         EXPECT_EQ(a.frames, 10u);
       }},
      {"cam --goal white-balance",
       [](const TuneArgs& a) { EXPECT_EQ(a.goal, TuneGoal::WhiteBalance); }},
      {"cam --goal separation --score m.score --in p --reset",
       [](const TuneArgs& a) {
         // --reset is accepted here and refused for the exposure goal in the table of refusals.
         // Three frames is this goal's default.
         EXPECT_EQ(a.goal, TuneGoal::Separation);
         EXPECT_EQ(a.frames, 3u);
       }},
      {"cam --goal exposure --keep p --node n",
       [](const TuneArgs& a) {
         // --keep takes a pipeline after it, and --node is only accepted beside such a pipeline. A
         // bare --keep is legal for the link goal and leaves the text empty but set, as the
         // `--goal link --keep` case shows.
         EXPECT_EQ(a.keep, "p");
         EXPECT_EQ(a.node, "n");
       }},
      {"cam --goal link --keep", [](const TuneArgs& a) { EXPECT_EQ(a.keep, ""); }},
      {"cam --score e.strength --keep p",
       [](const TuneArgs& a) { EXPECT_EQ(a.goal, TuneGoal::Score); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Result<TuneArgs> args = parse(c.line);
    // Leaves the whole test at the first refused line, because the check below reads the value and
    // there would be none.
    ASSERT_TRUE(args.ok()) << args.error().text();
    c.check(*args);
  }
}

// Every line in the table must be refused as a usage error. Where a line breaks two rules, the
// expected message fixes which check comes first, so moving a check in the parser can fail a case
// here even though the line is still refused.
TEST(TuneOptions, Refusals) {
  struct Case {
    std::string line;
    // Compared with the beginning of the error only, so a case may give just enough of the message
    // to tell it from the others.
    std::string message;
  };
  // Several cases sit on the edge of a range: 0 and 51 frames lie just outside 1 to 50, and a
  // target of 1 is neither a share nor a percentage. Frames must be whole in value, not in
  // spelling: 2.5 is refused here while 1e1 is accepted above. `--goal focus --score e.s` has two
  // faults and must name the clash with --score, not the unknown goal. `--goal separation` alone
  // lacks both a score and an inspection, and the missing score is reported.
  const std::vector<Case> cases = {
      {"--goal exposure",
       "camera tune needs <name|ip> and a --goal. For example: velmor camera tune overhead --goal "
       "exposure --target 0.5"},
      {"a b --goal exposure", "unexpected argument 'b'"},
      {"cam --goal exposure --target 1", "--target is the region's brightness as a share"},
      {"cam --goal exposure --target 0.04", "--target is the region's brightness"},
      {"cam --goal exposure --target 96", "--target is the region's brightness"},
      {"cam --goal exposure --target abc", "--target takes a number, not `abc`"},
      {"cam --goal exposure --target", "--target needs a brightness, or highest"},
      {"cam --goal exposure --target inf", "--target takes a number, not `inf`"},
      {"cam --goal exposure --mains 55",
       "--mains is the supply frequency the lights run on: 50 or 60"},
      {"cam --goal exposure --frames 0",
       "--frames is how many pictures each trial scores, 1 to 50"},
      {"cam --goal exposure --frames 51", "--frames is how many"},
      {"cam --goal exposure --frames 2.5", "--frames is how many"},
      {"cam --goal exposure --frames", "--frames needs a number"},
      {"cam --goal exposure --max-gain x", "--max-gain takes a number, not `x`"},
      {"cam --goal exposure --wide", "camera tune does not take `--wide`"},
      {"cam", "camera tune needs --goal exposure, --goal low-noise or --score <expression>"},
      {"cam --goal", "camera tune needs --goal exposure, --goal low-noise or --score"},
      {"cam --goal exposure --score e.s --in p",
       "--score is a goal of its own; leave out `--goal exposure`"},
      {"cam --goal focus --score e.s --in p",
       "--score is a goal of its own; leave out `--goal focus`"},
      {"cam --goal focus",
       "`--goal focus` is not a goal. The goals are exposure, low-noise, edge, "
       "match, read-rate, repeatability, separation, link, frame-rate, "
       "white-balance and --score <expression>."},
      {"cam --goal edge --score e.s --in p",
       "--goal edge picks its own score from the inspection; give it or --score, not both"},
      {"cam --goal repeatability --score w.v --in p --frames 1",
       "--goal repeatability measures the spread over several pictures"},
      {"cam --goal separation --score m.s --in p", "--goal separation measures one part a run"},
      {"cam --goal score", "--goal score needs --score <expression>"},
      {"cam --goal separation", "--goal separation needs --score <expression>"},
      {"cam --goal repeatability", "--goal repeatability needs --score <expression>"},
      {"cam --goal frame-rate", "--goal frame-rate needs --crop x,y,w,h"},
      {"cam --goal link --target highest",
       "--target, --max-exposure and --mains are about the exposure, and this goal does not "
       "change it"},
      {"cam --goal white-balance --mains 50", "--target, --max-exposure and --mains are about"},
      {"cam --goal link --crop 0,0,4,4", "--crop is not a link setting"},
      {"cam --goal exposure --fps 30", "--fps is the rate --goal frame-rate reaches"},
      {"cam --goal frame-rate --crop 0,0,4,4 --fps 0", "--fps is the frames a second to reach"},
      {"cam --goal exposure --reset", "--part and --reset are for --goal separation"},
      {"cam --goal exposure --part ok",
       "--part is the kind of part under the camera: good or bad, "
       "not `ok`"},
      {"cam --score e.s --in p --target 0.5", "--target is the brightness the exposure goals aim"},
      {"cam --score e.s", "--score reads the inspection: name it with --in <pipeline>"},
      {"cam --goal exposure --in p", "--in names the inspection --score reads"},
      {"cam --goal low-noise", "--goal low-noise needs --max-exposure <microseconds>"},
      {"cam --goal exposure --node n", "--node names where --keep writes; give --keep <pipeline>"},
      {"cam --goal link --keep p",
       "--goal link keeps on this machine, not in an inspection: packet size and delay depend on "
       "this machine's network card, so they go in cameras.toml beside the camera. Give --keep "
       "without `p`."},
      {"cam --goal link --keep --node n",
       "--node names a node in an inspection, and --goal link keeps on this machine"},
      {"cam --goal exposure --keep --node n",
       "--keep needs <pipeline>: the inspection the answer is written into"},
      {"cam --goal exposure --crop 1,2,3", "`--crop` takes four numbers"},
      {"cam --goal exposure --crop", "--crop needs x,y,width,height"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Result<TuneArgs> args = parse(c.line);
    ASSERT_FALSE(args.ok());
    EXPECT_EQ(args.error().kind(), ErrorKind::Usage);
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the error begins with the message.
    EXPECT_EQ(args.error().text().rfind(c.message, 0), 0u) << args.error().text();
    // A usage error carries more text after a blank line; only the presence of that break is
    // checked.
    EXPECT_NE(args.error().text().find("\n\n"), std::string::npos);
  }
  // A crop with no width is refused as the crop text's own plain failure.
  const Result<TuneArgs> empty = parse("cam --goal exposure --crop 0,0,0,4");
  ASSERT_FALSE(empty.ok());
  // Four numbers were given, so the option itself is well formed and the failure is not a usage
  // error. With three numbers, as in the table, it would be. The text is compared whole, so
  // nothing may follow it.
  EXPECT_EQ(empty.error().kind(), ErrorKind::Other);
  EXPECT_EQ(empty.error().text(), "a crop with no width or height is not a crop");
}

}  // namespace
}  // namespace velmor::cli
