// A simulated OPC UA server on the loopback address that stands in for a PLC's: SecurityPolicy
// None, anonymous sessions, and Read, Write and Browse over a flat table of nodes whose String ids
// are dotted paths.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "comms_opcua/encoding.hpp"
#include "comms_opcua/socket.hpp"
#include "net/connection_server.hpp"

namespace velmor::opcua {

// The nodes every connection reads and writes, by the text form of their node ids, behind one
// mutex.
struct NodeTable {
  std::mutex mutex;
  std::map<std::string, Variant> nodes;
};

// The running server: a few threads serving a bounded set of connections. Dropping it closes the
// listener and every connection before it returns.
class FakeOpcuaServer {
 public:
  FakeOpcuaServer(std::string endpoint, std::shared_ptr<NodeTable> table,
                  std::unique_ptr<net::ConnectionServer> server)
      : endpoint_(std::move(endpoint)), table_(std::move(table)), server_(std::move(server)) {}
  FakeOpcuaServer(const FakeOpcuaServer&) = delete;
  FakeOpcuaServer& operator=(const FakeOpcuaServer&) = delete;

  // "opc.tcp://127.0.0.1:{port}".
  const std::string& endpoint() const { return endpoint_; }
  std::uint16_t port() const { return server_->port(); }
  const std::shared_ptr<NodeTable>& table() const { return table_; }

 private:
  std::string endpoint_;
  std::shared_ptr<NodeTable> table_;
  std::unique_ptr<net::ConnectionServer> server_;
};

// Listens on `address` ("127.0.0.1:0" for a port of the system's choice) and serves the points,
// each keyed by the text form of its node id (or its address as written when it is none).
Result<std::unique_ptr<FakeOpcuaServer>> start_fake_opcua_server(
    std::string_view address, const std::vector<std::pair<std::string, Variant>>& points);

// The request handle of a RequestHeader.
Result<std::uint32_t> read_request_header(OpcuaReader& reader);
void put_response_header(Buffer& out, std::uint32_t request_handle, std::uint32_t status);
void put_service_fault(Buffer& out, std::uint32_t request_handle, std::uint32_t status);

struct BrowseChild {
  std::string name;
  NodeId node;
  std::uint32_t node_class = 1;  // 1 Object, 2 Variable
};
// The children of a node in the table's dotted address space.
std::vector<BrowseChild> browse_children(const NodeId& node,
                                         const std::map<std::string, Variant>& table);

// Whether a write of `b` may replace `a`: the same kind, and for arrays the same length and the
// same kind element by element.
bool same_opcua_type(const Variant& a, const Variant& b);

// The String at the start of an ExtensionObject's body, none when it holds none.
std::optional<std::string> string_from_body(std::string_view body);

}  // namespace velmor::opcua
