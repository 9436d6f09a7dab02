// The OPC UA client over TCP: Hello, one secure channel with SecurityPolicy None (renewed before
// its token runs out), an anonymous session, and the Read, Write and Browse services, strictly one
// request and one answer at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms_opcua/encoding.hpp"
#include "comms_opcua/socket.hpp"

namespace velmor::opcua {

inline constexpr std::string_view kSecurityPolicyNone =
    "http://opcfoundation.org/UA/SecurityPolicy#None";
inline constexpr std::string_view kTransportProfileBinary =
    "http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary";

// The largest chunk, and the largest answer put together from chunks.
inline constexpr std::uint32_t kMaxChunkSize = 16 * 1024 * 1024;

// Binary-encoding ids of the messages and services used here.
namespace type_ids {
inline constexpr std::uint32_t kServiceFault = 397;
inline constexpr std::uint32_t kOpenSecureChannelRequest = 446;
inline constexpr std::uint32_t kOpenSecureChannelResponse = 449;
inline constexpr std::uint32_t kCloseSecureChannelRequest = 452;
inline constexpr std::uint32_t kGetEndpointsRequest = 428;
inline constexpr std::uint32_t kGetEndpointsResponse = 431;
inline constexpr std::uint32_t kCreateSessionRequest = 461;
inline constexpr std::uint32_t kCreateSessionResponse = 464;
inline constexpr std::uint32_t kActivateSessionRequest = 467;
inline constexpr std::uint32_t kActivateSessionResponse = 470;
inline constexpr std::uint32_t kCloseSessionRequest = 473;
inline constexpr std::uint32_t kCloseSessionResponse = 476;
inline constexpr std::uint32_t kBrowseRequest = 527;
inline constexpr std::uint32_t kBrowseResponse = 530;
inline constexpr std::uint32_t kBrowseNextRequest = 533;
inline constexpr std::uint32_t kBrowseNextResponse = 536;
inline constexpr std::uint32_t kReadRequest = 631;
inline constexpr std::uint32_t kReadResponse = 634;
inline constexpr std::uint32_t kWriteRequest = 673;
inline constexpr std::uint32_t kWriteResponse = 676;
inline constexpr std::uint32_t kAnonymousIdentityToken = 321;
}  // namespace type_ids

inline constexpr std::uint32_t kAttributeValue = 13;
inline constexpr std::uint32_t kAttributeDataType = 14;

// One chunk as read: the three type letters and the chunk letter, and the body after the 8-byte
// header.
struct Chunk {
  std::string head;
  std::string body;

  std::string_view type() const { return std::string_view(head).substr(0, 3); }
  char chunk_type() const { return head[3]; }
};

// The 8-byte chunk header (type, chunk letter, size including the header) and the body.
Buffer frame_chunk(std::string_view type, char chunk_type, std::string_view body);

// The type letters of a chunk refused for its size: a peer that is no OPC UA server (an HTTP
// server's "HTTP/1.1") is known by them.
struct RefusedChunkHead final : ErrorDetail {
  explicit RefusedChunkHead(std::string letters) : type(std::move(letters)) {}
  std::string type;
};

// Reads one chunk; a size outside 8 to 16 MiB is refused with "a message of {} bytes". With
// `stop` the reads give up once it is set (see `read_exact`).
Result<Chunk> read_chunk(int fd, const std::atomic<bool>* stop = nullptr);

// The host:port an endpoint's client connects to: "opc.tcp://plc" gives "plc:4840".
Result<std::string> parse_opcua_endpoint(std::string_view endpoint);

// One whole answer: its type letters and its body (continuation bodies joined on).
struct OpcuaMessage {
  std::string type;
  Buffer body;
};

// What the client keeps of an endpoint of a CreateSession answer.
struct EndpointChoice {
  struct TokenPolicy {
    std::string policy_id;
    std::uint32_t token_type = 0;
  };
  std::string security_policy_uri;
  std::uint32_t security_mode = 0;
  std::string server_name;
  std::vector<TokenPolicy> token_policies;
};

// The endpoint to activate with, by the rules of a client without security: the first None
// endpoint, and its first anonymous token policy. Its server name and policy id, or why none fits.
struct ChosenEndpoint {
  std::string server_name;
  std::string policy_id;
};
Result<ChosenEndpoint> choose_endpoint(const std::vector<EndpointChoice>& endpoints);

// One entry of a Read answer: the value unless the server gave none, and its status.
struct ReadResult {
  std::optional<Variant> value;
  std::uint32_t status = 0;
};

// One reference of a Browse answer.
struct BrowseReference {
  NodeId node;
  std::uint32_t node_class = 0;
};

// Opens the TCP connection to "host:port" within the time limit, as a blocking socket.
using Connector =
    std::function<Result<Socket>(const std::string& host_port, std::chrono::milliseconds limit)>;

// A connection with its secure channel and activated session. Dropping it closes the session and
// the channel, sending nothing on a channel that never opened.
class OpcuaClient {
 public:
  // Everything from the TCP connection to an activated session.
  static Result<std::unique_ptr<OpcuaClient>> connect(std::string endpoint,
                                                      std::chrono::milliseconds timeout,
                                                      const Connector& connector);
  ~OpcuaClient();
  OpcuaClient(const OpcuaClient&) = delete;
  OpcuaClient& operator=(const OpcuaClient&) = delete;

