// `velmor camera doctor`: its arguments, the report, the checks against nothing, the aravis fake
// on 127.0.0.1 and a scripted streaming camera on 127.0.0.2, and --fix through a recording
// PowerShell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "cli/camera/doctor.hpp"
#include "cli/camera/powershell.hpp"
#include "cli/camera/streaming_camera.hpp"
#include "cli/run_program.hpp"
#include "cli/std_regex.hpp"
#include "gige/camera.hpp"
#include "gige/gige_support.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmor::test::ProgramOutput;
using velmor::test::run_program;
using Findings = std::vector<DoctorFinding>;
using gige::test::StreamingCamera;
using gige::test::StreamingOptions;

// Reduces findings to their check names in report order, so one comparison covers which checks
// ran, which were left out and how they are ordered.
std::vector<std::string> checks_of(const Findings& findings) {
  std::vector<std::string> names;
  for (const DoctorFinding& f : findings) names.push_back(f.check);
  return names;
}

// Gives the first finding of that check, or null when the check is not in the report. The pointer
// points into the vector passed in, so it must be looked up again after that vector is assigned a
// new run.
const DoctorFinding* find(const Findings& findings, std::string_view check) {
  for (const DoctorFinding& f : findings)
    if (f.check == check) return &f;
  return nullptr;
}

// A shorter stream window for the cases in which no picture ever arrives.
DoctorTimes short_stream() {
  // Fields that are not set here keep the defaults of DoctorTimes.
  DoctorTimes times;
  times.stream_window = 1500ms;
  times.picture_wait = 300ms;
  return times;
}

// For the cases that count every frame: a camera that sends a picture each time it is asked, so
// that a loaded machine taking its pictures slowly drops none from its queue, and a stream window
// that only bounds a hang, as a hundred pictures end the test first.
StreamingOptions every_frame_sent() {
  return {.software_trigger = true};
}
DoctorTimes every_frame() {
  DoctorTimes times;
  times.stream_window = 10min;
  return times;
}

class CameraDoctor : public testing::Test {
 protected:
  void SetUp() override {
    VELMOR_REQUIRE_ISOLATED();
    env_.set("VELMOR_HOME", home_.path().string());
    // A value inherited from the shell would add findings about a card and break the tests that
    // compare a whole report.
    env_.unset("VELMOR_DOCTOR_FACTS");
    home_.write("cameras.toml", "line1 = \"127.0.0.2\"\n");
  }
  // Writes the facts to a file and points the doctor at it. A second call replaces the same
  // facts.json, so the next run sees only the newest facts.
  void use_facts(const std::string& text) {
    env_.set("VELMOR_DOCTOR_FACTS", home_.write("facts.json", text).string());
  }

  // Members are destroyed in reverse order, so env_ goes before the folder that its variables
  // point into. Keep home_ declared first.
  velmor::test::TempFolder home_{"doctor-home"};
  velmor::test::ScopedEnv env_;
};

// Here `Enabled` is the string "True" and `RegistryValue` is a list holding a string; other tests
// give the same fields as a boolean, a bare string or a number, and the doctor has to read each
// form. The empty bindings give an ok drivers finding, while the empty services give no finding.
const std::string ethernet2_facts =
    R"({"alias":"Ethernet 2","category":"Private","profiles":[{"Name":"Private","Enabled":"True",)"
    R"("DefaultInboundAction":"Block"}],"bindings":[],"services":[],)"
    R"("receive_buffers":[{"RegistryKeyword":"*ReceiveBuffers","RegistryValue":["512"],)"
    R"("NumericParameterMaxValue":4096}]})";
// The command expected for those facts: the alias becomes the name and the card's maximum, 4096,
// becomes the new value, not the current 512.
const std::string raise_4096 =
    "Set-NetAdapterAdvancedProperty -Name 'Ethernet 2' -RegistryKeyword '*ReceiveBuffers' "
    "-RegistryValue 4096";

