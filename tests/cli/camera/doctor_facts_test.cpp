// The network card's facts as the camera doctor reads them, and the PowerShell commands built
// from them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "cli/camera/doctor_facts.hpp"
#include "cli/camera/powershell.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using nlohmann::json;

// Answers every capture with a fixed text (or fails), and records the arguments.
class CannedPowerShell final : public PowerShellRunner {
 public:
  // An empty `output` makes the later `capture` call fail; a text, even an empty one, is returned
  // as the answer.
  explicit CannedPowerShell(std::optional<std::string> output) : output_(std::move(output)) {}
  // Stays true even for a runner built with nullopt, so its failure shows up only in `capture`.
  // That is the path where PowerShell looks available and then does not start.
  bool can_start() const override { return true; }
  Result<std::string> capture(const std::vector<std::string>& arguments) override {
    // Recorded before the failure check, so a capture that fails is still counted.
    captured.push_back(arguments);
    if (!output_) return Error("cannot start powershell");
    return *output_;
  }
  Result<int> wait_for_exit(const std::vector<std::string>& /*arguments*/) override { return 1; }

  // Static because the runner itself is handed over as a `unique_ptr` and the tests keep no
  // pointer to it. The record also outlives the runner, and is shared by every instance.
  static inline std::vector<std::vector<std::string>> captured;

 private:
  std::optional<std::string> output_;
};

// Puts a canned runner in place for one scope. The destructor does not bring back the runner that
// was there before: it passes nullptr, which selects the build's own runner. After a nested guard
// ends, the outer guard's canned text is therefore gone too. Copying is deleted because a copy's
// destructor would take the runner away while the original is still in scope.
struct UsePowerShell {
  explicit UsePowerShell(std::optional<std::string> output) {
    // The record is static, so without this a test would see captures left by an earlier one. It
    // also wipes what an enclosing guard has recorded so far.
    CannedPowerShell::captured.clear();
    replace_powershell_runner(std::make_unique<CannedPowerShell>(std::move(output)));
  }
  ~UsePowerShell() { replace_powershell_runner(nullptr); }
  UsePowerShell(const UsePowerShell&) = delete;
  UsePowerShell& operator=(const UsePowerShell&) = delete;
};

