// The services of the client: CreateSession (which also chooses the endpoint), ActivateSession,
// Read, Write, Browse with BrowseNext, CloseSession.
#include "comms_opcua/client.hpp"
#include "comms_opcua/status.hpp"

namespace velmor::opcua {

namespace {

// Wording for the refusal text of choose_endpoint. A number outside 1 to 3, such as 0, still gets
// words, so the list of offered endpoints can be built from whatever the server sent.
std::string mode_word(std::uint32_t mode) {
  switch (mode) {
    case 1:
      return "None";
    case 2:
      return "Sign";
    case 3:
      return "SignAndEncrypt";
    default:
      return "an unknown mode";
  }
}

// Decodes one EndpointDescription in wire order. Only the server name, security mode, policy and
// token policies are kept, but each field before the last one needed has to be read: strings vary
// in length and the reader only moves forward, so a skipped read would shift all that follows.
// Null strings become empty ones.
Result<EndpointChoice> read_endpoint(OpcuaReader& reader) {
  EndpointChoice endpoint;
  VELMOR_CHECK(read_string(reader));  // EndpointUrl
  VELMOR_CHECK(read_string(reader));  // ApplicationUri
  VELMOR_CHECK(read_string(reader));  // ProductUri
  VELMOR_TRY_ASSIGN(std::optional<std::string> name, read_localized_text(reader));
  endpoint.server_name = std::move(name).value_or("");
  VELMOR_CHECK(read_u32(reader));  // ApplicationType
  // GatewayServerUri, then DiscoveryProfileUri and the DiscoveryUrls array, which end the server's
  // ApplicationDescription.
  VELMOR_CHECK(read_string(reader));
  VELMOR_CHECK(read_string(reader));
  VELMOR_CHECK(read_string_array(reader));
  VELMOR_CHECK(read_byte_string(reader));  // ServerCertificate
  VELMOR_TRY_ASSIGN(endpoint.security_mode, read_u32(reader));
  VELMOR_TRY_ASSIGN(std::optional<std::string> policy, read_string(reader));
  endpoint.security_policy_uri = std::move(policy).value_or("");
  VELMOR_TRY_ASSIGN(const std::size_t tokens, read_array_length(reader));
  for (std::size_t i = 0; i < tokens; ++i) {
    EndpointChoice::TokenPolicy token;
    VELMOR_TRY_ASSIGN(std::optional<std::string> id, read_string(reader));
    token.policy_id = std::move(id).value_or("");
    VELMOR_TRY_ASSIGN(token.token_type, read_u32(reader));
    // IssuedTokenType, IssuerEndpointUrl and the token's own SecurityPolicyUri; they are read so
    // that the next token policy starts at the right byte.
    VELMOR_CHECK(read_string(reader));
    VELMOR_CHECK(read_string(reader));
    VELMOR_CHECK(read_string(reader));
    endpoint.token_policies.push_back(std::move(token));
  }
  VELMOR_CHECK(read_string(reader));  // TransportProfileUri
  VELMOR_CHECK(read_u8(reader));      // SecurityLevel
  return endpoint;
}

// An empty SignatureData, algorithm and signature both null, as fits a channel without security.
void put_null_signature(Buffer& out) {
  put_string(out, std::nullopt);
  put_string(out, std::nullopt);
}

}  // namespace

// The first endpoint with mode 1 and the None policy settles the outcome: its first token policy
// of type 0 (anonymous) is returned, and without one the call fails there and later endpoints are
// not looked at. The closing message is reached only when no endpoint was unsecured.
Result<ChosenEndpoint> choose_endpoint(const std::vector<EndpointChoice>& endpoints) {
  for (const EndpointChoice& endpoint : endpoints) {
    if (endpoint.security_mode != 1 || endpoint.security_policy_uri != kSecurityPolicyNone) {
      continue;
    }
    for (const EndpointChoice::TokenPolicy& token : endpoint.token_policies) {
      if (token.token_type == 0) return ChosenEndpoint{endpoint.server_name, token.policy_id};
    }
    return hardware_error(
        "the server's unsecured endpoint lets nobody in anonymously, and this build signs in "
        "anonymously only. Allow anonymous access on the server for this link.");
  }
  std::string offered;
  for (const EndpointChoice& endpoint : endpoints) {
    if (!offered.empty()) offered += ", ";
    // Keeps the short policy name after the last '#'. A URI ending in "#Basic256Sha256" with mode
    // 3 is listed as "Basic256Sha256 SignAndEncrypt"; a URI without '#' is shown whole.
    const std::size_t hash = endpoint.security_policy_uri.rfind('#');
    offered += hash == std::string::npos ? endpoint.security_policy_uri
                                         : endpoint.security_policy_uri.substr(hash + 1);
    offered += " " + mode_word(endpoint.security_mode);
  }
  return hardware_error("the server offers only secured endpoints (" + offered +
                        "), and this build speaks OPC UA without security. Turn on a None "
                        "endpoint on the server for this link; signed and encrypted channels are "
                        "not built yet.");
}

// Opens the session and returns the policy id that activate_session must send back. On the way it
// stores the authentication token and the chosen endpoint's server name in the client.
Result<std::string> OpcuaClient::create_session() {
  Buffer body;
  // The client's ApplicationDescription: two URIs, the name, type 1 (Client), no gateway, no
  // discovery profile and zero discovery URLs. The null string after it is the ServerUri.
  put_string(body, "urn:velmor:vision");
  put_string(body, "urn:velmor");
  put_localized_text(body, "Velmor Vision");
  put_u32(body, 1);
  put_string(body, std::nullopt);
  put_string(body, std::nullopt);
  put_u32(body, 0);
  put_string(body, std::nullopt);
  put_string(body, endpoint_);
  put_string(body, "velmor");
  put_string(body, clock_nonce());
  put_string(body, std::nullopt);
  // The requested session timeout in milliseconds, one minute; the 0 after it sets no limit on the
  // response size.
  put_f64(body, 60000.0);
  put_u32(body, 0);
  VELMOR_TRY_ASSIGN(const Buffer answer, call_service(type_ids::kCreateSessionRequest,
                                                      type_ids::kCreateSessionResponse, body));
  OpcuaReader reader(answer);
  VELMOR_CHECK(read_node_id(reader));
  VELMOR_TRY_ASSIGN(auth_token_, read_node_id(reader));
  // Set before the rest of the answer is decoded, so that a later failure, such as choose_endpoint
  // finding nothing usable, still leaves the session on record as created.
  session_created_ = true;
  // The revised timeout is a Double; reading it as an eight-byte integer merely steps over it. The
  // server's nonce and certificate follow.
  VELMOR_CHECK(read_i64(reader));
  VELMOR_CHECK(read_byte_string(reader));
  VELMOR_CHECK(read_byte_string(reader));
  VELMOR_TRY_ASSIGN(const std::size_t count, read_array_length(reader));
  std::vector<EndpointChoice> endpoints;
  for (std::size_t i = 0; i < count; ++i) {
    VELMOR_TRY_ASSIGN(EndpointChoice endpoint, read_endpoint(reader));
    endpoints.push_back(std::move(endpoint));
  }
  VELMOR_TRY_ASSIGN(ChosenEndpoint chosen, choose_endpoint(endpoints));
  server_name_ = std::move(chosen.server_name);
  return std::move(chosen.policy_id);
}

// Signs in anonymously; `policy_id` has to be the one create_session returned, since the server
// matches the token to its endpoint by that id.
Status OpcuaClient::activate_session(std::string_view policy_id) {
  Buffer body;
  put_null_signature(body);
  put_u32(body, 0);
  put_u32(body, 0);
  encode_node_id(body, NodeId::numeric(0, type_ids::kAnonymousIdentityToken));
  put_u8(body, 0x01);
  // The token is an ExtensionObject with a ByteString body, hence the nested lengths: for the
  // policy id "anon" the inner string takes 4 + 4 = 8 bytes, and the outer one writes the length 8
  // before them.
  Buffer token;
  put_string(token, policy_id);
  put_string(body, token);
  put_null_signature(body);
  VELMOR_CHECK(
      call_service(type_ids::kActivateSessionRequest, type_ids::kActivateSessionResponse, body));
  return ok();
}

// Reads one attribute of several nodes in a single call. Results follow the order and count of the
// server's answer; a failed node shows in its own status and does not fail the call.
Result<std::vector<ReadResult>> OpcuaClient::read(const std::vector<NodeId>& nodes,
                                                  std::uint32_t attribute) {
  Buffer body;
  // A maximum age of 0 asks for a fresh value, and 3 asks for no timestamps.
  put_f64(body, 0.0);
  put_u32(body, 3);
  put_u32(body, static_cast<std::uint32_t>(nodes.size()));
  for (const NodeId& node : nodes) {
    encode_node_id(body, node);
    put_u32(body, attribute);
    // No index range, so whole arrays come back, and a null qualified name for the default data
    // encoding.
    put_string(body, std::nullopt);
    put_u16(body, 0);
    put_string(body, std::nullopt);
  }
  VELMOR_TRY_ASSIGN(const Buffer answer,
                    call_service(type_ids::kReadRequest, type_ids::kReadResponse, body));
  OpcuaReader reader(answer);
  VELMOR_TRY_ASSIGN(const std::size_t count, read_array_length(reader));
  std::vector<ReadResult> results;
  for (std::size_t i = 0; i < count; ++i) {
    VELMOR_TRY_ASSIGN(DataValue data, read_data_value(reader));
    ReadResult result;
    // A result without a value never carries status 0: that case becomes kBadUnknown. A value
    // under a Bad status is dropped, while one under an Uncertain status such as 0x40000000 is
    // kept, because is_bad tests only the top bit.
    if (!data.value) {
      result.status = data.status == 0 ? kBadUnknown : data.status;
    } else if (is_bad(data.status)) {
      result.status = data.status;
    } else {
      result.value = std::move(data.value);
      result.status = data.status;
    }
    results.push_back(std::move(result));
  }
  return results;
}

Status OpcuaClient::write(const NodeId& node, const Variant& value) {
  Buffer body;
  put_u32(body, 1);
  encode_node_id(body, node);
  put_u32(body, kAttributeValue);
  put_string(body, std::nullopt);
  // The DataValue mask: only a value follows, with no status or timestamps.
  put_u8(body, 0x01);
  encode_variant(body, value);
  VELMOR_TRY_ASSIGN(const Buffer answer,
                    call_service(type_ids::kWriteRequest, type_ids::kWriteResponse, body));
  OpcuaReader reader(answer);
  VELMOR_TRY_ASSIGN(const std::size_t count, read_array_length(reader));
  if (count == 0) return ok();
  VELMOR_TRY_ASSIGN(const std::uint32_t status, read_u32(reader));
  if (is_bad(status)) {
    return hardware_error("the server refused the write to '" + format_node_id(node) +
                          "': " + status_name(status));
  }
  return ok();
}

// Decodes the layout that Browse and BrowseNext answers share. References are appended to `refs`,
// so pages add up, while `point` is replaced on each call.
Status OpcuaClient::browse_results(const NodeId& node, std::string_view answer,
                                   std::vector<BrowseReference>& refs,
                                   std::optional<std::string>& point) {
  OpcuaReader reader(answer);
  VELMOR_TRY_ASSIGN(const std::size_t results, read_array_length(reader));
  // Without this the last page would leave the old point in place and the loop in browse would not
  // end.
  point.reset();
  for (std::size_t r = 0; r < results; ++r) {
    VELMOR_TRY_ASSIGN(const std::uint32_t status, read_u32(reader));
    VELMOR_TRY_ASSIGN(std::optional<std::string> continuation, read_byte_string(reader));
    if (continuation && !continuation->empty()) point = std::move(continuation);
    VELMOR_TRY_ASSIGN(const std::size_t count, read_array_length(reader));
    for (std::size_t i = 0; i < count; ++i) {
      BrowseReference ref;
      VELMOR_CHECK(read_node_id(reader));
      VELMOR_CHECK(read_bool(reader));
      VELMOR_TRY_ASSIGN(ref.node, read_expanded_node_id(reader));
      VELMOR_CHECK(read_qualified_name(reader));
      VELMOR_CHECK(read_localized_text(reader));
      VELMOR_TRY_ASSIGN(ref.node_class, read_u32(reader));
      VELMOR_CHECK(read_expanded_node_id(reader));
      refs.push_back(std::move(ref));
    }
    // Checked only after this result's references are read, so `refs` may already have grown when
    // the call fails.
    if (is_bad(status)) {
      return hardware_error("the server would not list '" + format_node_id(node) +
                            "': " + status_name(status));
    }
  }
  return ok();
}

// `limit` decides whether to fetch another page and does not trim the list. With pages of 1000 and
// a limit of 1500, the second page is still fetched and 2000 references are returned; a limit of 0
// still returns the first page.
Result<std::vector<BrowseReference>> OpcuaClient::browse(const NodeId& node, std::size_t limit) {
  Buffer body;
  put_u8(body, 0x00);
  put_u8(body, 0x00);
  put_u64(body, 0);
  put_u32(body, 0);
  put_u32(body, 1000);
  put_u32(body, 1);
  encode_node_id(body, node);
  // Forward direction, hierarchical references (i=33) with their subtypes, every node class, and
  // all six result fields, which browse_results relies on.
  put_u32(body, 0);
  encode_node_id(body, NodeId::numeric(0, 33));
  put_u8(body, 1);
  put_u32(body, 0);
  put_u32(body, 63);
  VELMOR_TRY_ASSIGN(const Buffer answer,
                    call_service(type_ids::kBrowseRequest, type_ids::kBrowseResponse, body));
  std::vector<BrowseReference> refs;
  std::optional<std::string> point;
  VELMOR_CHECK(browse_results(node, answer, refs, point));
  // The server holds the rest of a long list behind a continuation point; follow it while the
  // caller wants more, and give it back otherwise, so the server's points are never used up.
  while (point) {
    const bool release = refs.size() >= limit;
    Buffer next;
    put_u8(next, release ? 1 : 0);
    put_u32(next, 1);
    put_string(next, *point);
    VELMOR_TRY_ASSIGN(const Buffer more, call_service(type_ids::kBrowseNextRequest,
                                                      type_ids::kBrowseNextResponse, next));
    // The answer to a release holds no references to add, so it is not decoded.
    if (release) break;
    VELMOR_CHECK(browse_results(node, more, refs, point));
  }
  return refs;
}

// The single byte asks the server to delete the session's subscriptions too.
Status OpcuaClient::close_session() {
  Buffer body;
  put_u8(body, 1);
  VELMOR_CHECK(call_service(type_ids::kCloseSessionRequest, type_ids::kCloseSessionResponse, body));
  return ok();
}

}  // namespace velmor::opcua