TEST(CameraDoctorReport, TextAndJsonOfEveryKindOfFinding) {
  // The first finding is ok and still carries a fix, to pin a difference between the two formats:
  // the text leaves out the fix of an ok finding, the JSON keeps it.
  const Findings findings = {
      {"found", FindingState::Ok, "answers at 10.0.0.2", DoctorFix{"never shown", false}},
      {"link", FindingState::Warn, "slow", DoctorFix{"replace the cable", false}},
      {"drivers", FindingState::Warn, "drivers", DoctorFix{"Disable-NetAdapterBinding", true}},
      {"packets", FindingState::Fail, "none", std::nullopt},
  };
  // The state is padded to 6 characters and the check or fix label to 14, so what is said starts
  // at column 20: `found` takes nine spaces after it and `fix (--fix):` takes two. Only an
  // elevated fix gets the `(--fix)` label.
  EXPECT_EQ(findings_text(findings),
            "ok    found         answers at 10.0.0.2\n"
            "warn  link          slow\n"
            "      fix:          replace the cable\n"
            "warn  drivers       drivers\n"
            "      fix (--fix):  Disable-NetAdapterBinding\n"
            "fail  packets       none\n");
  // The keys come out in alphabetical order. A finding without a fix still has both keys, with
  // `fix` null and `elevated` false, so a reader of the JSON need not test whether they exist.
  EXPECT_EQ(
      json_text(findings_json(findings)),
      R"([{"check":"found","elevated":false,"fix":"never shown","said":"answers at 10.0.0.2",)"
      R"("state":"ok"},{"check":"link","elevated":false,"fix":"replace the cable",)"
      R"("said":"slow","state":"warn"},{"check":"drivers","elevated":true,)"
      R"("fix":"Disable-NetAdapterBinding","said":"drivers","state":"warn"},)"
      R"({"check":"packets","elevated":false,"fix":null,"said":"none","state":"fail"}])");

  gige::NetworkCard card;
  card.name = "eth1";
  // A card whose link speed is not known gives no finding at all, rather than a warning about a
  // speed nobody measured.
  EXPECT_FALSE(link_finding(card));
  card.link_speed = 1'000'000'000;
  const std::optional<DoctorFinding> gigabit = link_finding(card);
  ASSERT_TRUE(gigabit);
  EXPECT_EQ(gigabit->state, FindingState::Ok);
  EXPECT_EQ(gigabit->said, "1000 Mbps");
  card.link_speed = 100'000'000;
  const std::optional<DoctorFinding> slow = link_finding(card);
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->state, FindingState::Warn);
  EXPECT_EQ(slow->said,
            "`eth1` linked at 100 Mbps: a GigE camera links at 1 Gbps, and one that settles lower "
            "has a cable, connector or port that has lost a pair");
  ASSERT_TRUE(slow->fix);
  EXPECT_EQ(slow->fix->text, "replace the cable, or try another port");
  EXPECT_FALSE(slow->fix->elevated);
  // One bit per second under a gigabit still warns, and the speed is cut down rather than rounded:
  // 999,999,999 reads as 999 Mbps, so the message never claims 1000 Mbps for a link it calls slow.
  card.link_speed = 999'999'999;
  EXPECT_EQ(link_finding(card)->said.rfind("`eth1` linked at 999 Mbps", 0), 0u);
}

TEST(CameraDoctorArguments, UsageFailuresComeFirst) {
  // No camera, two cameras with a flag between them, and a flag the command does not know. Each
  // must fail on its arguments alone, as no camera is running in this test.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"camera", "doctor"},
       "camera doctor needs <camera>: a name from `camera ls`, or an address"},
      {{"camera", "doctor", "a", "--json", "b"}, "camera doctor takes one camera"},
      {{"camera", "doctor", "a", "--verbose"},
       "camera doctor does not take --verbose: it takes <camera>, --fix and --json"},
  };
  for (const auto& [args, message] : cases) {
    const ProgramOutput run = run_program(args);
    EXPECT_EQ(run.exit_code, 64) << message;
    EXPECT_EQ(run.out, "");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The usage text after it can change without breaking the case.
    EXPECT_EQ(run.err.rfind("error: " + message + "\n\nusage:", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("velmor camera doctor <name|ip> [--fix] [--json]"), std::string::npos);
  }
}

TEST_F(CameraDoctor, NothingAnswering) {
  // Giving --fix twice is accepted. The one fix found, `velmor camera scan`, is not elevated, so
  // the program says that nothing needs an administrator and still prints the report, with exit
  // code 7 for a failed finding.
  const ProgramOutput run = run_program({"camera", "doctor", "192.168.0.11", "--fix", "--fix"});
  EXPECT_EQ(run.exit_code, 7) << run.err;
  EXPECT_EQ(run.out,
            "Nothing here needs an administrator to fix.\n"
            "fail  found         nothing answers at 192.168.0.11 on any network port: the camera "
            "has no power or link, or is on another address\n"
            "      fix:          velmor camera scan\n");
  EXPECT_EQ(run.err, "");
  // A single "-" begins a camera argument, which then names no camera.
  EXPECT_EQ(run_program({"camera", "doctor", "-x"}).exit_code, 3);
  // A broken cameras.toml is the failure, not a camera that does not answer.
  home_.write("cameras.toml", "line1 = [\n");
  const ProgramOutput broken = run_program({"camera", "doctor", "192.168.0.11"});
  EXPECT_EQ(broken.exit_code, 4) << broken.err;
  EXPECT_EQ(broken.out, "");
}

