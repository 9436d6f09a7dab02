/*
 * Sweeps addresses for agents and SSH servers with a pool of threads. `scan_jobs` lays out two
 * probes per address, and the workers in `run_scan` share one board, from which they take jobs
 * until none are left and to which they add what answered. The job list and the two result lists
 * each have their own lock. Once the threads have ended, the results are merged.
 */
#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "deploy/network_scan.hpp"
#include "deploy/scan_probes.hpp"
#include "deploy/ssh_connection.hpp"

namespace velmor {

namespace {

std::optional<ScanJob> take_job(ScanBoard& board) {
  // Held only while a job is taken, so slow probes run side by side. Probes add no jobs, so an
  // empty list means the worker is done.
  const std::lock_guard lock(board.jobs_lock);
  if (board.jobs.empty()) return std::nullopt;
  ScanJob job = std::move(board.jobs.back());
  board.jobs.pop_back();
  return job;
}

void run_agent_probe(ScanBoard& board, const ScanJob& job) {
  std::optional<FoundAgent> agent = probe_agent_hello(job.address, board.ports.agent);
  if (!agent) return;
  agent->interface = job.network;
  // Read without a lock, as the workers do not change `paired`; the first pair with this
  // certificate gives the name.
  const auto paired = std::find_if(board.paired.begin(), board.paired.end(), [&](const auto& pin) {
    return pin.second == agent->certificate;
  });
  if (paired != board.paired.end()) agent->paired = paired->first;
  const std::lock_guard lock(board.found_lock);
  board.found.push_back(std::move(*agent));
}

void run_ssh_probe(ScanBoard& board, const ScanJob& job) {
  std::optional<SshHost> host = probe_ssh_banner(job.address, board.ports.ssh);
  if (!host) return;
  host->interface = job.network;
  // Opens a second connection, as the banner probe does no key exchange. If it fails, the host is
  // still reported, without a key.
  host->host_key = probe_ssh(fmt::format("{}:{}", host->address, board.ports.ssh));
  const std::lock_guard lock(board.ssh_lock);
  board.ssh.push_back(std::move(*host));
}

}  // namespace

std::vector<ScanJob> scan_jobs(std::span<const SweepRange> ranges) {
  std::vector<ScanJob> jobs;
  std::unordered_set<std::uint32_t> met;
  for (const SweepRange& range : ranges) {
    for (const std::uint32_t address : range.addresses) {
      // An address in two overlapping ranges is probed under the name of the first range only.
      if (!met.insert(address).second) continue;
      jobs.push_back(ScanJob{range.name, address, ProbeKind::agent});
      jobs.push_back(ScanJob{range.name, address, ProbeKind::ssh});
    }
  }
  return jobs;
}

void scan_worker(ScanBoard& board) {
  while (std::optional<ScanJob> job = take_job(board)) {
    if (job->kind == ProbeKind::agent) {
      run_agent_probe(board, *job);
    } else {
      run_ssh_probe(board, *job);
    }
  }
}

ScanFindings run_scan(std::vector<ScanJob> jobs, ScanPorts ports,
                      std::vector<std::pair<std::string, std::string>> paired,
                      std::size_t workers) {
  ScanBoard board(std::move(jobs), ports, std::move(paired));
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    try {
      threads.emplace_back([&board] { scan_worker(board); });
    } catch (const std::system_error&) {
      // The system gives no more threads: those started share the jobs.
      break;
    }
  }
  // Without a single worker thread this one does the work.
  if (threads.empty()) scan_worker(board);
  // The workers must have ended before the lists are moved out below, since that takes no lock.
  for (std::thread& thread : threads) thread.join();
  std::vector<FoundAgent> agents = merge_found_agents(std::move(board.found));
  // Needs the merged agents, because hosts at an agent's address, or at one in its `also_at`, are
  // dropped.
  std::vector<SshHost> hosts = merge_ssh_hosts(std::move(board.ssh), agents);
  return ScanFindings{std::move(agents), std::move(hosts)};
}

}  // namespace velmor
