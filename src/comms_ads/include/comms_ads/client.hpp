// The ADS client: requests carried in AMS frames over one TCP connection to a PLC runtime, with
// invoke ids, symbol handles by name kept for the life of the connection, the upload of the
// symbol table and, when no source port is set, a port from the AMS router.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "comms_ads/ams.hpp"
#include "comms_ads/stream.hpp"

namespace velmor::ads {

// The largest AMS/TCP frame the client takes in; a longer one is refused before anything is
// reserved for it.
inline constexpr std::size_t kMaxClientFrame = std::size_t{64} << 20;

struct AdsSettings {
  std::string host;
  // For the connect, and for every read and write on the socket.
  std::chrono::nanoseconds timeout = std::chrono::seconds(2);
  std::uint16_t tcp_port = 48898;
  NetId target{};
  std::uint16_t target_port = 851;
  NetId source{};
  // 0 asks the AMS router for one.
  std::uint16_t source_port = 0;
};

// One open connection, used by one thread at a time. Dropping it releases every handle it
// resolved and the router port it holds.
class AdsClient {
 public:
  // Takes over a connected stream: sets its time-outs, and registers with the AMS router when
  // the settings' source port is 0.
  static Result<AdsClient> start(Socket stream, AdsSettings settings);

  AdsClient(AdsClient&& other) noexcept = default;
  AdsClient& operator=(AdsClient&& other) noexcept;
  AdsClient(const AdsClient&) = delete;
  AdsClient& operator=(const AdsClient&) = delete;
  ~AdsClient();

  // One request; the data of the response after its result code.
  Result<Bytes> request(std::uint16_t command, std::span<const std::uint8_t> data);
  Result<Bytes> read(std::uint32_t group, std::uint32_t offset, std::uint32_t length);
  Status write(std::uint32_t group, std::uint32_t offset, std::span<const std::uint8_t> bytes);
  Result<AdsState> read_state();
  Result<std::uint32_t> resolve_handle(std::string_view name);
  Result<Bytes> read_symbol(std::string_view name, std::uint32_t count);
  Status write_symbol(std::string_view name, std::span<const std::uint8_t> bytes);
  Result<std::vector<AdsSymbol>> upload_symbols();
  // Releases the handles and the router port and closes the connection; errors are ignored.
  void close();

  const AdsSettings& settings() const { return settings_; }
  std::uint32_t last_invoke_id() const { return invoke_; }
  // For tests of the wrap: the id the next request increments from.
  void set_invoke_counter(std::uint32_t value) { invoke_ = value; }

 private:
  AdsClient(Socket stream, AdsSettings settings)
      : settings_(std::move(settings)), stream_(std::move(stream)) {}
  Status register_with_router();

  AdsSettings settings_;
  Socket stream_;
  std::uint32_t invoke_ = 0;
  std::vector<std::pair<std::string, std::uint32_t>> handles_;
  bool answered_ = false;
  bool router_port_held_ = false;
};

// When `read` failed, the failure wrapped in a hint: a connection that never answered is what a
// PLC without a route to this computer does (naming `source`, this computer's Net ID); one that
// answered before has stopped answering. Nothing when the read succeeded.
std::optional<Error> not_answering_hint(const Status& read, bool answered, const NetId& source);

}  // namespace velmor::ads