TEST_F(CameraDoctor, TheFakeCameraSendsNoTestPackets) {
  gige::test::FakeCamera fake("127.0.0.1");
  // Running the doctor before the fake listens would report that nothing answers, and the test
  // would fail on `found` instead of reaching `packets`.
  ASSERT_TRUE(fake.wait_ready(gige::Ipv4(127, 0, 0, 1)));
  const ProgramOutput run = run_program({"camera", "doctor", "127.0.0.1"});
  EXPECT_EQ(run.exit_code, 7) << run.err;
  // With no facts there is no warning above to blame, so the packets finding names its general
  // suspects. The stream check is absent, because it has no use once no test packet arrives.
  EXPECT_EQ(run.out,
            "ok    found         Fake GV01 at 127.0.0.1, on `127.0.0.1`\n"
            "ok    control       opened, and this computer has control of it\n"
            "fail  packets       no test packet from the camera reaches this computer, of any "
            "size: commands get through and the stream would not. a firewall, or another "
            "program's driver on the card, is the likely cause\n");

  // `profiles` and `services` are single objects here and lists in other tests, and `Enabled` is a
  // real boolean; both shapes must be read. The bindings mix the system's own TCP/IPv4 with two
  // vision drivers, so the test also shows which ones are picked out.
  use_facts(R"({"alias":"Ethernet 2","category":"Public","profiles":{"Name":"Public",)"
            R"("Enabled":true,"DefaultInboundAction":"Block"},"bindings":[{"ComponentID":)"
            R"("ms_tcpip","DisplayName":"TCP/IPv4"},{"ComponentID":"pleora_ebus","DisplayName":)"
            R"("eBUS Universal Pro"},{"ComponentID":"mtxgige","DisplayName":"Matrox GigE"}],)"
            R"("services":{"Name":"Cam'Svc","DisplayName":"Camera Service"}})");
  const ProgramOutput json = run_program({"camera", "doctor", "--json", "127.0.0.1"});
  EXPECT_EQ(json.exit_code, 7) << json.err;
  ASSERT_EQ(json.out.back(), '\n');
  // The only newline is the last character, so the whole report is one line that a script can read
  // at once.
  EXPECT_EQ(json.out.find('\n'), json.out.size() - 1);
  const nlohmann::json checks = nlohmann::json::parse(json.out).at("checks");
  std::vector<std::string> names;
  for (const auto& c : checks) names.push_back(c.at("check"));
  EXPECT_EQ(names, (std::vector<std::string>{"found", "control", "drivers", "services", "firewall",
                                             "packets"}));
  // `ms_tcpip` is not listed, since only the drivers of other vision software count. The fix has
  // one command for each driver found, joined with `; ` so that it can be pasted as a single line.
  EXPECT_EQ(checks[2].at("said"),
            "other vision software's drivers are on `Ethernet 2` (eBUS Universal Pro, Matrox "
            "GigE): each can take the camera's packets for its own programs");
  EXPECT_EQ(checks[2].at("fix"),
            "Disable-NetAdapterBinding -Name 'Ethernet 2' -ComponentID 'pleora_ebus'; "
            "Disable-NetAdapterBinding -Name 'Ethernet 2' -ComponentID 'mtxgige'");
  EXPECT_EQ(checks[2].at("elevated"), true);
  // The quote in `Cam'Svc` stays as it is, because this is text for a person; only names placed
  // inside a PowerShell command need their quotes doubled.
  EXPECT_EQ(checks[3].at("said"),
            "other vision software is running and may take the camera: Camera Service (Cam'Svc)");
  EXPECT_EQ(checks[3].at("state"), "warn");
  EXPECT_EQ(checks[4].at("said"),
            "the Public profile blocks inbound traffic, and nothing from the camera's stream "
            "arrives");
  EXPECT_EQ(checks[4].at("fix"),
            "New-NetFirewallRule -DisplayName 'Velmor GigE Vision stream (127.0.0.0/24)' "
            "-Direction Inbound -Action Allow -Protocol UDP -RemoteAddress '127.0.0.0/24' "
            "-Program '" VELMOR_BIN_DIR "/velmor'");
  // Drivers, services and the firewall all warn here, and the first of them is named as the cause.
  EXPECT_EQ(checks[5].at("said"),
            "no test packet from the camera reaches this computer, of any size: commands get "
            "through and the stream would not. the drivers above is the likely cause");
  EXPECT_EQ(checks[5].at("fix"), nullptr);
}

TEST_F(CameraDoctor, TheLikelyCauseIsTheFirstFindingThatWarns) {
  StreamingCamera camera;
  ASSERT_TRUE(camera.ready());
  // With this limit no test packet gets through. The packets check then fails, which adds the
  // sentence about the likely cause and ends the run before the stream check.
  camera.scripted().link_limit = 0;
  use_facts(R"({"alias":"eth","category":"Private","profiles":[{"Name":"Private",)"
            R"("Enabled":"True","DefaultInboundAction":"Block"}]})");
  Result<Findings> findings = doctor_checks("line1");
  ASSERT_TRUE(findings.ok()) << findings.error().text();
  // The drivers finding comes before the firewall but is ok, so the cause named must be the
  // firewall: being first in the list is not enough, the finding must warn.
  EXPECT_EQ(checks_of(*findings),
            (std::vector<std::string>{"found", "control", "drivers", "firewall", "packets"}));
  EXPECT_EQ(find(*findings, "drivers")->said, "no other vision software's driver on `eth`");
  // Cuts the text at its last `. `, leaving only the closing sentence that names the cause.
  EXPECT_EQ(find(*findings, "packets")->said.substr(find(*findings, "packets")->said.rfind(". ")),
            ". the firewall above is the likely cause");
}

TEST_F(CameraDoctor, AHundredWholeFrames) {
  StreamingCamera camera(every_frame_sent());
  ASSERT_TRUE(camera.ready());
  Result<Findings> findings = doctor_checks("127.0.0.2", every_frame());
  ASSERT_TRUE(findings.ok()) << findings.error().text();
  EXPECT_EQ(findings_text(*findings),
            "ok    found         Model S S1 at 127.0.0.2, on `127.0.0.1`\n"
            "ok    control       opened, and this computer has control of it\n"
            "ok    packets       the largest packet that arrives whole is 8192 bytes\n"
            "ok    stream        100 whole frames, nothing lost\n");
}

// The facts of the card called Ethernet 2: a blocking Private profile and low receive buffers,
// with a camera that tells its stream source port.
TEST_F(CameraDoctor, ABlockingProfileThatLetsTheStreamThroughAndLowBuffers) {
  StreamingCamera camera(every_frame_sent());
  ASSERT_TRUE(camera.ready());
  // With a source port told, the doctor can say why a blocking profile does no harm; the second
  // half of the test clears the capability and that part of the sentence goes.
  camera.report_source_port(20202);
  use_facts(ethernet2_facts);
  Result<Findings> findings = doctor_checks("line1", every_frame());
  ASSERT_TRUE(findings.ok()) << findings.error().text();
  // The same blocking profile that warns when no test packet arrives is ok here, because the
  // packets came through. Buffers come last and only warn: 512 of 4096 is low, although this run
  // lost nothing.
  EXPECT_EQ(findings_text(*findings),
            "ok    found         Model S S1 at 127.0.0.2, on `127.0.0.1`\n"
            "ok    control       opened, and this computer has control of it\n"
            "ok    drivers       no other vision software's driver on `Ethernet 2`\n"
            "ok    firewall      the Private profile blocks inbound traffic, and the camera's "
            "test packets still arrive: the stream opens its own way through\n"
            "ok    packets       the largest packet that arrives whole is 8192 bytes\n"
            "ok    stream        100 whole frames, nothing lost\n"
            "warn  buffers       `Ethernet 2` keeps 512 receive buffers of the 4096 it can: a card "
            "that runs out drops packets, about one frame in 500 at full rate on a busy link\n"
            "      fix (--fix):  " +
                raise_4096 + "\n");

  // Without a source port the firewall finding has no suffix; buffers that are not low are
  // listed.
  camera.scripted().set_u32(gige::reg_gvsp_capability, 0);
  // Both settings are already at their maximum, 2048 of 2048 and 64 of 64, so the finding is ok
  // and offers nothing to raise. The values are given once as strings and once as numbers, and
  // `PendingReceives` is reported as receive URBs.
  use_facts(
      R"({"alias":"Ethernet 2","category":"Private","profiles":[{"Name":"Private",)"
      R"("Enabled":"True","DefaultInboundAction":"Block"}],"receive_buffers":[)"
      R"({"RegistryKeyword":"*ReceiveBuffers","RegistryValue":"2048","NumericParameterMaxValue":"2048"},)"
      R"({"RegistryKeyword":"PendingReceives","RegistryValue":64,"NumericParameterMaxValue":64}]})");
  findings = doctor_checks("line1", every_frame());
  ASSERT_TRUE(findings.ok()) << findings.error().text();
  EXPECT_EQ(find(*findings, "firewall")->said,
            "the Private profile blocks inbound traffic, and the camera's test packets still "
            "arrive");
  EXPECT_EQ(find(*findings, "buffers")->said,
            "2048 receive buffers of 2048, 64 receive URBs of 64");
  EXPECT_EQ(find(*findings, "buffers")->state, FindingState::Ok);
}

TEST_F(CameraDoctor, FramesLostEvenAfterAskingAgain) {
  StreamingCamera camera;
  ASSERT_TRUE(camera.ready());
  // The camera takes requests for missing packets but `resend` is not set, so asking again brings
  // nothing back and the damaged frames count as lost. The next test sets it and gets the other
  // wording.
  camera.accept_resends();
  camera.lose_every = 4;
  Result<Findings> findings = doctor_checks("line1");
  ASSERT_TRUE(findings.ok()) << findings.error().text();
  const DoctorFinding* stream = find(*findings, "stream");
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->state, FindingState::Warn);
  // How many frames are lost depends on timing, so only the shape of the text is fixed.
  // `[1-9][0-9]*` rules out zero, which would mean the loss was never seen.
  EXPECT_TRUE(std::regex_match(
      stream->said,
      std::regex("100 whole frames, [1-9][0-9]* lost even after asking for the missing packets "
                 "again")))
      << stream->said;
  // The text says that packets were asked for again; the camera's own count proves that the
  // requests were sent.
  EXPECT_GT(camera.resend_requests, 0);
  ASSERT_TRUE(stream->fix);
  EXPECT_EQ(stream->fix->text, "velmor camera tune line1 --goal link --keep");
  EXPECT_FALSE(stream->fix->elevated);
}

