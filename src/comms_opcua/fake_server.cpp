/*
 * Answers OPC UA clients over TCP from an in-memory table of named values, enough for a session
 * that reads, writes and browses. Each connection cuts its input into chunks and picks an answer
 * by the three type letters; MSG chunks go on to the service that their type id names. Answers are
 * appended to the connection's output in request order. The value table is shared between
 * connections and used under its mutex, while session activation belongs to one connection. Read,
 * Write and Browse get a fault until ActivateSession has succeeded on that connection.
 */
#include "comms_opcua/fake_server.hpp"

#include <memory>
#include <utility>

#include "comms_opcua/client.hpp"
#include "comms_opcua/status.hpp"
#include "net/connection_server.hpp"

namespace velmor::opcua {

namespace {

// One hour (60 * 60 * 1000), announced to the client in each OpenSecureChannel answer.
constexpr std::uint32_t kTokenLifetimeMs = 3600000;

// The Acknowledge body in wire order: protocol version 0, two buffer sizes of 64 KiB, then 0 and
// 0, which mean no limit on message size and chunk count.
void put_ack(Buffer& out) {
  for (const std::uint32_t field : {0U, 65536U, 65536U, 0U, 0U}) put_u32(out, field);
}

// The connection ends without an answer.
Error ends(std::string reason) {
  return Error(std::move(reason));
}

// Queues one final chunk for the peer.
Status send(Buffer& stream, std::string_view type, std::string_view body) {
  stream += frame_chunk(type, 'F', body);
  return ok();
}

// Takes the fields strictly in wire order, since the sequence number and request id can only be
// found after the three variable-length security fields. The request type behind the header is not
// read, so a renewal gets the same answer as a first opening: channel 1, token 1.
Status open_channel(Buffer& stream, OpcuaReader& reader) {
  VELMOR_CHECK(read_u32(reader));
  VELMOR_TRY_ASSIGN(const std::optional<std::string> policy, read_byte_string(reader));
  VELMOR_CHECK(read_byte_string(reader));
  VELMOR_CHECK(read_byte_string(reader));
  VELMOR_TRY_ASSIGN(const std::uint32_t sequence, read_u32(reader));
  VELMOR_TRY_ASSIGN(const std::uint32_t request_id, read_u32(reader));
  VELMOR_CHECK(read_node_id(reader));
  VELMOR_TRY_ASSIGN(const std::uint32_t handle, read_request_header(reader));
  // A null policy is refused like a foreign one. The ERR chunk is queued before the error is
  // returned, because the error itself carries nothing to the client.
  if (!policy || *policy != kSecurityPolicyNone) {
    Buffer refusal;
    put_u32(refusal, kBadSecurityPolicyRejected);
    put_string(refusal, "only SecurityPolicy None here");
    VELMOR_CHECK(send(stream, "ERR", refusal));
    return ends("a secured channel was asked for");
  }
  Buffer body;
  put_u32(body, 1);
  put_string(body, kSecurityPolicyNone);
  put_string(body, std::nullopt);
  put_string(body, std::nullopt);
  // The client's own sequence number and request id are sent back, so no counter is kept here; the
  // request id is what ties the answer to its request.
  put_u32(body, sequence);
  put_u32(body, request_id);
  encode_node_id(body, NodeId::numeric(0, type_ids::kOpenSecureChannelResponse));
  put_response_header(body, handle, 0);
  put_u32(body, 0);
  put_u32(body, 1);
  put_u32(body, 1);
  put_now_datetime(body);
  put_u32(body, kTokenLifetimeMs);
  put_string(body, "");
  return send(stream, "OPN", body);
}

// Writes one endpoint description, used by both CreateSession and GetEndpoints so that the two
// agree. The field order is the wire format: a field left out shifts all that follow.
void put_endpoint(Buffer& out, const std::string& url) {
  put_string(out, url);
  put_string(out, "urn:velmor:fake");
  put_string(out, "urn:velmor");
  put_localized_text(out, "Velmor fake OPC UA server");
  put_u32(out, 0);
  put_string(out, std::nullopt);
  put_string(out, std::nullopt);
  put_u32(out, 0);
  put_string(out, std::nullopt);
  put_u32(out, 1);
  put_string(out, kSecurityPolicyNone);
  put_u32(out, 1);
  // This policy id is the text ActivateSession compares the identity token with; change both
  // together.
  put_string(out, "anonymous");
  put_u32(out, 0);
  put_string(out, std::nullopt);
  put_string(out, std::nullopt);
  put_string(out, std::nullopt);
  put_string(out, kTransportProfileBinary);
  put_u8(out, 0);
}

// Answers the nodes in request order, one result each, so an unknown node costs only its own entry
// and not the whole request. On a decoding error the half-written answer is dropped, as the caller
// sends only after success.
Status answer_read(OpcuaReader& reader, NodeTable& table, Buffer& out, std::uint32_t handle) {
  // The maximum age is a double on the wire; it is not used, so reading any eight bytes is enough
  // to step over it.
  VELMOR_CHECK(read_i64(reader));
  VELMOR_CHECK(read_u32(reader));
  VELMOR_TRY_ASSIGN(const std::size_t count, read_array_length(reader));
  const std::lock_guard lock(table.mutex);
  encode_node_id(out, NodeId::numeric(0, type_ids::kReadResponse));
  put_response_header(out, handle, 0);
  put_u32(out, static_cast<std::uint32_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    VELMOR_TRY_ASSIGN(const NodeId node, read_node_id(reader));
    VELMOR_TRY_ASSIGN(const std::uint32_t attribute, read_u32(reader));
    // The index range and data encoding do not affect the answer but must be consumed, or the next
    // node would be read from the wrong place.
    VELMOR_CHECK(read_string(reader));
    VELMOR_CHECK(read_qualified_name(reader));
    const auto found = table.nodes.find(format_node_id(node));
    if (found == table.nodes.end()) {
      // The first byte of a data value is a mask of the parts that follow: 0x02 announces a status
      // alone, 0x01 a value alone.
      put_u8(out, 0x02);
      put_u32(out, kBadNodeIdUnknown);
    } else if (attribute == kAttributeValue) {
      put_u8(out, 0x01);
      encode_variant(out, found->second);
    } else if (attribute == kAttributeDataType) {
      put_u8(out, 0x01);
      // In namespace 0 the data type's node id has the same number as the built-in type, so a
      // Double, type 11, answers i=11.
      encode_variant(out, Variant::of(NodeId::numeric(0, builtin_type_id(found->second))));
    } else {
      put_u8(out, 0x02);
      put_u32(out, kBadAttributeIdInvalid);
    }
  }
  put_u32(out, 0);
  return ok();
}

// Statuses are collected while the request is decoded and written afterwards, one per node in
// request order.
Status answer_write(OpcuaReader& reader, NodeTable& table, Buffer& out, std::uint32_t handle) {
  VELMOR_TRY_ASSIGN(const std::size_t count, read_array_length(reader));
  const std::lock_guard lock(table.mutex);
  std::vector<std::uint32_t> statuses;
  for (std::size_t i = 0; i < count; ++i) {
    VELMOR_TRY_ASSIGN(const NodeId node, read_node_id(reader));
    VELMOR_CHECK(read_u32(reader));
    VELMOR_CHECK(read_string(reader));
    VELMOR_TRY_ASSIGN(DataValue data, read_data_value(reader));
    const auto found = table.nodes.find(format_node_id(node));
    if (found == table.nodes.end()) {
      // Writing never creates a node: the set of keys stays as it was at the start.
      statuses.push_back(kBadNodeIdUnknown);
    } else if (data.value && same_opcua_type(found->second, *data.value)) {
      // Only a value of the same type gets here, so a write cannot change what a later read of the
      // data type reports.
      found->second = std::move(*data.value);
      statuses.push_back(0);
    } else {
      statuses.push_back(kBadTypeMismatch);
    }
  }
  encode_node_id(out, NodeId::numeric(0, type_ids::kWriteResponse));
  put_response_header(out, handle, 0);
  put_u32(out, static_cast<std::uint32_t>(statuses.size()));
  for (const std::uint32_t status : statuses) put_u32(out, status);
  put_u32(out, 0);
  return ok();
}

// The view, direction, reference type and masks are read only to reach the next node; each node
// gets its full list of children whatever the filters say. A node without children, known or not,
// gets a good status and an empty list.
Status answer_browse(OpcuaReader& reader, NodeTable& table, Buffer& out, std::uint32_t handle) {
  VELMOR_CHECK(read_node_id(reader));
  VELMOR_CHECK(read_i64(reader));
  VELMOR_CHECK(read_u32(reader));
  VELMOR_CHECK(read_u32(reader));
  VELMOR_TRY_ASSIGN(const std::size_t count, read_array_length(reader));
  const std::lock_guard lock(table.mutex);
  encode_node_id(out, NodeId::numeric(0, type_ids::kBrowseResponse));
  put_response_header(out, handle, 0);
  put_u32(out, static_cast<std::uint32_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    VELMOR_TRY_ASSIGN(const NodeId node, read_node_id(reader));
    VELMOR_CHECK(read_u32(reader));
    VELMOR_CHECK(read_node_id(reader));
    VELMOR_CHECK(read_bool(reader));
    VELMOR_CHECK(read_u32(reader));
    VELMOR_CHECK(read_u32(reader));
    const std::vector<BrowseChild> children = browse_children(node, table.nodes);
    put_u32(out, 0);
    // The null continuation point tells the client that the list is complete, so it has no reason
    // to send BrowseNext.
    put_string(out, std::nullopt);
    put_u32(out, static_cast<std::uint32_t>(children.size()));
    for (const BrowseChild& child : children) {
      encode_node_id(out, NodeId::numeric(0, 47));
      put_u8(out, 1);
      encode_node_id(out, child.node);
      put_u16(out, 0);
      put_string(out, child.name);
      put_localized_text(out, child.name);
      put_u32(out, child.node_class);
      // The type definition follows the node class: 63 for entries that hold a value (class 2), 58
      // for the path levels between them.
      encode_node_id(out, NodeId::numeric(0, child.node_class == 2 ? 63 : 58));
    }
  }
  put_u32(out, 0);
  return ok();
}

// Works in two stages: services allowed without an activated session are answered in the first
// switch, and the rest pass the check on `active` before the second. An error return sends nothing
// and ends the connection, whereas a fault is a normal answer that keeps it open.
Status answer_service(Buffer& stream, OpcuaReader& reader, NodeTable& table, const std::string& url,
                      bool& active) {
  Buffer out;
  // Channel id, token id, sequence number and request id open the answer just as they opened the
  // request.
  for (int field = 0; field < 4; ++field) {
    VELMOR_TRY_ASSIGN(const std::uint32_t value, read_u32(reader));
    put_u32(out, value);
  }
  VELMOR_TRY_ASSIGN(const NodeId type, read_node_id(reader));
  if (type.kind != NodeId::Kind::Numeric || type.ns != 0) {
    return ends("a request type that is not numeric");
  }
  VELMOR_TRY_ASSIGN(const std::uint32_t handle, read_request_header(reader));
  switch (type.number) {
    case type_ids::kCreateSessionRequest:
      encode_node_id(out, NodeId::numeric(0, type_ids::kCreateSessionResponse));
      put_response_header(out, handle, 0);
      // Session id and authentication token are the same for every connection. That works because
      // the token in later requests is read and ignored; the connection itself identifies the
      // session.
      encode_node_id(out, NodeId::numeric(1, 1));
      encode_node_id(out, NodeId::numeric(1, 2));
      put_f64(out, 60000.0);
      put_string(out, std::string(32, '\0'));
      put_string(out, std::nullopt);
      put_u32(out, 1);
      put_endpoint(out, url);
      put_u32(out, 0);
      put_string(out, std::nullopt);
      put_string(out, std::nullopt);
      put_u32(out, 0);
      return send(stream, "MSG", out);
    case type_ids::kActivateSessionRequest: {
      VELMOR_CHECK(read_string(reader));
      VELMOR_CHECK(read_byte_string(reader));
      VELMOR_CHECK(read_array_length(reader));
      VELMOR_CHECK(read_array_length(reader));
      VELMOR_TRY_ASSIGN(const ExtensionObject token, read_extension_object(reader));
      // A token without a body, or with an unreadable or null policy id, becomes nullopt and is
      // refused like a wrong one.
      const std::optional<std::string> policy =
          token.body ? string_from_body(*token.body) : std::nullopt;
      if (policy != std::optional<std::string>("anonymous")) {
        put_service_fault(out, handle, kBadIdentityTokenRejected);
        return send(stream, "MSG", out);
      }
      active = true;
      encode_node_id(out, NodeId::numeric(0, type_ids::kActivateSessionResponse));
      put_response_header(out, handle, 0);
      put_string(out, std::string(32, '\0'));
      put_u32(out, 0);
      put_u32(out, 0);
      return send(stream, "MSG", out);
    }
    case type_ids::kGetEndpointsRequest:
      // Standard clients ask for the endpoints before they open a session; the one endpoint is
      // the same as CreateSession's.
      encode_node_id(out, NodeId::numeric(0, type_ids::kGetEndpointsResponse));
      put_response_header(out, handle, 0);
      put_u32(out, 1);
      put_endpoint(out, url);
      return send(stream, "MSG", out);
    case type_ids::kCloseSessionRequest:
      active = false;
      encode_node_id(out, NodeId::numeric(0, type_ids::kCloseSessionResponse));
      put_response_header(out, handle, 0);
      return send(stream, "MSG", out);
    default:
      break;
  }
  // An unsupported service also lands here before activation, so it is told about the session
  // first and about the missing support only once active.
  if (!active) {
    put_service_fault(out, handle, kBadSessionNotActivated);
    return send(stream, "MSG", out);
  }
  switch (type.number) {
    case type_ids::kReadRequest:
      VELMOR_CHECK(answer_read(reader, table, out, handle));
      break;
    case type_ids::kWriteRequest:
      VELMOR_CHECK(answer_write(reader, table, out, handle));
      break;
    case type_ids::kBrowseRequest:
      VELMOR_CHECK(answer_browse(reader, table, out, handle));
      break;
    default:
      put_service_fault(out, handle, kBadServiceUnsupported);
      break;
  }
  return send(stream, "MSG", out);
}

// One client's connection: the chunks it sends, answered in order, and whether its session is
// activated.
class OpcuaConnection final : public net::ConnectionHandler {
 public:
  OpcuaConnection(std::shared_ptr<NodeTable> table, std::string url)
      : table_(std::move(table)), url_(std::move(url)) {}

