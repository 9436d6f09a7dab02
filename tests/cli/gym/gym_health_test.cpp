// `velmor gym health`: the report of a project's captures by state and class, its settings
// problems, the JSON form and the exit code a script tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/gym/gym_project_files.hpp"
#include "cli/run_program.hpp"

namespace velmor::test {
namespace {

constexpr const char* kNoRegion =
    "gym.toml names no region, so nothing can be cut for the network: add a [region], or make "
    "the project with `--region x,y,width,height`";

struct Health {
  ProgramOutput text;
  ProgramOutput json;
};

Health health(const GymProjectFiles& files) {
  return {run_program({"gym", "health", files.gym()}),
          run_program({"gym", "health", "--json", files.gym()})};
}

TEST(GymHealth, EmptyProjectsReportZeroesAndPass) {
  GymProjectFiles files("gym-health-empty");
  files.toml(gym_toml_text("classify", {"good", "bad"}));
  const Health classify = health(files);
  EXPECT_EQ(classify.text.exit_code, 0) << classify.text.err;
  EXPECT_EQ(
      classify.text.out,
      "parts\tclassify\t64x48\t0 capture(s): 0 labelled, 0 unanswered\n  good\t0\n  bad\t0\n");
  EXPECT_EQ(classify.json.exit_code, 0);
  EXPECT_EQ(classify.json.err, "");
  EXPECT_EQ(classify.json.out,
            "{\"captures\":0,\"classes\":[{\"count\":0,\"name\":\"good\",\"target\":null},{"
            "\"count\":0,\"name\":\"bad\",\"target\":null}],\"each\":[],\"input\":{\"height\":48,"
            "\"width\":64},\"labelled\":0,\"left_out\":[],\"name\":\"parts\",\"nothing_here\":"
            "null,\"objects_per_capture\":null,\"problems\":[],\"started\":0,\"task\":"
            "\"classify\",\"unanswered\":0}\n");

  files.toml(gym_toml_text("segment", {"dent"}));
  const Health segment = health(files);
  EXPECT_EQ(segment.text.exit_code, 0);
  EXPECT_EQ(segment.text.out,
            "parts\tsegment\t64x48\t0 capture(s): 0 labelled, 0 unanswered\n  dent\t0\n"
            "  (nothing here)\t0\n");
  EXPECT_NE(segment.json.out.find("\"nothing_here\":0,\"objects_per_capture\":null,"),
            std::string::npos);

  files.toml(gym_toml_text("detect", {"dent"}));
  EXPECT_NE(health(files).json.out.find("\"nothing_here\":0,\"objects_per_capture\":{},"),
            std::string::npos);
}

TEST(GymHealth, ProblemsAndLeftOutCapturesExitThree) {
  GymProjectFiles files("gym-health-problems");
  files.toml(gym_toml_text("classify", {"good", "bad"}, 0, 0, 0, 0));
  const Health no_region = health(files);
  EXPECT_EQ(no_region.text.exit_code, 3);
  EXPECT_EQ(no_region.text.err, "");
  EXPECT_EQ(no_region.text.out,
            "parts\tclassify\tno input size\t0 capture(s): 0 labelled, 0 unanswered\n  good\t0\n"
            "  bad\t0\nproblem: " +
                std::string(kNoRegion) + "\n");
  EXPECT_EQ(no_region.json.exit_code, 3);
  EXPECT_NE(no_region.json.out.find("\"input\":null,"), std::string::npos);
  EXPECT_NE(no_region.json.out.find("\"problems\":[\"" + std::string(kNoRegion) + "\"]"),
            std::string::npos);

  files.toml(gym_toml_text("classify", {"good", "bad"}));
  files.capture("000001", sidecar_with_label("class = \"good\"\n"));
  files.capture("000002", sidecar_with_label("class = \"cat\"\n"));
  files.capture("000003", sidecar_with_label("class = \"\"\n"));
  const std::string why =
      "it is labelled `cat`, which gym.toml does not name; the classes are good, bad";
  const Health left_out = health(files);
  EXPECT_EQ(left_out.text.exit_code, 3);
  EXPECT_EQ(left_out.text.out,
            "parts\tclassify\t64x48\t3 capture(s): 1 labelled, 1 unanswered, 1 left out\n"
            "  good\t1\n  bad\t0\nleft out 000002: " +
                why + "\n");
  EXPECT_EQ(left_out.json.exit_code, 3);
  EXPECT_EQ(left_out.json.out,
            "{\"captures\":3,\"classes\":[{\"count\":1,\"name\":\"good\",\"target\":null},{"
            "\"count\":0,\"name\":\"bad\",\"target\":null}],\"each\":[{\"answer\":[\"good\"],"
            "\"capture\":\"000001\",\"state\":\"labelled\"},{\"capture\":\"000002\",\"state\":"
            "\"left_out\",\"why\":\"" +
                why +
                "\"},{\"capture\":\"000003\",\"state\":\"unanswered\"}],\"input\":{\"height\":48,"
                "\"width\":64},\"labelled\":1,\"left_out\":[{\"capture\":\"000002\",\"why\":\"" +
                why +
                "\"}],\"name\":\"parts\",\"nothing_here\":null,\"objects_per_capture\":null,"
                "\"problems\":[],\"started\":0,\"task\":\"classify\",\"unanswered\":1}\n");
}

TEST(GymHealth, LoadFailurePrintsNothingOnStandardOutput) {
  GymProjectFiles files("gym-health-none");
  files.temp().write("gym/parts/captures/000001.toml", "capture_version = 1\n");
  const ProgramOutput missing = run_program({"gym", "health", files.gym(), "--json"});
  EXPECT_EQ(missing.exit_code, 64);
  EXPECT_EQ(missing.out, "");
  files.toml("task = \"sort\"\n");
  const ProgramOutput wrong = run_program({"gym", "health", files.gym()});
  EXPECT_NE(wrong.exit_code, 0);
  EXPECT_EQ(wrong.out, "");
  EXPECT_NE(wrong.err.find("`sort` is not a task"), std::string::npos) << wrong.err;
}

TEST(GymHealth, DrawnLabelsCountEntriesStartedAndNothingHere) {
  GymProjectFiles files("gym-health-drawn");
  files.toml(gym_toml_text("segment", {"dent", "scratch"}));
  files.capture("000001",
                sidecar_with_label("done = true\n" + drawn_entry("paint", "dent", 20, 20) +
                                   drawn_entry("paint", "dent", 30, 30)));
  files.capture("000002",
                sidecar_with_label("done = false\n" + drawn_entry("paint", "dent", 20, 20)));
  files.capture("000003",
                sidecar_with_label("done = false\n" + drawn_entry("paint", "scratch", 20, 20)));
  files.capture("000004", sidecar_with_label("done = true\n"));
  const Health segment = health(files);
  EXPECT_EQ(segment.text.exit_code, 0) << segment.text.out;
  EXPECT_EQ(segment.text.out,
            "parts\tsegment\t64x48\t4 capture(s): 2 labelled, 0 unanswered, 2 started\n"
            "  dent\t1\n  scratch\t0\n  (nothing here)\t1\n");
  EXPECT_NE(segment.json.out.find("\"started\":2,"), std::string::npos);

  files.toml(gym_toml_text("detect", {"dent", "scratch"}));
  std::string five = "done = true\n";
  for (int i = 0; i < 5; ++i) five += drawn_entry("object", i < 4 ? "dent" : "scratch", 20 + i, 20);
  files.capture("000001", sidecar_with_label(five));
  files.capture("000002", sidecar_with_label("done = false\n"));
  files.capture("000003",
                sidecar_with_label("done = true\n" + drawn_entry("object", "dent", 20, 20)));
  const Health detect = health(files);
  EXPECT_EQ(detect.text.exit_code, 0);
  EXPECT_EQ(detect.text.out,
            "parts\tdetect\t64x48\t4 capture(s): 3 labelled, 1 unanswered\n  dent\t5\n"
            "  scratch\t1\n  (nothing here)\t1\n  objects per capture\t0: 1, 1: 1, 3+: 1\n");
  EXPECT_EQ(detect.json.out,
            "{\"captures\":4,\"classes\":[{\"count\":5,\"name\":\"dent\",\"target\":null},{"
            "\"count\":1,\"name\":\"scratch\",\"target\":null}],\"each\":[{\"answer\":[\"dent\","
            "\"dent\",\"dent\",\"dent\",\"scratch\"],\"capture\":\"000001\",\"state\":"
            "\"labelled\"},{\"capture\":\"000002\",\"state\":\"unanswered\"},{\"answer\":["
            "\"dent\"],\"capture\":\"000003\",\"state\":\"labelled\"},{\"answer\":[],\"capture\":"
            "\"000004\",\"state\":\"labelled\"}],\"input\":{\"height\":48,\"width\":64},"
            "\"labelled\":3,\"left_out\":[],\"name\":\"parts\",\"nothing_here\":1,"
            "\"objects_per_capture\":{\"0\":1,\"1\":1,\"3+\":1},\"problems\":[],\"started\":0,"
            "\"task\":\"detect\",\"unanswered\":1}\n");
}

TEST(GymHealth, ClassTargetsShowBesideTheirCounts) {
  GymProjectFiles files("gym-health-target");
  for (int i = 1; i <= 12; ++i) {
    files.capture("0000" + std::string(i < 10 ? "0" : "") + std::to_string(i),
                  sidecar_with_label("class = \"dent\"\n"), 72, 56);
  }
  files.toml(gym_toml_text("classify", {}, 8, 8, 64, 48) +
             "[[class]]\nname = \"dent\"\ntarget = 40\n[[class]]\nname = \"good\"\n");
  const Health target = health(files);
  EXPECT_EQ(target.text.out,
            "parts\tclassify\t64x48\t12 capture(s): 12 labelled, 0 unanswered\n  dent\t12 / 40\n"
            "  good\t0\n");
  EXPECT_NE(target.json.out.find("{\"count\":12,\"name\":\"dent\",\"target\":40}"),
            std::string::npos);
  files.toml(gym_toml_text("classify", {"dent", "good"}));
  EXPECT_EQ(health(files).text.out,
            "parts\tclassify\t64x48\t12 capture(s): 12 labelled, 0 unanswered\n  dent\t12\n"
            "  good\t0\n");
}

}  // namespace
}  // namespace velmor::test