TEST_F(CameraDoctor, FramesRescuedByAskingAgain) {
  StreamingCamera camera(every_frame_sent());
  ASSERT_TRUE(camera.ready());
  camera.accept_resends();
  // Now the missing packets are sent again and the frames end up whole. The finding must still
  // warn, because the link is losing packets even though no frame was lost.
  camera.resend = true;
  camera.lose_every = 4;
  home_.write("cameras.toml", "");  // no name: the tune command names the address
  Result<Findings> findings = doctor_checks("127.0.0.2", every_frame());
  ASSERT_TRUE(findings.ok()) << findings.error().text();
  const DoctorFinding* stream = find(*findings, "stream");
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->state, FindingState::Warn);
  // Two counts are reported, the frames that were rescued and the packets asked for, and neither
  // may be zero.
  EXPECT_TRUE(std::regex_match(stream->said,
                               std::regex("100 whole frames, [1-9][0-9]* of them only after asking "
                                          "again for [1-9][0-9]* lost packets: the link is "
                                          "dropping part of each burst")))
      << stream->said;
  EXPECT_EQ(stream->fix->text, "velmor camera tune 127.0.0.2 --goal link --keep");
}

TEST_F(CameraDoctor, NoWholeFrameWithAndWithoutLowBuffers) {
  StreamingCamera camera;
  ASSERT_TRUE(camera.ready());
  // Every picture is damaged, so no whole frame can arrive; this is the failing case, where losing
  // only some frames is a warning.
  camera.lose_every = 1;
  // The group at the end catches whatever follows the common sentence: nothing in the first run,
  // and the advice about receive buffers in the second.
  const std::regex said(
      "no whole frame in 10 s \\([1-9][0-9]* lost\\): test packets arrive and full frames do "
      "not, which is a link that loses bursts(.*)");
  Result<Findings> findings = doctor_checks("line1", short_stream());
  ASSERT_TRUE(findings.ok()) << findings.error().text();
  const DoctorFinding* stream = find(*findings, "stream");
  // The match refers to the characters of `stream->said` and does not copy them, so it has to be
  // checked before `findings` is assigned the second run.
  std::smatch match;
  ASSERT_TRUE(std::regex_match(stream->said, match, said)) << stream->said;
  EXPECT_EQ(match[1], "");
  EXPECT_EQ(stream->state, FindingState::Fail);
  EXPECT_EQ(stream->fix->text, "velmor camera tune line1 --goal link --keep");

  use_facts(ethernet2_facts);
  findings = doctor_checks("line1", short_stream());
  ASSERT_TRUE(findings.ok()) << findings.error().text();
  // The earlier pointer went stale when `findings` was assigned, so the finding is looked up
  // again.
  stream = find(*findings, "stream");
  ASSERT_TRUE(std::regex_match(stream->said, match, said)) << stream->said;
  EXPECT_EQ(match[1],
            ". Raise the card's receive buffers first (below); if it still loses, `velmor camera "
            "tune line1 --goal link --keep`");
  // With low buffers the elevated command takes the place of the tune command as the fix, because
  // raising them is the first thing to try; the tune command moves into the text. The `(below)`
  // there relies on the buffers finding coming after the stream, which the last check pins.
  EXPECT_EQ(stream->fix->text, raise_4096);
  EXPECT_TRUE(stream->fix->elevated);
  EXPECT_EQ(checks_of(*findings).back(), "buffers");
}