  // Returns false when the connection is to end, either by the client's CLO or by an error, whose
  // reason is dropped here.
  bool serve(std::string& input, std::string& output) override {
    const auto size_of = [](std::string_view head) -> std::optional<std::size_t> {
      OpcuaReader size_field(head.substr(4));
      const std::uint32_t size = read_u32(size_field).value();
      // The size counts the 8-byte header itself, so 8 is an empty body and anything smaller is
      // impossible.
      if (size < 8 || size > kMaxChunkSize) return std::nullopt;
      return size;
    };
    return net::serve_frames(input, 8, size_of, [&](std::string_view chunk) {
      const Result<bool> served = serve_chunk(chunk.substr(0, 3), chunk.substr(8), output);
      return served.ok() && *served;
    });
  }

 private:
  // Answers one chunk; false once the client closed the channel.
  Result<bool> serve_chunk(std::string_view type, std::string_view body, Buffer& out) {
    OpcuaReader reader(body);
    if (type == "HEL") {
      Buffer ack;
      put_ack(ack);
      VELMOR_CHECK(send(out, "ACK", ack));
    } else if (type == "OPN") {
      VELMOR_CHECK(open_channel(out, reader));
    } else if (type == "MSG") {
      VELMOR_CHECK(answer_service(out, reader, *table_, url_, active_));
    } else if (type == "CLO") {
      return false;
    } else {
      return ends("an unexpected message");
    }
    return true;
  }