TEST(DoctorFacts, CountsAreReadLeniently) {
  // A count may be a JSON number, a text, or a list holding one text. 18446744073709551615 is the
  // largest 64-bit value, and one more gives nullopt instead of wrapping round. One leading plus
  // is accepted, but a sign alone, a second sign or a leading space is not. A list holding a
  // number rather than a text is refused, and so is an empty list.
  const std::pair<json, std::optional<std::uint64_t>> cases[] = {
      {json::array({"512"}), 512},
      {"512", 512},
      {"+512", 512},
      {512, 512},
      {0, 0},
      {json(18446744073709551615ull), 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {-1, std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {" 5", std::nullopt},
      {1.5, std::nullopt},
      {json::array({512}), std::nullopt},
      {json::array(), std::nullopt},
      {nullptr, std::nullopt},
      {true, std::nullopt},
  };
  for (const auto& [value, count] : cases) EXPECT_EQ(json_count(value), count) << value.dump();
}

TEST(DoctorFacts, FieldsAndListsTakeWhateverShapeTheyComeIn) {
  // nlohmann reads a braced list of pairs that each start with a string as an object, so this is
  // one object with five fields.
  const json text_cases = {
      {"s", "Ethernet"}, {"n", 512}, {"b", true}, {"z", nullptr}, {"a", json::array({1, "x"})}};
  EXPECT_EQ(json_field_text(text_cases, "s"), "Ethernet");
  EXPECT_EQ(json_field_text(text_cases, "n"), "512");
  EXPECT_EQ(json_field_text(text_cases, "b"), "true");
  // A null field and a missing one both read as the empty text, so a caller cannot tell them
  // apart.
  EXPECT_EQ(json_field_text(text_cases, "z"), "");
  EXPECT_EQ(json_field_text(text_cases, "missing"), "");
  EXPECT_EQ(json_field_text(text_cases, "a"), "[1,\"x\"]");

  // The odd shapes are deliberate: null stands where a text or a list belongs, `bindings` is a
  // bare object instead of a list and counts as a list of one, a service name is a number, and an
  // unknown key is passed over.
  const AdapterFacts facts = adapter_facts_from_json(json::parse(R"({
    "alias": "Ethernet 2", "category": null, "profiles": null, "other": 1,
    "bindings": {"ComponentID": "ms_tcpip", "DisplayName": "TCP/IPv4"},
    "services": [{"Name": "Spooler"}, {"Name": 7, "DisplayName": "Seven"}],
    "receive_buffers": [{"RegistryKeyword": "", "RegistryValue": ["512"],
                         "NumericParameterMaxValue": "4096"},
                        {"RegistryKeyword": "PendingReceives", "RegistryValue": 64,
                         "NumericParameterMaxValue": 64},
                        {"RegistryKeyword": "ReceiveBufferLen", "RegistryValue": "-1",
                         "NumericParameterMaxValue": 10},
                        {"RegistryValue": 1.5, "NumericParameterMaxValue": 10}]})"));
  EXPECT_EQ(facts.alias, "Ethernet 2");
  EXPECT_EQ(facts.category, "");
  EXPECT_TRUE(facts.profiles.empty());
  ASSERT_EQ(facts.bindings.size(), 1u);
  EXPECT_EQ(facts.bindings[0].component_id, "ms_tcpip");
  ASSERT_EQ(facts.services.size(), 2u);
  EXPECT_EQ(facts.services[0].display_name, "");
  EXPECT_EQ(facts.services[1].name, "7");
  ASSERT_EQ(facts.receive_buffers.size(), 4u);
  // An empty keyword and an absent one, as in the last entry, both fall back to this name, so a
  // command built from the setting still names a property.
  EXPECT_EQ(facts.receive_buffers[0].registry_keyword, "*ReceiveBuffers");
  EXPECT_EQ(facts.receive_buffers[3].registry_keyword, "*ReceiveBuffers");

  // Only properties with both numbers give settings; PendingReceives is the USB adapter's URBs.
  const std::vector<ReceiveBufferSetting> settings = receive_buffer_settings(facts);
  // Four entries go in and two come out: "-1" and 1.5 are not counts, so the last two entries are
  // dropped.
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(settings[0].label, "receive buffers");
  EXPECT_EQ(settings[0].value, 512u);
  EXPECT_EQ(settings[0].max, 4096u);
  // 512 out of a possible 4096 is low, while the second setting already stands at its maximum of
  // 64 and is not.
  EXPECT_TRUE(settings[0].low());
  EXPECT_EQ(settings[1].label, "receive URBs");
  EXPECT_FALSE(settings[1].low());
  EXPECT_TRUE(receive_buffer_settings(std::nullopt).empty());

  // Not an object at all: empty facts, never a failure.
  const AdapterFacts nothing = adapter_facts_from_json(json::array({1}));
  EXPECT_EQ(nothing.alias, "");
  EXPECT_TRUE(nothing.bindings.empty());
}

TEST(DoctorFacts, OtherVisionSoftwareIsRecognisedByItsMakersWords) {
  // Letter case does not matter, as "gIgE" shows. "JAI" has to stand as a word of its own, or
  // "Jaipur" would match.
  const std::pair<const char*, bool> cases[] = {
      {"Intel(R) GigE Filter", true},
      {"gIgE", true},
      {"JAI", true},
      {"JAI SDK Filter", true},
      {"Jaipur", false},
      {"", false},
      {"pylon GigE Vision", true},
      {"Lucid Arena", true},
      {"ms_tcpip Internet Protocol", false},
      {"eBUS Universal Pro", true},
      {"Teledyne DALSA", true},
      {"Print Spooler", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_vision_software(text), expected) << text;

  AdapterFacts facts;
  facts.bindings = {{"ms_tcpip", "Internet Protocol Version 4"},
                    {"pleora_ebus", "eBUS Universal Pro Driver"},
                    {"ms_pacer", "QoS Packet Scheduler"},
                    {"mtxgige", "Matrox filter"}};
  // Matching bindings come back in their original order: the second and fourth of the four are
  // kept.
  const std::vector<AdapterBinding> drivers = vision_drivers(facts);
  ASSERT_EQ(drivers.size(), 2u);
  EXPECT_EQ(drivers[0].component_id, "pleora_ebus");
  EXPECT_EQ(drivers[1].component_id, "mtxgige");
}

TEST(DoctorFacts, TheFirewallProfileFollowsTheNetworkCategory) {
  struct Case {
    const char* category;
    std::vector<FirewallProfile> profiles;
    const char* name;
    bool blocks;
  };
  // "Private" and "DomainAuthenticated" select their own profiles, and the other categories here,
  // the empty one included, fall to Public. The category is compared with its exact case, so the
  // lowercase domain name becomes Public, finds no such profile in its list and does not block.
  // The profile's own values ignore case: "TRUE" with "block" blocks. When two profiles share a
  // name the first decides, so NotConfigured followed by Block does not block.
  const std::vector<Case> cases = {
      {"Private", {{"Private", "True", "Block"}}, "Private", true},
      {"DomainAuthenticated", {{"Domain", "TRUE", "block"}}, "Domain", true},
      {"domainauthenticated", {{"Domain", "True", "Block"}}, "Public", false},
      {"", {{"Public", "true", "Block"}}, "Public", true},
      {"Public", {{"Public", "False", "Block"}}, "Public", false},
      {"Public", {{"Public", "True", "Allow"}}, "Public", false},
      {"Public",
       {{"Public", "True", "NotConfigured"}, {"Public", "True", "Block"}},
       "Public",
       false},
      {"Private", {{"Public", "True", "Block"}}, "Private", false},
  };
  for (const Case& c : cases) {
    AdapterFacts facts;
    facts.category = c.category;
    facts.profiles = c.profiles;
    const FirewallVerdict verdict = firewall_profile(facts);
    EXPECT_EQ(verdict.name, c.name) << c.category;
    EXPECT_EQ(verdict.blocks, c.blocks) << c.category;
  }
  // The JSON value true reads as the text "true", so such a profile blocks too.
  const AdapterFacts from_json = adapter_facts_from_json(json::parse(
      R"({"category":"Private","profiles":[{"Name":"Private","Enabled":true,
          "DefaultInboundAction":"Block"}]})"));
  EXPECT_TRUE(firewall_profile(from_json).blocks);
}

TEST(DoctorFacts, FixCommandsQuoteEveryValueForPowerShell) {
  // Inside PowerShell single quotes a quote is written twice, so Cam'Svc becomes 'Cam''Svc'.
  // Without the doubling the name would end the string early and the rest would be read as code.
  EXPECT_EQ(service_stop_command({"Cam'Svc", "Camera Service"}),
            "Stop-Service -Name 'Cam''Svc' -Force; Set-Service -Name 'Cam''Svc' -StartupType "
            "Manual");
  EXPECT_EQ(binding_disable_command("Bob's card", {"pleora_ebus", "eBUS"}),
            "Disable-NetAdapterBinding -Name 'Bob''s card' -ComponentID 'pleora_ebus'");
  const ReceiveBufferSetting a{"receive buffers", 512, 4096, "*ReceiveBuffers"};
  const ReceiveBufferSetting b{"receive URBs", 8, 64, "PendingReceives"};
  // The new value is the setting's maximum, 4096, not its current 512, and the property is
  // addressed by registry keyword, not by label.
  EXPECT_EQ(receive_buffer_raise_command("Ethernet 2", a),
            "Set-NetAdapterAdvancedProperty -Name 'Ethernet 2' -RegistryKeyword "
            "'*ReceiveBuffers' -RegistryValue 4096");
  const std::vector<ReceiveBufferSetting> both = {a, b};
  EXPECT_EQ(receive_buffer_fix("Ethernet 2", both),
            receive_buffer_raise_command("Ethernet 2", a) + "; " +
                receive_buffer_raise_command("Ethernet 2", b));
  EXPECT_EQ(firewall_rule_command("192.168.4.0/22", "C:\\Tom's\\velmor.exe"),
            "New-NetFirewallRule -DisplayName 'Velmor GigE Vision stream (192.168.4.0/22)' "
            "-Direction Inbound -Action Allow -Protocol UDP -RemoteAddress '192.168.4.0/22' "
            "-Program 'C:\\Tom''s\\velmor.exe'");

  // A prefix of 22 keeps the top six bits of the third octet: 5 masked with 252 is 4, which gives
  // 192.168.4.0. An unknown prefix is taken as 24.
  EXPECT_EQ(camera_network(gige::Ipv4(192, 168, 5, 77), 22u), "192.168.4.0/22");
  EXPECT_EQ(camera_network(gige::Ipv4(192, 168, 5, 77), std::nullopt), "192.168.5.0/24");
  // The edge prefixes matter because shifting a 32-bit value by 32 is undefined in C++, so a mask
  // built by a plain shift would not be reliable for 0.
  EXPECT_EQ(camera_network(gige::Ipv4(192, 168, 5, 77), 0u), "0.0.0.0/0");
  EXPECT_EQ(camera_network(gige::Ipv4(192, 168, 5, 77), 32u), "192.168.5.77/32");

  // /proc/self/exe is Linux's link to the running program, so this check holds only there.
  EXPECT_EQ(this_program_path(), std::filesystem::canonical("/proc/self/exe").string());
}

TEST(DoctorFacts, TheGatheringScriptIsNineLines) {
  // The text is compared whole, with no newline after the last line. SilentlyContinue lets a
  // failing query leave its value empty while the JSON is still printed. The quoted "$(...)" forms
  // turn enum values into names, which ConvertTo-Json would otherwise write as numbers. Its
  // default depth is 2, and the registry values inside `receive_buffers` lie deeper, hence -Depth
  // 4.
  const std::string expected =
      "$ErrorActionPreference = 'SilentlyContinue'\n"
      "$a = Get-NetIPAddress -IPAddress '192.168.0.10' | Select-Object -First 1\n"
      "$alias = $a.InterfaceAlias\n"
      "$category = \"$((Get-NetConnectionProfile -InterfaceAlias $alias).NetworkCategory)\"\n"
      "$profiles = @(Get-NetFirewallProfile -PolicyStore ActiveStore | ForEach-Object { "
      "[pscustomobject]@{ Name = \"$($_.Name)\"; Enabled = \"$($_.Enabled)\"; "
      "DefaultInboundAction = \"$($_.DefaultInboundAction)\" } })\n"
      "$bindings = @(Get-NetAdapterBinding -Name $alias | Where-Object Enabled | Select-Object "
      "ComponentID, DisplayName)\n"
      "$services = @(Get-Service | Where-Object { $_.Status -eq 'Running' } | Select-Object "
      "Name, DisplayName)\n"
      "$rb = @(Get-NetAdapterAdvancedProperty -Name $alias | Where-Object { "
      "'*ReceiveBuffers','PendingReceives','ReceiveBufferLen' -contains $_.RegistryKeyword } | "
      "Select-Object RegistryKeyword, RegistryValue, NumericParameterMaxValue)\n"
      "[pscustomobject]@{ alias = $alias; category = $category; profiles = $profiles; "
      "bindings = $bindings; services = $services; receive_buffers = $rb } | ConvertTo-Json "
      "-Depth 4 -Compress";
  EXPECT_EQ(gathering_script(gige::Ipv4(192, 168, 0, 10)), expected);
}

TEST(DoctorFacts, AFactsFileIsUsedAsItStandsAndNothingIsGathered) {
  velmor::test::TempFolder folder("doctor-facts");
  velmor::test::ScopedEnv env;
  // The canned answer carries a different alias, so facts that came from PowerShell instead of the
  // file would show up as "Gathered".
  const UsePowerShell powershell(R"({"alias":"Gathered","services":[]})");
  const auto path = folder.write(
      "facts.json",
      R"({"alias":"Ethernet 2","services":[{"Name":"Spooler","DisplayName":"Print"}]})");
  env.set("VELMOR_DOCTOR_FACTS", path.string());
  std::optional<AdapterFacts> facts = doctor_facts(gige::Ipv4(192, 168, 0, 10));
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->alias, "Ethernet 2");
  ASSERT_EQ(facts->services.size(), 1u);  // not vision software, and kept
  EXPECT_EQ(facts->services[0].name, "Spooler");

  // Truncated JSON, an empty file and bytes that are not UTF-8 all give no facts. Once the
  // variable names a file, a bad or missing one does not lead to gathering instead.
  for (const char* broken : {"{\"alias\":", "", "\xff\xfe"}) {
    folder.write("broken.json", broken);
    env.set("VELMOR_DOCTOR_FACTS", (folder / "broken.json").string());
    EXPECT_FALSE(doctor_facts(gige::Ipv4(192, 168, 0, 10))) << broken;
  }
  env.set("VELMOR_DOCTOR_FACTS", (folder / "missing.json").string());
  EXPECT_FALSE(doctor_facts(gige::Ipv4(192, 168, 0, 10)));
  // Covers every call above, the good file as well as the broken and missing ones.
  EXPECT_TRUE(CannedPowerShell::captured.empty());
}

