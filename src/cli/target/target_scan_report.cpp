/*
 * Turns a finished scan into the text `target scan` shows, and prints nothing itself. The JSON
 * form is whole on its own, while the form for people comes in two strings, notes and agent lines,
 * so that the caller can send them to different streams. Both read the same `ScanDocument` and
 * leave it unchanged.
 */
#include "cli/target/target_scan_report.hpp"

#include <fmt/format.h>

#include "base/build_info.hpp"
#include "base/json_write.hpp"
#include "cli/shell/text_helpers.hpp"

namespace velmor::cli {

namespace {

// The phrase brings its own comma, so an unknown or other system adds nothing and the sentence in
// `ssh_line` still reads whole.
std::string_view system_phrase(const std::optional<std::string>& os) {
  if (os == "windows") return ", and runs Windows";
  if (os == "linux") return ", and runs Linux";
  return "";
}

// The address is given twice, in the sentence and in the command to copy; `<name>` and `<account>`
// stay as they are for the reader to fill in.
std::string ssh_line(const SshHost& host) {
  const std::string also =
      host.also_at.empty() ? std::string() : ", and at " + join_texts(host.also_at, ", ");
  return fmt::format(
      "{} answers SSH and has no agent{}{} ({}): velmor target install <name> {} --user "
      "<account>\n",
      host.address, system_phrase(host.os), also, host.banner, host.address);
}

}  // namespace

std::string scan_report_json(const ScanDocument& scan, const ScanPorts& ports) {
  nlohmann::json document = scan_json(scan);
  document["port"] = ports.agent;
  document["ssh_port"] = ports.ssh;
  return json_text(document) + "\n";
}

std::string scan_report_notes(const ScanDocument& scan, const ScanPorts& ports) {
  std::string notes;
  for (const SearchedNetwork& searched : scan.searched) {
    // A `narrowed_from` of 16 adds " (of a /16)": the range searched is only part of that network.
    const std::string of =
        searched.narrowed_from ? fmt::format(" (of a /{})", *searched.narrowed_from) : "";
    notes += fmt::format("searched {}{} on {}: {} addresses\n", searched.range, of,
                         searched.interface, searched.addresses);
  }
  // With SSH hosts found, the sentence ends in a colon and the lines added by the loop below
  // complete it.
  if (scan.found.empty()) {
    notes += scan.ssh.empty()
                 ? fmt::format(
                       "no velmor agent answered on port {}. On the machine with the cameras, "
                       "install Velmor from this desk (`velmor target install`), or run `velmor "
                       "agent` there and let it through that machine's firewall.\n",
                       ports.agent)
                 : fmt::format(
                       "no velmor agent answered on port {}; Velmor can be installed from here on "
                       "these:\n",
                       ports.agent);
  }
  for (const SshHost& host : scan.ssh) notes += ssh_line(host);
  return notes;
}

std::string scan_report_agents(const ScanDocument& scan) {
  std::string lines;
  for (const FoundAgent& agent : scan.found) {
    // A missing name becomes "-", so a line keeps its five tab-separated fields and a script can
    // count on their places.
    lines += fmt::format(
        "{}\t{}\t{}\t{}\t{}\n", agent.address, agent.agent.value_or("-"), agent.certificate,
        agent.paired ? "paired as " + *agent.paired : std::string("not paired"),
        agent.build ? version_text(*agent.build)
                    : std::string("a build from before builds said which they were"));
  }
  return lines;
}

}  // namespace velmor::cli