TEST_F(CameraDoctor, ACameraTriggeredByALineIsNotStreamTested) {
  StreamingCamera camera({.line_trigger = true});
  ASSERT_TRUE(camera.ready());
  const auto started = std::chrono::steady_clock::now();
  const ProgramOutput run = run_program({"camera", "doctor", "line1"});
  // A check that could not be made is a warning, and a report with nothing worse than warnings
  // exits with 0.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The time limit catches a doctor that sits waiting for pictures that cannot come while no line
  // triggers the camera.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
  EXPECT_NE(run.out.find("warn  stream        not tested: the camera takes a picture only when "
                         "Line1 triggers it. Check it again while the line is sending parts\n"),
            std::string::npos)
      << run.out;
  // No command can make the production line send parts, so the warning offers no fix.
  EXPECT_EQ(run.out.find("      fix"), std::string::npos);
}

// Behind a veth pair: a camera whose control another program holds, and one on another range.
TEST_F(CameraDoctor, ACameraThatAnswersDiscoveryButCannotBeOpenedOrReached) {
  gige::test::PeerNamespace ns("10.67.0.1", "10.67.0.2");
  VELMOR_REQUIRE_PEER(ns);
  {
    // The inner block ends this camera before the second half starts the fake inside the same
    // namespace.
    gige::test::ScriptedCamera held(gige::Ipv4(0), gige::test::streaming_description({}),
                                    ns.name());
    ASSERT_TRUE(held.ready());
    held.held = true;
    // Answers discovery with an acknowledgement and leaves other commands to the camera's usual
    // handling by returning nothing. The acknowledgement code is the command code plus one, and it
    // must carry the request's own id to be matched with it. The 248 zero bytes hold no model or
    // serial number, so `found` can say only the address.
    held.also = [](const gige::test::Received& r)
        -> std::optional<std::vector<gige::test::Responder::Reply>> {
      if (gige::test::request_command(r) != gige::cmd_discovery) return std::nullopt;
      return std::vector<gige::test::Responder::Reply>{{gige::test::ack(
          0, gige::cmd_discovery + 1, gige::test::request_id(r), gige::Bytes(248, 0))}};
    };
    Result<Findings> findings = doctor_checks("10.67.0.2");
    ASSERT_TRUE(findings.ok()) << findings.error().text();
    ASSERT_EQ(checks_of(*findings), (std::vector<std::string>{"found", "control"}));
    EXPECT_EQ((*findings)[0].said, "answers at 10.67.0.2");
    EXPECT_EQ((*findings)[0].state, FindingState::Ok);
    const DoctorFinding& control = (*findings)[1];
    EXPECT_EQ(control.state, FindingState::Fail);
    EXPECT_FALSE(control.fix);
    EXPECT_FALSE(control.said.empty());
    // A finding takes one line of the report, so the reason for the refusal must not carry a line
    // break.
    EXPECT_EQ(control.said.find('\n'), std::string::npos) << control.said;
  }

  // On a range the card cannot reach: found fails with the force-ip fix, nothing is opened.
  ASSERT_TRUE(ns.run_inside("ip addr flush dev " + ns.peer()));
  ASSERT_TRUE(ns.run_inside("ip addr add 192.168.77.5/24 dev " + ns.peer()));
  ASSERT_TRUE(ns.run_inside("ip route add 10.67.0.0/24 dev " + ns.peer()));
  gige::test::FakeCamera fake(ns.peer(), ns.name());
  Findings findings;
  // The fake needs a moment to start, so `nothing answers` and an empty or failed run count as not
  // ready yet. Other findings end the wait and are copied out for the checks below.
  ASSERT_TRUE(gige::test::eventually(
      [&] {
        Result<Findings> run = doctor_checks("192.168.77.5");
        if (!run.ok() || run->empty() || run->front().said.rfind("nothing answers", 0) == 0)
          return false;
        findings = *run;
        return true;
      },
      10s));
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].state, FindingState::Fail);
  EXPECT_EQ(findings[0].said, "Fake GV01 answers on `" + ns.host() +
                                  "`, but at 192.168.77.5, outside that port's range, so nothing "
                                  "else can reach it");
  ASSERT_TRUE(findings[0].fix);
  EXPECT_EQ(findings[0].fix->text, "velmor camera force-ip 192.168.77.5 10.67.0.5 --keep");
}

