// The two questions a scan asks each address: does a velmor agent answer its hello over TLS, and
// does an SSH server announce itself. Neither ever fails: what does not answer as asked is
// nothing found.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "deploy/scan_texts.hpp"

namespace velmor {

// How long a probe waits for the connection, and for each read or write after it.
inline constexpr std::chrono::milliseconds kProbeConnectLimit{400};
inline constexpr std::chrono::seconds kProbeSilenceLimit{2};
// Any host on the network may answer a hello; an answer longer than this is no agent's.
inline constexpr std::size_t kHelloAnswerCap = std::size_t{64} << 10;

// The agent answering GET /hello at `address`:`port`, whatever certificate it shows; address and
// certificate set, and what the hello says of its name, engine and build.
std::optional<FoundAgent> probe_agent_hello(std::uint32_t address, std::uint16_t port);

// The agent a hello answer shows: a 200 with a JSON body, or the 404 "no route" of an agent
// without the hello route; none for anything else.
std::optional<FoundAgent> agent_from_hello(std::string address, std::string certificate,
                                           std::uint16_t status, std::string_view body);

// The SSH server at `address`:`port` by the identification line it sends first; nothing is sent.
std::optional<SshHost> probe_ssh_banner(std::uint32_t address, std::uint16_t port);

// Whether what was read so far holds a line that begins with "SSH-".
bool holds_ssh_line(std::string_view read);
// The first line of `read` that announces protocol 2.0 (or 1.99), trimmed.
std::optional<std::string> ssh_banner_line(std::string_view read);
// "windows" or "linux" as the banner suggests, none when it does not say.
std::optional<std::string> banner_system(std::string_view banner);

}  // namespace velmor
