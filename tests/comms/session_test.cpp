// The handshake over a link: a PLC stand-in on its own thread plays the line on a memory link,
// and the wait between attempts to reach a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comms/comms_support.hpp"
#include "comms/line.hpp"
#include "comms/memory_link.hpp"
#include "comms/open_link.hpp"
#include "comms/reconnect_wait.hpp"
#include "comms/session.hpp"
#include "comms/session_fixture.hpp"
#include "comms/shared_link.hpp"
#include "comms/telegram_session.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::comms {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

using test_support::failure;

using session_fixture::field;
using session_fixture::handshake_link;
using session_fixture::profile;

// The PLC's side of a memory space.
struct Plc {
  // Opening a space by the name the record's profile uses is what joins the two sides: each sees
  // the tags the other writes.
  explicit Plc(const std::string& space) : link(MemoryLink::open(space)) {}
  // ASSERT_TRUE leaves only this function, so after a failed write the calling test is marked as
  // failed but runs on.
  void set(const std::string& tag, LinkValue value) { ASSERT_TRUE(link->write(tag, value).ok()); }
  LinkValue get(const std::string& tag, FieldType type) { return link->read(tag, type).value(); }
  bool flag(const std::string& tag) { return get(tag, FieldType::boolean()).as_bool(); }
  // Polls every millisecond, since the flag is moved by the session on another thread. It returns
  // false after 5 s, so the caller's check fails instead of hanging. The tag must exist already,
  // as the read is unwrapped.
  bool wait_for(const std::string& tag, bool wanted) {
    const auto deadline = steady_clock::now() + 5s;
    while (steady_clock::now() < deadline) {
      if (flag(tag) == wanted) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // Every point the handshake uses, with the given flags.
  void lay_out(bool trigger, bool busy, bool done) {
    set("Req.Trigger", LinkValue::boolean(trigger));
    set("Req.part", LinkValue::integer(0));
    set("Res.Busy", LinkValue::boolean(busy));
    set("Res.Done", LinkValue::boolean(done));
    set("Res.ResultValid", LinkValue::boolean(false));
    set("Res.verdict", LinkValue::integer(0));
  }
  std::unique_ptr<MemoryLink> link;
};

std::string unique_space(const char* name) {
  // One counter serves all names, so the results look like "cycle-0" and then "busy-1". Tests thus
  // never share a space and cannot see each other's tags.
  static std::atomic<int> counter{0};
  return std::string(name) + "-" + std::to_string(counter++);
}

TEST(PointHandshake, OneCycleMovesTheFlagsInOrder) {
  const std::string space = unique_space("cycle");
  Plc plc(space);
  // Laid out before the record connects, because connecting checks that the declared points exist
  // and have the right type.
  plc.lay_out(false, false, false);
  auto record = handshake_link(profile("protocol = \"memory\", space = \"" + space + "\""));

  auto asked = std::async(std::launch::async, [&] { return record->wait_request(); });
  std::this_thread::sleep_for(20ms);
  // The field is written before Trigger goes up. In the other order the session could take the
  // request while part is still the 0 from lay_out().
  plc.set("Req.part", LinkValue::integer(7));
  plc.set("Req.Trigger", LinkValue::boolean(true));
  Result<std::vector<LinkValue>> request = asked.get();
  ASSERT_TRUE(request.ok()) << failure(request);
  EXPECT_EQ(*request, std::vector<LinkValue>{LinkValue::integer(7)});
  // Busy is up by the time wait_request() returns, so the line can tell that its request was taken
  // while the frame is still working.
  EXPECT_TRUE(plc.flag("Res.Busy"));
  EXPECT_TRUE(record->pending());

  const std::vector<std::optional<LinkValue>> answer{LinkValue::integer(1)};
  ASSERT_TRUE(record->answer(answer, true).ok());
  EXPECT_FALSE(plc.flag("Res.Busy"));
  EXPECT_TRUE(plc.flag("Res.Done"));
  EXPECT_TRUE(plc.flag("Res.ResultValid"));
  EXPECT_EQ(plc.get("Res.verdict", FieldType::of(FieldKind::Verdict)), LinkValue::integer(1));
  // Answered once: a second answer and the end of the frame do nothing more.
  EXPECT_EQ(failure(record->answer(answer, true)),
            "nothing on link 'cell' is waiting for an answer: the trigger did not fire this "
            "frame, or this node already answered it. Send results answers the request its "
            "trigger took, once.");
  // Lowered by hand as a marker: if finish_frame() sent the valid answer again, the flag would be
  // back up.
  plc.set("Res.ResultValid", LinkValue::boolean(false));
  record->finish_frame();
  EXPECT_FALSE(plc.flag("Res.ResultValid"));

  // The next wait drops Done only once the line has dropped Trigger.
  auto next = std::async(std::launch::async, [&] { return record->wait_request(); });
  // Trigger is still high from the first request. The pause gives the new wait time to drop Done
  // too early, if it were going to.
  std::this_thread::sleep_for(30ms);
  EXPECT_TRUE(plc.flag("Res.Done"));
  // The order of a new cycle: Trigger falls, the session drops Done, and only then does Trigger
  // rise. Raising it before Done is down could hide the low from the polling session.
  plc.set("Req.Trigger", LinkValue::boolean(false));
  EXPECT_TRUE(plc.wait_for("Res.Done", false));
  plc.set("Req.Trigger", LinkValue::boolean(true));
  ASSERT_TRUE(next.get().ok());
}

TEST(PointHandshake, ConnectAnswersWhatAnEarlierRunLeftOpen) {
  {
    // Busy up: answered at once with no result; then Trigger must fall before the next request.
    const std::string space = unique_space("busy");
    Plc plc(space);
    // Trigger and Busy up with Done down is the state of a request that was taken and never
    // answered.
    plc.lay_out(true, true, false);
    // A verdict of 3 and a raised ResultValid are planted so that the checks below can tell
    // cleared points from untouched ones.
    plc.set("Res.verdict", LinkValue::integer(3));
    plc.set("Res.ResultValid", LinkValue::boolean(true));
    auto record = handshake_link(profile("protocol = \"memory\", space = \"" + space + "\""));
    auto asked = std::async(std::launch::async, [&] { return record->wait_request(); });
    // The other points are read once, straight after Done is seen, so these checks depend on Done
    // not being raised ahead of them.
    EXPECT_TRUE(plc.wait_for("Res.Done", true));
    EXPECT_FALSE(plc.flag("Res.Busy"));
    EXPECT_FALSE(plc.flag("Res.ResultValid"));
    EXPECT_EQ(plc.get("Res.verdict", FieldType::integer()), LinkValue::integer(0));
    // Trigger has been up all along, but it belongs to the request that was just closed, so the
    // wait must not return for it.
    EXPECT_EQ(asked.wait_for(30ms), std::future_status::timeout);
    plc.set("Req.Trigger", LinkValue::boolean(false));
    EXPECT_TRUE(plc.wait_for("Res.Done", false));
    plc.set("Req.Trigger", LinkValue::boolean(true));
    EXPECT_TRUE(asked.get().ok());
  }
  {
    // Done and Trigger up: the old request is not taken again.
    const std::string space = unique_space("done");
    Plc plc(space);
    // Trigger and Done up with Busy down: the request was answered, but the line has not lowered
    // Trigger yet.
    plc.lay_out(true, false, true);
    auto record = handshake_link(profile("protocol = \"memory\", space = \"" + space + "\""));
    auto asked = std::async(std::launch::async, [&] { return record->wait_request(); });
    EXPECT_EQ(asked.wait_for(50ms), std::future_status::timeout);
    // Neither flag has moved: the old request was not taken, and Done stays up until the line
    // lowers Trigger.
    EXPECT_FALSE(plc.flag("Res.Busy"));
    EXPECT_TRUE(plc.flag("Res.Done"));
    plc.set("Req.Trigger", LinkValue::boolean(false));
    EXPECT_TRUE(plc.wait_for("Res.Done", false));
    plc.set("Req.Trigger", LinkValue::boolean(true));
    EXPECT_TRUE(asked.get().ok());
    EXPECT_TRUE(plc.flag("Res.Busy"));
  }
}

TEST(PointHandshake, FrameWithoutAnAnswerEndsWithNoResult) {
  const std::string space = unique_space("unanswered");
  Plc plc(space);
  // Trigger is up with Busy and Done down, which counts as a fresh request even though no rising
  // edge was seen. The wait can therefore run on this thread without blocking.
  plc.lay_out(true, false, false);
  auto record = handshake_link(profile("protocol = \"memory\", space = \"" + space + "\""));
  ASSERT_TRUE(record->wait_request().ok());
  // A leftover value from 'earlier', which the answer without a result has to overwrite with 0.
  plc.set("Res.verdict", LinkValue::integer(2));
  // The request is still pending, so ending the frame closes it: the line gets Done without
  // ResultValid and is not left waiting on Busy.
  record->finish_frame();
  EXPECT_FALSE(record->pending());
  EXPECT_TRUE(plc.flag("Res.Done"));
  EXPECT_FALSE(plc.flag("Res.Busy"));
  EXPECT_FALSE(plc.flag("Res.ResultValid"));
  EXPECT_EQ(plc.get("Res.verdict", FieldType::integer()), LinkValue::integer(0));
}

TEST(PointHandshake, ConnectListsEveryMismatchedPoint) {
  const std::string space = unique_space("missing");
  Plc plc(space);
  plc.lay_out(false, false, false);
  // Replaces the integer from lay_out() with text, so the tag exists but has the wrong type.
  plc.set("Req.part", LinkValue::str("text"));
  // Built by hand because handshake_link() declares only a verdict, and this test needs a second
  // answer field, score, that lay_out() does not create.
  auto record = std::make_shared<SharedLink>(
      "cell", profile("protocol = \"memory\", space = \"" + space + "\""),
      std::make_shared<LinkRegistry>());
  ASSERT_TRUE(record->declare_trigger({"t", "Req", {field("part", FieldType::integer())}}).ok());
  ASSERT_TRUE(record
                  ->declare_answer({"s",
                                    "Res",
                                    {field("verdict", FieldType::of(FieldKind::Verdict)),
                                     field("score", FieldType::real())}})
                  .ok());
  // The wait connects first, so the mismatch comes back at once on this thread, without a trigger.
  const std::string text = failure(record->wait_request());
  // Both faults come in one message, the wrong type and the missing tag. The flags and the verdict
  // match and are not listed.
  EXPECT_EQ(text,
            "link 'cell' does not match the line:\n  'Req.part' holds \"text\", which is not an "
            "int\n  there is no tag 'Res.score'\nThe Communications page's PLC code gives the "
            "PLC programmer the structure these nodes expect.")
      << text;
  EXPECT_FALSE(record->connected());
}

TEST(ReconnectWait, BacksOffAndSaysEachTextOnce) {
  // The first delay and the longest one.
  ReconnectWait wait(1s, 10s);
  const std::string said =
      "trigger 't' could not wait for the line: down. Trying again after 1 s, then less often, "
      "up to every 10 s; the line keeps running and says so here when the trigger recovers";
  std::vector<std::chrono::nanoseconds> delays;
  for (int i = 0; i < 6; ++i) {
    const ReconnectStep step = wait.failure("t", "down");
    delays.push_back(step.delay);
    EXPECT_EQ(step.text, i == 0 ? std::optional<std::string>(said) : std::nullopt) << i;
  }
  // The delay doubles from 1 s to 8 s, and the next step, 16 s, is cut to the 10 s limit. Only the
  // first failure had a text, as the reason stayed the same.
  EXPECT_EQ(delays, (std::vector<std::chrono::nanoseconds>{1s, 2s, 4s, 8s, 10s, 10s}));
  // A new reason is said at once, but it does not restart the delays: the wait stays at 10 s.
  const ReconnectStep other = wait.failure("t", "refused");
  ASSERT_TRUE(other.text);
  EXPECT_NE(other.text->find("after 10 s"), std::string::npos) << *other.text;
  // The count covers both reasons, six times "down" and once "refused". A second success in a row
  // has nothing left to report.
  EXPECT_EQ(wait.success().text,
            "trigger: waiting for the line again, after 7 frames that could not");
  EXPECT_EQ(wait.success().text, std::nullopt);
  // After a recovery the same failure starts again at the first delay and is said again.
  const ReconnectStep again = wait.failure("t", "down");
  EXPECT_EQ(again.text, said);
  EXPECT_EQ(again.delay, 1s);
  EXPECT_EQ(wait.success().text,
            "trigger: waiting for the line again, after 1 frame that could not");

  // With a first delay above the limit, the first delay wins: the wait is 5 s from the start and
  // neither grows nor drops to 2 s.
  ReconnectWait capped(5s, 2s);
  EXPECT_EQ(capped.failure("t", "x").delay, 5s);
  EXPECT_EQ(capped.failure("t", "x").delay, 5s);
  // Fractions are written without trailing zeros.
  EXPECT_EQ(seconds_text(250ms), "0.25");
  EXPECT_EQ(seconds_text(2500ms), "2.5");
}

}  // namespace
}  // namespace velmor::comms
