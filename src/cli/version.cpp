#include "cli/version.hpp"

#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "cli/usage_errors.hpp"

// The build stamps these in; a build made without them says what it does not know.
#ifndef VELMOR_VERSION
#define VELMOR_VERSION "0.0.0"
#endif
#ifndef VELMOR_COMMIT
#define VELMOR_COMMIT "unknown"
#endif
#ifndef VELMOR_DIRTY
#define VELMOR_DIRTY 0
#endif
#ifndef VELMOR_BUILT
#define VELMOR_BUILT "unknown"
#endif

namespace velmor::cli {

namespace {

std::string commit_text(const BuildInfo& info) {
  return info.dirty ? info.commit + "-dirty" : info.commit;
}

// The date part of `built`: its first ten bytes when it is longer and the cut falls between
// characters, else the whole text.
std::string date_text(const BuildInfo& info) {
  const std::string& built = info.built;
  if (built.size() > 10 && (static_cast<unsigned char>(built[10]) & 0xC0) != 0x80) {
    return built.substr(0, 10);
  }
  return built;
}

}  // namespace

BuildInfo build_info() {
  return BuildInfo{VELMOR_VERSION, VELMOR_COMMIT, VELMOR_DIRTY != 0, VELMOR_BUILT, kAgentProtocol};
}

std::string build_info_to_json(const BuildInfo& info) {
  nlohmann::json object = {{"built", info.built},
                           {"commit", info.commit},
                           {"dirty", info.dirty},
                           {"protocol", info.protocol},
                           {"version", info.version}};
  return json_text(object);
}

std::string version_text(const BuildInfo& info) {
  return "velmor " + info.version + " (" + commit_text(info) + ", " + date_text(info) +
         ", protocol " + std::to_string(info.protocol) + ")";
}

std::string build_text_short(const BuildInfo& info) {
  return commit_text(info) + ", " + date_text(info);
}

Result<int> version_command(std::vector<std::string> words) {
  bool json = false;
  for (const auto& word : words) {
    if (word != "--json") {
      return usage_error("--version takes --json and nothing else, not '" + word + "'");
    }
    json = true;
  }
  const BuildInfo info = build_info();
  std::string line = json ? build_info_to_json(info) : version_text(info);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}

}  // namespace velmor::cli