TEST(DoctorFacts, GatheredFactsKeepOnlyVisionSoftwaresServices) {
  velmor::test::ScopedEnv env;
  env.unset("VELMOR_DOCTOR_FACTS");
  // The spaces before the JSON and the line ending after it must not stop it from being parsed.
  const UsePowerShell powershell(
      "  {\"alias\":\"Ethernet\",\"services\":[{\"Name\":\"Spooler\",\"DisplayName\":\"Print "
      "Spooler\"},{\"Name\":\"pylon\",\"DisplayName\":\"Basler Camera Service\"}]}\r\n");
  std::optional<AdapterFacts> facts = doctor_facts(gige::Ipv4(10, 0, 0, 1));
  ASSERT_TRUE(facts);
  // Spooler is dropped here, though the same service is kept when it comes from a facts file: the
  // filter applies to gathered facts only.
  ASSERT_EQ(facts->services.size(), 1u);
  EXPECT_EQ(facts->services[0].name, "pylon");
  ASSERT_EQ(CannedPowerShell::captured.size(), 1u);
  const std::vector<std::string> expected = {"-NoProfile", "-NonInteractive", "-Command",
                                             gathering_script(gige::Ipv4(10, 0, 0, 1))};
  EXPECT_EQ(CannedPowerShell::captured[0], expected);

  // PowerShell that cannot start, and this build's own runner, give no facts.
  {
    // This guard clears the record on entry and, on leaving, removes the canned runner of the
    // outer `powershell` guard as well.
    const UsePowerShell broken(std::nullopt);
    EXPECT_FALSE(doctor_facts(gige::Ipv4(10, 0, 0, 1)));
  }
  replace_powershell_runner(nullptr);
  EXPECT_FALSE(powershell_runner().can_start());
  EXPECT_FALSE(doctor_facts(gige::Ipv4(10, 0, 0, 1)));
  // A variable that is not valid Unicode counts as not set: the facts are gathered.
  const UsePowerShell again(R"({"alias":"Gathered"})");
  // The byte 0xff never occurs in valid UTF-8. Unlike a path to a missing file, which gives no
  // facts, this value leads on to PowerShell.
  env.set("VELMOR_DOCTOR_FACTS", "/tmp/\xff");
  facts = doctor_facts(gige::Ipv4(10, 0, 0, 1));
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->alias, "Gathered");
}

}  // namespace
}  // namespace velmor::cli