  const std::string& endpoint() const { return endpoint_; }
  const std::string& server_name() const { return server_name_; }
  std::uint32_t token_id() const { return token_id_; }

  // One whole answer, with ERR answers and answers in several chunks handled.
  Result<OpcuaMessage> receive_message();
  // Opens the channel (request type 0) or renews it (request type 1, on the same channel).
  Status open_secure_channel(std::uint32_t request_type = 0);
  // Appends a RequestHeader and advances the request handle.
  void write_request_header(Buffer& out);
  // Sends one service request and gives the answer's bytes after its ResponseHeader. Answers to
  // other requests (late ones, after a time-out) are skipped, at most 64 of them.
  Result<Buffer> call_service(std::uint32_t request_id, std::uint32_t response_id,
                              std::string_view body);

  Result<std::string> create_session();
  Status activate_session(std::string_view policy_id);
  Result<std::vector<ReadResult>> read(const std::vector<NodeId>& nodes, std::uint32_t attribute);
  Status write(const NodeId& node, const Variant& value);
  // The node's forward hierarchical references, following continuation points until at least
  // `limit` references are known; a continuation point left over is released.
  Result<std::vector<BrowseReference>> browse(const NodeId& node, std::size_t limit = 1000);
  Status close_session();

 private:
  OpcuaClient(std::string endpoint, std::chrono::milliseconds timeout, Socket socket);
  void close();
  Status send_message(std::string_view type, std::string_view body);
  // A MSG or CLO: the sequence header, the type id, a RequestHeader and the service body.
  Status send_request(std::string_view type, std::uint32_t request_id,
                      std::string_view service_body);
  Result<Buffer> browse_call(std::uint32_t request_id, std::uint32_t response_id,
                             std::string_view body);
  Status browse_results(const NodeId& node, std::string_view answer,
                        std::vector<BrowseReference>& refs, std::optional<std::string>& point);

  std::string endpoint_;
  std::string server_name_;
  NodeId auth_token_;
  Socket socket_;
  std::uint32_t channel_id_ = 0;
  std::uint32_t token_id_ = 0;
  std::uint32_t sequence_number_ = 0;
  std::uint32_t request_handle_ = 0;
  std::uint32_t timeout_ms_ = 0;
  bool channel_open_ = false;
  bool session_created_ = false;
  // When the current token was granted and for how long (0: no renewal).
  std::chrono::steady_clock::time_point token_granted_;
  std::uint32_t token_lifetime_ms_ = 0;
};

// Reads a ResponseHeader after the answer's type id: a Bad result or a ServiceFault is the
// server's refusal, and another type than `expected` an answer to something else.
Status check_response_header(OpcuaReader& reader, const NodeId& type_id, std::uint32_t expected);

// The 32-byte ClientNonce, made from the clock.
std::string clock_nonce();

}  // namespace velmor::opcua