// Records the elevated runs: the arguments, and the script files found in the temporary folder
// while PowerShell "runs", with their folder's and their own permissions.
class RecordingPowerShell final : public PowerShellRunner {
 public:
  // What was on disk during one run. The script is removed after a run that started, so its text
  // and permissions have to be copied while PowerShell would be reading it.
  struct Seen {
    std::vector<std::string> arguments;
    fs::path script;
    std::string text;
    fs::perms folder_perms = fs::perms::none;
    fs::perms script_perms = fs::perms::none;
  };
  // No exit code: PowerShell cannot be started.
  RecordingPowerShell(fs::path temporary, std::optional<int> exit_code,
                      std::function<void()> on_run)
      : temporary_(std::move(temporary)), exit_code_(exit_code), on_run_(std::move(on_run)) {}

  bool can_start() const override { return true; }
  // Gathering through PowerShell gets an error, so the card facts in these tests come only from
  // the file named by VELMOR_DOCTOR_FACTS.
  Result<std::string> capture(const std::vector<std::string>& /*arguments*/) override {
    return Error("no gathering here");
  }
  Result<int> wait_for_exit(const std::vector<std::string>& arguments) override {
    Seen seen{arguments, {}, {}, {}, {}};
    // The search goes into subfolders because the script lies in a folder of its own under the
    // temporary one. Were there several scripts, the last one visited would be kept.
    for (const auto& entry : fs::recursive_directory_iterator(temporary_)) {
      if (entry.path().extension() != ".ps1") continue;
      seen.script = entry.path();
      seen.text = velmor::test::read_whole_file(entry.path().string());
      seen.folder_perms = fs::status(entry.path().parent_path()).permissions();
      seen.script_perms = fs::status(entry.path()).permissions();
    }
    // The run is recorded before the callback changes anything and before the error return, so an
    // attempt that could not start is counted too.
    runs.push_back(seen);
    if (on_run_) on_run_();
    if (!exit_code_) return Error("powershell: not found");
    return *exit_code_;
  }

  // Static, because the runner itself is handed over to replace_powershell_runner and the test
  // keeps no pointer to it. The records also outlive each test, so SetUp has to clear them.
  static inline std::vector<Seen> runs;

 private:
  fs::path temporary_;
  std::optional<int> exit_code_;
  std::function<void()> on_run_;
};

class CameraDoctorFix : public CameraDoctor {
 protected:
  void SetUp() override {
    CameraDoctor::SetUp();
    RecordingPowerShell::runs.clear();
  }
  // The runner must not outlive the test: its callback can hold references to the fixture and to
  // local variables of the test body.
  void TearDown() override { replace_powershell_runner(nullptr); }

