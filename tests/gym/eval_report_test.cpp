// The report printed after scoring a run, read from the scoring document with its fallbacks.
#include "gym/eval/eval_report.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "gym/percent_text.hpp"

namespace velmor::gym {
namespace {

using nlohmann::json;

std::string report_text(std::string_view task, const json& document) {
  std::ostringstream out;
  print_eval_report(task, document, out);
  return out.str();
}

std::size_t count_lines_with(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) count += line.find(part) != line.npos;
  return count;
}

TEST(PercentText, OneDecimalTiesToEvenAndDashForTheRest) {
  const std::pair<json, const char*> cases[] = {
      {0.9234, "92.3%"}, {0.8333, "83.3%"}, {1, "100.0%"}, {0.0025, "0.2%"}, {0.0075, "0.8%"},
      {0, "0.0%"},       {json(), "-"},     {"0.5", "-"},  {true, "-"},      {json::array(), "-"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(percent_text(value), text) << value;
}

TEST(EvalReport, ClassifyWithConfusionMissesAndAbsent) {
  const json document = json::parse(R"({
    "captures": 12, "scored": "held_out", "threshold": 0.6,
    "absent": [{"capture": "c9", "why": "its picture is missing"}, {"capture": 3}],
    "result": {
      "right": 10, "wrong": 1, "unanswered": 1,
      "classes": ["ok", 5, "bad"],
      "confusion": [[9, 1, 0], [0, 1, 1], [1, 0, 0], "not a row"],
      "misses": [
        {"capture": "m1", "truth": "ok", "answer": "bad", "best": "bad", "score": 0.97},
        {"capture": "m2", "truth": "bad", "answer": null, "best": "ok", "score": 0.4},
        {"capture": "m3", "truth": null, "answer": "ok", "best": "ok", "score": null}
      ]}})");
  EXPECT_EQ(report_text("classify", document),
            "83.3% right on 12 held-out capture(s) at threshold 0.6: 10 right, 1 wrong, 1 no "
            "answer\n"
            "  truth \\ answer\tok\tbad\tno answer\n"
            "  ok\t9\t1\t0\n"
            "  bad\t0\t1\t1\n"
            "  ?\t1\t0\t0\n"
            "  ?\t\n"
            "  m1: ok answered bad (0.970 bad)\n"
            "  m2: bad answered nothing (0.400 ok)\n"
            "  m3: ? answered ok (0.000 ok)\n"
            "  c9: no answer, its picture is missing\n"
            "  : no answer, \n");
}

TEST(EvalReport, TenMissesAtMostButEveryAbsentCapture) {
  json document = {{"captures", 12}, {"threshold", 0.5}};
  for (int i = 0; i < 12; ++i) {
    const std::string id = "c" + std::to_string(i);
    document["result"]["misses"].push_back({{"capture", id}, {"truth", "ok"}, {"score", 0.5}});
    document["absent"].push_back({{"capture", id}, {"why", "no crop"}});
  }
  for (const char* task : {"classify", "anomaly"}) {
    const std::string text = report_text(task, document);
    EXPECT_EQ(count_lines_with(text, "(0.500") + count_lines_with(text, "scored 0.500"), 10u)
        << task;
    EXPECT_EQ(count_lines_with(text, ": no answer, no crop"), 12u) << task;
  }
}

// A document without `result` prints the summary with every fallback and the fixed headers.
TEST(EvalReport, EveryTaskWithoutAResult) {
  const std::pair<const char*, const char*> cases[] = {
      {"classify",
       "0.0% right on all 0 labelled capture(s) at threshold null: 0 right, 0 wrong, 0 no answer\n"
       "  truth \\ answer\t\tno answer\n"},
      {"segment",
       "mean IoU - on all 0 labelled capture(s); 0.0% of pixels right, 0.0% above threshold "
       "null\n"},
      {"detect",
       "precision -, recall - on all 0 labelled capture(s) at threshold null: null box(es) right, "
       "null wrong, null missed; null of 0 counted right\n"
       "  drawn \\ found\t0\t1\t2\t3+\n"},
      {"anomaly",
       "on all 0 labelled capture(s) at threshold null: null of null defect(s) caught (-), null "
       "of null good part(s) rejected (-)\n"
       "  threshold\tcaught\tfalse rejects\n"},
  };
  for (const auto& [task, text] : cases) {
    EXPECT_EQ(report_text(task, json::object()), text) << task;
    EXPECT_EQ(report_text(task, json::array()), text) << task;
  }
  // Captures 0 with answers still divides by one.
  EXPECT_EQ(report_text("classify", {{"captures", 0}, {"scored", "all"}, {"threshold", 0.5}}),
            "0.0% right on all 0 labelled capture(s) at threshold 0.5: 0 right, 0 wrong, 0 no "
            "answer\n  truth \\ answer\t\tno answer\n");
}

TEST(EvalReport, SegmentClassesAndScopeOfAnotherProject) {
  const json document = json::parse(R"({
    "captures": 5, "scored": "on", "on": "gym/other", "threshold": 0.5,
    "result": {"mean_iou": 0.4722, "pixel_accuracy": 0.75, "covered": 0.625,
      "classes": [{"name": "background", "iou": 0.6667}, {"name": "rust", "iou": null}]}})");
  EXPECT_EQ(report_text("segment", document),
            "mean IoU 0.472 on all 5 labelled capture(s) of gym/other; 75.0% of pixels right, "
            "62.5% above threshold 0.5\n"
            "  background\tIoU 0.667\n"
            "  rust\tnever painted or predicted\n");
}

TEST(EvalReport, DetectWithoutPrecisionAndFiveCountRows) {
  const json document = json::parse(R"({
    "captures": 3, "scored": "training", "threshold": 0.5,
    "result": {"precision": null, "recall": 0.5, "right": 0, "wrong": 0, "missed": 2,
      "right_count": 1,
      "classes": [{"name": "nut", "precision": null, "recall": 0.5, "drawn": 4, "found": 0}],
      "counts": [[1, 0, 0, 0], [0, 0, 0, 0], {}, [2, 0, 0, 0], [9, 9, 9, 9]]}})");
  EXPECT_EQ(report_text("detect", document),
            "precision -, recall 50.0% on the 3 capture(s) it trained on, as none were held out "
            "-- this flatters it at threshold 0.5: 0 box(es) right, 0 wrong, 2 missed; 1 of 3 "
            "counted right\n"
            "  nut\tprecision -\trecall 50.0%\t4 drawn, 0 found\n"
            "  drawn \\ found\t0\t1\t2\t3+\n"
            "  0\t1\t0\t0\t0\n"
            "  1\t0\t0\t0\t0\n"
            "  2\t\n"
            "  3+\t2\t0\t0\t0\n");
}

TEST(EvalReport, AnomalySweepAndMisses) {
  const json document = json::parse(R"({
    "captures": 4, "scored": "all", "threshold": 0.5,
    "result": {"caught_count": 1, "defects": 2, "caught": 0.5, "rejected": 0, "good": 2,
      "false_rejects": 0.0,
      "sweep": [{"threshold": 0.4, "caught": 2, "defects": 2, "false_rejects": 1, "good": 2}],
      "misses": [{"capture": "d2", "truth": "defect", "score": 0.1234}]}})");
  EXPECT_EQ(report_text("anomaly", document),
            "on all 4 labelled capture(s) at threshold 0.5: 1 of 2 defect(s) caught (50.0%), 0 "
            "of 2 good part(s) rejected (0.0%)\n"
            "  threshold\tcaught\tfalse rejects\n"
            "  0.4\t2/2\t1/2\n"
            "  d2: defect scored 0.123\n");
}

}  // namespace
}  // namespace velmor::gym
