// What `target scan` prints: one JSON object, or notes on standard error and a line per agent.
#pragma once

#include <string>

#include "deploy/network_scan.hpp"
#include "deploy/scan_texts.hpp"

namespace velmor::cli {

// The whole scan as one line of JSON, the ports beside the document's keys.
std::string scan_report_json(const ScanDocument& scan, const ScanPorts& ports);
// For standard error: what was searched, whether any agent answered, each SSH host.
std::string scan_report_notes(const ScanDocument& scan, const ScanPorts& ports);
// For standard output: one tab-separated line per agent.
std::string scan_report_agents(const ScanDocument& scan);

}  // namespace velmor::cli
