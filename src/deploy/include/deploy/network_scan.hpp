// The sweep itself: every address of the ranges asked twice (agent, then SSH) by a fixed crowd
// of worker threads, and the answers put in order and merged once all have ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "deploy/scan_texts.hpp"
#include "deploy/sweep_ranges.hpp"

namespace velmor {

enum class ProbeKind { agent, ssh };

struct ScanJob {
  std::string network;  // the name of the range the address was swept from
  std::uint32_t address = 0;
  ProbeKind kind = ProbeKind::agent;
};

struct ScanPorts {
  std::uint16_t agent = 7374;
  std::uint16_t ssh = 22;
};

// A silent address holds a worker for 400 ms per probe, so many run at once.
inline constexpr std::size_t kScanWorkers = 384;

// Two jobs per address (the agent probe first), in the order of the ranges; an address swept by
// two ranges goes under the first one's name only.
std::vector<ScanJob> scan_jobs(std::span<const SweepRange> ranges);

// What the workers share. The job list is taken from its end; each list has its own lock, held
// only to take one job or to add one result.
struct ScanBoard {
  ScanBoard(std::vector<ScanJob> jobs_to_run, ScanPorts ports_to_ask,
            std::vector<std::pair<std::string, std::string>> paired_certificates)
      : jobs(std::move(jobs_to_run)), ports(ports_to_ask), paired(std::move(paired_certificates)) {}

  std::mutex jobs_lock;
  std::vector<ScanJob> jobs;
  std::mutex found_lock;
  std::vector<FoundAgent> found;
  std::mutex ssh_lock;
  std::vector<SshHost> ssh;
  // Read by every worker without a lock: nothing changes them during the scan.
  const ScanPorts ports;
  const std::vector<std::pair<std::string, std::string>> paired;  // (target, certificate)
};

// One worker: takes the last job and runs it, until no job is left.
void scan_worker(ScanBoard& board);

// Runs every job on `workers` threads (at least one, however few can be started) and returns
// the agents and SSH hosts found, ordered and merged.
struct ScanFindings {
  std::vector<FoundAgent> found;
  std::vector<SshHost> ssh;
};
ScanFindings run_scan(std::vector<ScanJob> jobs, ScanPorts ports,
                      std::vector<std::pair<std::string, std::string>> paired,
                      std::size_t workers = kScanWorkers);

// Agents by address and port; one that shows a certificate met earlier is folded into that one's
// `also_at`.
std::vector<FoundAgent> merge_found_agents(std::vector<FoundAgent> found);
// SSH hosts by address, without the machines that run an agent; one that shows a host key met
// earlier is folded into that one's `also_at`.
std::vector<SshHost> merge_ssh_hosts(std::vector<SshHost> hosts,
                                     std::span<const FoundAgent> agents);

}  // namespace velmor