  // The folder goes both into TMPDIR, where the doctor writes its script, and into the recorder,
  // which searches it. The two must agree or the recorder would find no script.
  void use_runner(const fs::path& temporary, std::optional<int> exit_code,
                  std::function<void()> on_run = {}) {
    env_.set("TMPDIR", temporary.string());
    replace_powershell_runner(
        std::make_unique<RecordingPowerShell>(temporary, exit_code, std::move(on_run)));
  }
  // Runs the command with standard output captured.
  Result<int> doctor(std::vector<std::string> words, std::string& out,
                     const DoctorTimes& times = short_stream()) {
    testing::internal::CaptureStdout();
    Result<int> code = camera_doctor(std::move(words), times);
    out = testing::internal::GetCapturedStdout();
    return code;
  }
};

// No `RegistryKeyword` is given, yet the expected command still names `*ReceiveBuffers`. The facts
// hold two elevated fixes: taking the driver off and raising 512 buffers to 4096.
const std::string driver_facts =
    R"({"alias":"Ethernet 2","receive_buffers":[{"RegistryValue":"512",)"
    R"("NumericParameterMaxValue":"4096"}],"bindings":[{"ComponentID":"pleora_ebus",)"
    R"("DisplayName":"eBUS Universal Pro"}]})";
const std::string disable_ebus =
    "Disable-NetAdapterBinding -Name 'Ethernet 2' -ComponentID 'pleora_ebus'";

TEST_F(CameraDoctorFix, NothingNeedsAnAdministrator) {
  StreamingCamera camera;
  ASSERT_TRUE(camera.ready());
  use_runner(home_ / "tmp", 0);
  fs::create_directories(home_ / "tmp");
  std::string out;
  Result<int> code = doctor({"line1", "--fix"}, out);
  ASSERT_TRUE(code.ok()) << code.error().text();
  EXPECT_EQ(*code, 0);
  // The note comes first and the normal report follows, so --fix with nothing to fix still tells
  // the state of the camera.
  EXPECT_EQ(out.rfind("Nothing here needs an administrator to fix.\nok    found ", 0), 0u) << out;
  EXPECT_TRUE(RecordingPowerShell::runs.empty());
}

TEST_F(CameraDoctorFix, ADeclinedPromptRunsNothingAndLeavesNothing) {
  StreamingCamera camera;
  ASSERT_TRUE(camera.ready());
  camera.lose_every = 1;  // no whole frame: the stream's fix raises the buffers too
  use_facts(driver_facts);
  // The quote in the folder name tests how the script's path is written into the PowerShell
  // command.
  const fs::path temporary = home_ / "it's";
  fs::create_directories(temporary);
  // A non-zero exit code is how a declined prompt shows itself to the doctor.
  use_runner(temporary, 1);
  std::string out;
  Result<int> code = doctor({"line1", "--fix"}, out);
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.error().kind(), ErrorKind::Other);
  EXPECT_EQ(code.error().text(),
            "the fixes did not run: Windows did not start them as administrator, which is what a "
            "declined prompt looks like. Run the doctor with --fix again and accept it, or run "
            "each fix above in a PowerShell opened as administrator.");
  const std::string raise =
      "Set-NetAdapterAdvancedProperty -Name 'Ethernet 2' -RegistryKeyword '*ReceiveBuffers' "
      "-RegistryValue 4096";
  // Each finding lists its own fix, so the raise appears under both stream and buffers, and the
  // script holds that command twice.
  EXPECT_EQ(out, "Fixing, as administrator (Windows will ask):\n  drivers: " + disable_ebus +
                     "\n  stream: " + raise + "\n  buffers: " + raise + "\n");

  ASSERT_EQ(RecordingPowerShell::runs.size(), 1u);
  const RecordingPowerShell::Seen& seen = RecordingPowerShell::runs[0];
  EXPECT_EQ(seen.text, disable_ebus + "\n" + raise + "\n" + raise);
  EXPECT_EQ(seen.script.filename(), "velmor-doctor-" + std::to_string(::getpid()) + ".ps1");
  EXPECT_EQ(seen.script.parent_path().parent_path(), temporary);
  // The folder is open to its owner only and the script can be read and written by its owner only,
  // so no other ordinary user can change what is about to run as administrator.
  EXPECT_EQ(seen.folder_perms, fs::perms::owner_all);
  EXPECT_EQ(seen.script_perms, fs::perms::owner_read | fs::perms::owner_write);
  // The path goes into the command as a PowerShell string, its quote doubled.
  std::string quoted = seen.script.string();
  quoted.replace(quoted.find("it's"), 4, "it''s");
  EXPECT_EQ(seen.arguments,
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command",
                                      "Start-Process powershell -Verb RunAs -Wait -ArgumentList "
                                      "'-NoProfile','-ExecutionPolicy','Bypass','-File','" +
                                          quoted + "'"}));
  EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(CameraDoctorFix, AnAcceptedPromptReportsTheSecondRunOnly) {
  StreamingCamera camera(every_frame_sent());
  ASSERT_TRUE(camera.ready());
  use_facts(driver_facts);
  fs::create_directories(home_ / "tmp");
  // The fix takes the driver off the card.
  use_runner(home_ / "tmp", 0, [&] {
    home_.write("facts.json", R"({"alias":"Ethernet 2","receive_buffers":[{"RegistryValue":)"
                              R"("4096","NumericParameterMaxValue":"4096"}]})");
  });
  std::string out;
  Result<int> code = doctor({"line1", "--fix"}, out, every_frame());
  ASSERT_TRUE(code.ok()) << code.error().text();
  EXPECT_EQ(*code, 0);
  ASSERT_EQ(RecordingPowerShell::runs.size(), 1u);
  // Two commands here, not three as after the declined prompt: the stream is whole, so it has no
  // fix of its own to add.
  EXPECT_EQ(RecordingPowerShell::runs[0].text, disable_ebus + "\n" + raise_4096);
  const std::string fixing =
      "Fixing, as administrator (Windows will ask):\n  drivers: " + disable_ebus +
      "\n  buffers: " + raise_4096 + "\n";
  // The report has to follow directly after the list of fixes. Findings of the first run printed
  // in between would break the comparison of the remainder.
  EXPECT_EQ(out.substr(0, fixing.size()), fixing);
  EXPECT_EQ(out.substr(fixing.size()),
            "ok    found         Model S S1 at 127.0.0.2, on `127.0.0.1`\n"
            "ok    control       opened, and this computer has control of it\n"
            "ok    drivers       no other vision software's driver on `Ethernet 2`\n"
            "ok    firewall      lets the camera's stream in\n"
            "ok    packets       the largest packet that arrives whole is 8192 bytes\n"
            "ok    stream        100 whole frames, nothing lost\n"
            "ok    buffers       4096 receive buffers of 4096\n");
  EXPECT_TRUE(fs::is_empty(home_ / "tmp"));

  // With --json: one line, the second run's report.
  use_facts(driver_facts);
  // The driver is back in the facts, so the fix runs again through the runner installed above. The
  // list of fixes must stay out of standard output here, or the output would no longer parse as
  // JSON.
  code = doctor({"--json", "line1", "--fix"}, out, every_frame());
  ASSERT_TRUE(code.ok()) << code.error().text();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  const nlohmann::json report = nlohmann::json::parse(out);
  EXPECT_EQ(report.at("checks")[2].at("said"), "no other vision software's driver on `Ethernet 2`");
}

