// The JSON form of run records: each recorded kind with exactly its keys, in byte order, optional
// keys left out, numbers that are not finite as null.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json_write.hpp"
#include "cli/run/run_record_json.hpp"

namespace velmor::cli {
namespace {

// Compares the JSON text of recorded values, node records and run summaries with whole expected
// strings, so an extra key, another order or another number format fails a test. Each test builds
// records in memory, turns them into JSON with the function under test and passes the result
// through `json_text`. The value cases run from a table; the two record tests start from a nearly
// empty record and then fill it, to show which keys appear only when they hold something.
Dimension length() {
  Dimension dim;
  dim.length = 1;
  return dim;
}

TEST(RunRecordJson, EachRecordedKindGivesExactlyItsKeys) {
  struct Case {
    const char* what;
    Recorded value;
    std::string json;
  };
  // Every optional part of a point is set here; the "plain point" case leaves all three out and
  // keeps just `kind`, `x` and `y`.
  RecordedPoint scaled{1.5, -2, 0.05, RecordedMatrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
                       std::array<double, 2>{1.5, -2}};
  // A record's fields are written as a list of name and value pairs, not as an object keyed by
  // name.
  RecordedRecord blob{{{"area", RecordedInt{12}}, {"ok", RecordedBool{true}}}};
  // Doubles keep a decimal point even when whole, so 3 becomes `3.0`, while a recorded int stays
  // `12`. JSON has no spelling for NaN or infinity, hence `null`. A scalar's dimension lists all
  // five exponents, zeros included.
  const std::vector<Case> cases = {
      {"uncalibrated length", RecordedScalar{2.5, length(), "px", false},
       R"({"calibrated":false,"dim":{"angle":0,"count":0,"intensity":0,"length":1,"time":0},)"
       R"("kind":"scalar","units":"px","value":2.5})"},
      {"not a number", RecordedScalar{std::nan(""), Dimension{}, "", true},
       R"({"calibrated":true,"dim":{"angle":0,"count":0,"intensity":0,"length":0,"time":0},)"
       R"("kind":"scalar","units":"","value":null})"},
      {"infinite", RecordedScalar{std::numeric_limits<double>::infinity(), Dimension{}, "", false},
       R"({"calibrated":false,"dim":{"angle":0,"count":0,"intensity":0,"length":0,"time":0},)"
       R"("kind":"scalar","units":"","value":null})"},
      {"absent without detail", RecordedAbsent{"none", std::nullopt},
       R"({"kind":"absent","reason":"none"})"},
      {"absent with detail", RecordedAbsent{"did_not_run", "upstream"},
       R"({"detail":"upstream","kind":"absent","reason":"did_not_run"})"},
      {"bool", RecordedBool{false}, R"({"kind":"bool","value":false})"},
      {"int", RecordedInt{-7}, R"({"kind":"int","value":-7})"},
      {"str", RecordedStr{"a\"b"}, R"({"kind":"str","value":"a\"b"})"},
      {"status without axis", RecordedStatus{"pass", std::nullopt},
       R"({"kind":"status","value":"pass"})"},
      {"status with axis", RecordedStatus{"ok", "run_status"},
       R"({"axis":"run_status","kind":"status","value":"ok"})"},
      {"plain point", RecordedPoint{3, 4, std::nullopt, std::nullopt, std::nullopt},
       R"({"kind":"point","x":3.0,"y":4.0})"},
      {"point with scale and robot", scaled,
       R"({"kind":"point","mm_per_px":0.05,"robot":[[1.0,0.0,0.0],[0.0,1.0,0.0],[0.0,0.0,1.0]],)"
       R"("robot_mm":[1.5,-2.0],"x":1.5,"y":-2.0})"},
      {"array of records", RecordedArray{{blob, RecordedRecord{}}},
       R"({"kind":"array","of":[{"fields":[{"name":"area","value":{"kind":"int","value":12}},)"
       R"({"name":"ok","value":{"kind":"bool","value":true}}],"kind":"record"},)"
       R"({"fields":[],"kind":"record"}]})"},
      {"opaque", RecordedOpaque{"image 4x3 gray8"},
       R"({"kind":"opaque","rendered":"image 4x3 gray8"})"},
  };
  // `c.what` names the failing row, since all rows share this one expectation.
  for (const Case& c : cases) EXPECT_EQ(json_text(recorded_json(c.value)), c.json) << c.what;
}

TEST(RunRecordJson, NodeRecordsLeaveOutWhatTheyDoNotHold) {
  NodeRecord plain;
  plain.id = "cam";
  plain.kind = "camera_source";
  plain.run_status = "ok";
  // Empty `outputs` stay as `{}`, whereas empty `variables` are dropped along with the unset
  // texts.
  EXPECT_EQ(json_text(node_record_json(plain)),
            R"({"id":"cam","kind":"camera_source","outputs":{},"run_status":"ok"})");

  // Starts as a copy, so `id` and `kind` carry over and only the status is replaced.
  NodeRecord full = plain;
  full.run_status = "absent";
  full.fault = "broke";
  full.absent_because = "no part";
  full.branch = "true";
  // Added before `status` but expected after it: the outputs come out in key order, not in the
  // order of insertion.
  full.outputs["z"] = RecordedInt{1};
  full.outputs["status"] = RecordedStatus{"absent", "run_status"};
  full.variables["count"] = RecordedInt{3};
  EXPECT_EQ(json_text(node_record_json(full)),
            R"({"absent_because":"no part","branch":"true","fault":"broke","id":"cam",)"
            R"("kind":"camera_source","outputs":{"status":{"axis":"run_status","kind":"status",)"
            R"("value":"absent"},"z":{"kind":"int","value":1}},"run_status":"absent",)"
            R"("variables":{"count":{"kind":"int","value":3}}})");
}

TEST(RunRecordJson, TheRecordCarriesOnlyTheFieldsItHas) {
  RunRecord record;
  record.pipeline = "p/pipeline.toml";
  // An empty node list is still written as `[]`; the three unset texts leave no key behind.
  EXPECT_EQ(json_text(*run_record_summary_json(record)),
            R"({"nodes":[],"pipeline":"p/pipeline.toml"})");
  // Set in an order unlike the expected one, where `mode` comes first and `variant` last.
  // `pipeline` precedes `pipeline_hash` because a shorter key sorts before a longer one that
  // begins with it.
  record.variant = "big";
  record.mode = "author";
  record.pipeline_hash = "sha256:00";
  EXPECT_EQ(json_text(*run_record_summary_json(record)),
            R"({"mode":"author","nodes":[],"pipeline":"p/pipeline.toml",)"
            R"("pipeline_hash":"sha256:00","variant":"big"})");
}

}  // namespace
}  // namespace velmor::cli