  // Held jointly with the server and its other connections, so a write by one client is seen by
  // the next read of another.
  std::shared_ptr<NodeTable> table_;
  std::string url_;
  bool active_ = false;
};

}  // namespace

// Leaves the reader at the first byte of the service's own fields. Only the handle is kept, since
// the answer must repeat it.
Result<std::uint32_t> read_request_header(OpcuaReader& reader) {
  VELMOR_CHECK(read_node_id(reader));
  VELMOR_CHECK(read_i64(reader));
  VELMOR_TRY_ASSIGN(const std::uint32_t handle, read_u32(reader));
  VELMOR_CHECK(read_u32(reader));
  VELMOR_CHECK(read_string(reader));
  VELMOR_CHECK(read_u32(reader));
  VELMOR_CHECK(read_extension_object(reader));
  return handle;
}

void put_response_header(Buffer& out, std::uint32_t request_handle, std::uint32_t status) {
  put_now_datetime(out);
  put_u32(out, request_handle);
  put_u32(out, status);
  // An empty diagnostics mask, an empty string table, and an additional header made of a two-byte
  // null node id and a zero for no body.
  put_u8(out, 0);
  put_u32(out, 0);
  put_u8(out, 0);
  put_u8(out, 0);
  put_u8(out, 0);
}

// The fault carries its own type id, so it must be called before a response type id is written to
// `out`.
void put_service_fault(Buffer& out, std::uint32_t request_handle, std::uint32_t status) {
  encode_node_id(out, NodeId::numeric(0, type_ids::kServiceFault));
  put_response_header(out, request_handle, status);
}

Result<std::unique_ptr<FakeOpcuaServer>> start_fake_opcua_server(
    std::string_view address, const std::vector<std::pair<std::string, Variant>>& points) {
  VELMOR_TRY_ASSIGN(Listener listener, listen_on(address));
  // The port comes from the listener and not from `address`, so the URL names the port really
  // bound.
  const std::string url = "opc.tcp://127.0.0.1:" + std::to_string(listener.port);
  auto table = std::make_shared<NodeTable>();
  for (const auto& [point, value] : points) {
    Result<NodeId> id = parse_node_id(point);
    // Keys are stored in the form `format_node_id` gives, because reads and writes look nodes up
    // by that form. Text that does not parse is kept as it is, and of two equal points the later
    // wins.
    table->nodes.insert_or_assign(id ? format_node_id(*id) : point, value);
  }
  net::ServerLimits limits;
  // Matches the largest chunk `serve` accepts, so a chunk of the full size still fits the input.
  limits.max_input = kMaxChunkSize;
  VELMOR_TRY_ASSIGN(std::unique_ptr<net::ConnectionServer> server,
                    net::ConnectionServer::start(net::Listener(std::move(listener.socket)), limits,
                                                 [table, url](const net::SocketAddress&) {
                                                   return std::make_unique<OpcuaConnection>(table,
                                                                                            url);
                                                 }));
  return std::make_unique<FakeOpcuaServer>(url, std::move(table), std::move(server));
}

// Derives a tree from dotted names, as the table itself is flat. With ns=2;s=Plant.Tank.Level,
// Objects gives Plant, Plant gives Plant.Tank, and that gives Plant.Tank.Level. It takes no lock:
// `answer_browse` already holds the table's mutex.
std::vector<BrowseChild> browse_children(const NodeId& node,
                                         const std::map<std::string, Variant>& table) {
  std::vector<BrowseChild> children;
  const bool objects = node.is_numeric(0, 85);
  if (!objects && node.kind != NodeId::Kind::String) return children;
  for (const auto& entry : table) {
    Result<NodeId> key = parse_node_id(entry.first);
    // Points with other kinds of node id have no path to split, so they can be read and written
    // but do not show up in a browse.
    if (!key || key->kind != NodeId::Kind::String) continue;
    const std::string& path = key->bytes;
    std::string_view segment;
    std::string child_path;
    if (objects) {
      segment = std::string_view(path).substr(0, path.find('.'));
      child_path = std::string(segment);
    } else {
      // The length test comes first so that the index after it is in range. The dot test keeps
      // Plant.Tank2.Level from counting as a child of Plant.Tank.
      if (key->ns != node.ns || path.size() <= node.bytes.size() || !path.starts_with(node.bytes) ||
          path[node.bytes.size()] != '.') {
        continue;
      }
      const std::string_view tail = std::string_view(path).substr(node.bytes.size() + 1);
      segment = tail.substr(0, tail.find('.'));
      child_path = node.bytes + "." + std::string(segment);
    }
    NodeId child = NodeId::string(key->ns, std::move(child_path));
    bool seen = false;
    // Several points share a level: Plant.Tank.Level and Plant.Tank.Temp both yield Plant.Tank,
    // which is listed once. The namespace is part of the comparison, so equal names in two
    // namespaces stay apart.
    for (const BrowseChild& earlier : children) seen = seen || earlier.node == child;
    if (seen) continue;
    // A level that is also a point of its own counts as a variable, even when further points lie
    // below it.
    const std::uint32_t node_class = table.contains(format_node_id(child)) ? 2 : 1;
    children.push_back(BrowseChild{std::string(segment), std::move(child), node_class});
  }
  return children;
}

// Arrays must agree in length and, element by element, in type, so a three-element array cannot be
// replaced by one of two. Two empty arrays match.
bool same_opcua_type(const Variant& a, const Variant& b) {
  if (!a.is_array() || !b.is_array()) return a.kind() == b.kind();
  if (a.items().size() != b.items().size()) return false;
  for (std::size_t i = 0; i < a.items().size(); ++i) {
    if (!same_opcua_type(a.items()[i], b.items()[i])) return false;
  }
  return true;
}

// Reads the leading string of an identity token's body, which is its policy id; bytes after it are
// ignored. Failure and a null string both give nullopt.
std::optional<std::string> string_from_body(std::string_view body) {
  OpcuaReader reader(body);
  Result<std::optional<std::string>> text = read_string(reader);
  if (!text) return std::nullopt;
  return *text;
}

}  // namespace velmor::opcua