TEST_F(CameraDoctorFix, AScriptThatCannotBeWrittenOrRun) {
  StreamingCamera camera;
  ASSERT_TRUE(camera.ready());
  // No test packet arrives, so the stream check is skipped and the test ends sooner; the drivers
  // and buffers findings still supply elevated fixes.
  camera.scripted().link_limit = 0;
  use_facts(driver_facts);
  const std::string name = "velmor-doctor-" + std::to_string(::getpid()) + ".ps1";

  // The temporary folder is a file: nothing is written and PowerShell is not started.
  use_runner(home_.write("not-a-folder", ""), 0);
  std::string out;
  Result<int> code = doctor({"line1", "--fix"}, out);
  ASSERT_FALSE(code.ok());
  // Only the start is compared, as the reason after the script's name comes from the system.
  EXPECT_EQ(code.error().text().rfind("writing " + name + ": ", 0), 0u) << code.error().text();
  EXPECT_TRUE(RecordingPowerShell::runs.empty());

  // PowerShell that cannot be started leaves the script where it is, for running by hand.
  const fs::path temporary = home_ / "tmp";
  fs::create_directories(temporary);
  use_runner(temporary, std::nullopt);
  code = doctor({"line1", "--fix"}, out);
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.error().text(), "starting PowerShell as administrator: powershell: not found");
  ASSERT_EQ(RecordingPowerShell::runs.size(), 1u);
  // This differs from the declined prompt, after which the temporary folder is empty.
  EXPECT_TRUE(fs::exists(RecordingPowerShell::runs[0].script));
  EXPECT_EQ(out.find("ok    found"), std::string::npos);  // no report
}

TEST_F(CameraDoctorFix, ThisBuildRefusesElevatedFixesBeforeAnythingRuns) {
  StreamingCamera camera;
  ASSERT_TRUE(camera.ready());
  camera.scripted().link_limit = 0;
  use_facts(driver_facts);
  const fs::path temporary = home_ / "tmp";
  fs::create_directories(temporary);
  env_.set("TMPDIR", temporary.string());
  // Goes through the program without installing the recorder, so it shows what this build does by
  // itself when elevated fixes are asked for.
  const ProgramOutput run = run_program({"camera", "doctor", "line1", "--fix"});
  EXPECT_EQ(run.exit_code, 69);
  // The report is printed even though --fix is refused, so the user still gets the command to run
  // by hand. The missing `Fixing` line and the empty folder show that the refusal comes before a
  // script is written.
  EXPECT_NE(run.out.find("      fix (--fix):  " + disable_ebus + "\n"), std::string::npos);
  EXPECT_EQ(run.out.find("Fixing"), std::string::npos);
  EXPECT_EQ(run.err.rfind("error: --fix runs these fixes in a PowerShell started as "
                          "administrator, which only the Windows build of velmor can do",
                          0),
            0u)
      << run.err;
  EXPECT_TRUE(fs::is_empty(temporary));
}

}  // namespace
}  // namespace velmor::cli
