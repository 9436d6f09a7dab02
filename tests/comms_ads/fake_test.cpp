// The simulated ADS device, served to this system's client and to raw frames.
#include <gtest/gtest.h>

#include "comms/ads_link.hpp"
#include "comms_ads/client.hpp"
#include "comms_ads/fake.hpp"
#include "comms_ads/fake_device.hpp"

namespace velmor::ads {
namespace {

using test::kPoints;
using test::start;

// With `source_port` 0 the client registers with the router and takes the address it is given, so
// the `source` set here is replaced. A port other than 0 skips registration, and the client speaks
// as 10.1.2.3.1.1 with that port.
AdsSettings toward(const FakeAdsDevice& device, std::uint16_t source_port = 0) {
  AdsSettings settings;
  settings.host = "127.0.0.1";
  settings.tcp_port = device.port();
  settings.target = {127, 0, 0, 1, 1, 1};
  settings.source = {10, 1, 2, 3, 1, 1};
  settings.source_port = source_port;
  return settings;
}

AdsClient client_of(const FakeAdsDevice& device, std::uint16_t source_port = 0) {
  return comms::connect_ads_client(toward(device, source_port)).value();
}

// Waits up to 200 ms for the next event and takes the first such silence as the end. Call it once
// the clients have finished, since an event that comes after a longer pause would be left out.
std::vector<FakeAdsEvent> drain(FakeAdsDevice& device) {
  std::vector<FakeAdsEvent> events;
  while (std::optional<FakeAdsEvent> e = device.next_event(std::chrono::milliseconds(200))) {
    events.push_back(std::move(*e));
  }
  return events;
}

TEST(FakeAdsDevice, ServesTheClient) {
  FakeAdsDevice device = start();
  {
    AdsClient a = client_of(device);
    // The settings read back hold what the router assigned, not the 10.1.2.3.1.1 that `toward` put
    // in.
    EXPECT_EQ(net_id_text(a.settings().source), "10.0.0.9.1.1");
    EXPECT_EQ(a.settings().source_port, kFakeRouterPort);
    EXPECT_EQ(a.read_state().value().name(), "Run");
    // Handles count from 100 in the order of the symbol table: the first symbol is 100,
    // MAIN.nCount 101 and the fourth, MAIN.SText, 103. The lookup ignores case, as the lower-case
    // name shows.
    EXPECT_EQ(a.resolve_handle("main.trigger").value(), 100u);
    EXPECT_EQ(a.resolve_handle("MAIN.SText").value(), 103u);
    EXPECT_EQ(a.resolve_handle("MAIN.nothing").error().text(),
              "resolving PLC symbol 'MAIN.nothing': ADS error 0x710: symbol not found: the PLC "
              "has no variable by that name");
    // Values: zeros first, then what was written, also on another connection.
    EXPECT_EQ(a.read_symbol("MAIN.nCount", 4).value(), (Bytes{0, 0, 0, 0}));
    // 24 REAL elements of 4 bytes each make 96 bytes.
    EXPECT_EQ(a.read_symbol("MAIN.afX", 96).value(), Bytes(96, 0));
    ASSERT_TRUE(a.write_symbol("MAIN.nCount", Bytes{1, 2, 3, 4}).ok());
    // The length asked for need not match what was written: six bytes come back as the four
    // written and two zeros, and two bytes are the first two of the four.
    EXPECT_EQ(a.read_symbol("MAIN.nCount", 6).value(), (Bytes{1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(a.read_symbol("MAIN.nCount", 2).value(), (Bytes{1, 2}));
    // A port of its own keeps this second client from registering, so it adds no registration to
    // the events checked below. What it reads shows that values belong to the device and not to a
    // connection.
    AdsClient b = client_of(device, 40000);
    EXPECT_EQ(b.read_symbol("MAIN.ncount", 4).value(), (Bytes{1, 2, 3, 4}));
    // The upload info answers 8 bytes to a 24-byte read; the table parses back.
    EXPECT_EQ(a.read(kGroupSymbolUploadInfo, 0, 24).value().size(), 8u);
    const std::vector<AdsSymbol> symbols = a.upload_symbols().value();
    ASSERT_EQ(symbols.size(), 4u);
    EXPECT_EQ(symbols[2], (AdsSymbol{"MAIN.afX", "ARRAY[1..24] OF REAL", "", 0x4040, 0, 0}));
    EXPECT_EQ(symbols[3].size, 20u);
    // What it does not serve.
    EXPECT_EQ(a.request(kCommandReadDeviceInfo, {}).error().text(),
              "ADS error 0x701: unsupported service");
    // A well-formed ReadWrite: index group 0x4020, offset 0, four bytes to read and none to write.
    // The refusal is therefore about the group and not about the shape of the request.
    Bytes other = {0x20, 0x40, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(a.request(kCommandReadWrite, other).error().text(),
              "ADS error 0x701: unsupported service");
  }
  // Both clients are gone by now, because the block above ended, so no new events are on their
  // way.
  const std::vector<FakeAdsEvent> events = drain(device);
  std::string kinds;
  for (const FakeAdsEvent& e : events) {
    // The kind indexes this text, and its first two kinds share the letter R. The name in
    // brackets, added for a Resolve, tells the two apart.
    kinds += "RRWS"[static_cast<int>(e.kind)];
    if (e.kind == FakeAdsEvent::Kind::Resolve) kinds += "(" + e.name + ")";
  }
  // The bare R is the registration of `a`. MAIN.nCount is read and written several times but
  // resolved once, so the client keeps the handle for its connection; `b` has to resolve it anew.
  // A failed lookup is reported too, while reads of values and the table upload leave no event.
  EXPECT_EQ(kinds,
            "RS"
            "R(main.trigger)R(MAIN.SText)R(MAIN.nothing)R(MAIN.nCount)R(MAIN.afX)W"
            "R(MAIN.ncount)");
  // The one Write carried the handle and the bytes.
  for (const FakeAdsEvent& e : events) {
    if (e.kind == FakeAdsEvent::Kind::Write) {
      EXPECT_EQ(e.handle, 101u);
      EXPECT_EQ(e.bytes, (Bytes{1, 2, 3, 4}));
    }
  }
  // The value outlives the connections that wrote and read it.
  EXPECT_EQ(device.value(101), (Bytes{1, 2, 3, 4}));
}

TEST(FakeAdsDevice, ReportsStopWhenNotRunning) {
  FakeAdsDevice device = start(false);
  AdsClient client = client_of(device, 40000);
  EXPECT_EQ(client.read_state().value().raw, AdsState::kStop);
}

Socket raw_connection(std::uint16_t port) {
  const comms::SocketAddress address =
      *comms::parse_socket_address("127.0.0.1:" + std::to_string(port));
  return Socket(comms::connect_tcp(address, std::chrono::seconds(2), "PLC").value().release());
}

// True when the device closes the connection after `bytes` instead of answering them.
bool ends_connection(std::uint16_t port, const Bytes& bytes) {
  // Any answer makes the one-byte read succeed, which gives false. The two-second limit keeps the
  // read from hanging, and a time-out fails with another text, so a device that merely stays
  // silent does not count as closing.
  Socket socket = raw_connection(port);
  EXPECT_TRUE(set_stream_options(socket, std::chrono::seconds(2)).ok());
  EXPECT_TRUE(write_all(socket, bytes).ok());
  Bytes first(1);
  const Status read = read_exact(socket, first);
  return !read.ok() && read.error().root() == "the connection was closed by the other end";
}

// Builds a valid frame, then overwrites the data length in its AMS header so that it can disagree
// with `data`. The field lies 20 bytes into that header, after the 6 bytes of the TCP header,
// least significant byte first. The length in the TCP header still fits the bytes sent.
Bytes request_frame(std::uint16_t command, const Bytes& data, std::uint32_t data_length) {
  AmsHeader header{
      {127, 0, 0, 1, 1, 1}, 851, {10, 1, 2, 3, 1, 1}, 40000, command, kFlagsRequest, 0, 0, 1};
  Bytes frame = build_ams_frame(header, data);
  frame[6 + 20] = static_cast<std::uint8_t>(data_length);
  frame[6 + 21] = static_cast<std::uint8_t>(data_length >> 8);
  frame[6 + 22] = static_cast<std::uint8_t>(data_length >> 16);
  frame[6 + 23] = static_cast<std::uint8_t>(data_length >> 24);
  return frame;
}

Bytes u32s(std::initializer_list<std::uint32_t> values) {
  Bytes out;
  for (std::uint32_t v : values) put_u32(out, v);
  return out;
}

// Requests it cannot serve end their connection only; the device goes on serving the others.
TEST(FakeAdsDevice, EndsConnectionsOnMalformedRequests) {
  FakeAdsDevice device = start();
  const std::uint16_t port = device.port();
  // The counter-check: a valid request is answered, so a true result below is due to the bytes
  // sent and not to the helper.
  EXPECT_FALSE(ends_connection(port, request_frame(kCommandReadState, {}, 0)));
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // These six bytes are all that is sent, so the device has to refuse on the announced length
  // without waiting for a body.
  const Bytes big_header = {0, 0, 1, 0, 16, 0};  // a length of 1 MiB + 1
  // Group, handle, a length of 8, then just 4 bytes of data.
  Bytes write_short = u32s({kGroupValueByHandle, 100, 8, 1});
  // Four bytes to read and 20 to write are announced, with none following.
  Bytes read_write_short = u32s({kGroupHandleByName, 0, 4, 20});
  // Apart from the first, the cases arrive as whole frames, so the connection ends over their
  // content and not over bytes still awaited.
  const std::vector<Case> cases = {
      {"a request frame above 1 MiB", big_header},
      {"a Read above 16 MiB",
       request_frame(kCommandRead, u32s({kGroupValueByHandle, 100, (16u << 20) + 1}), 12)},
      {"a Read without its length",
       request_frame(kCommandRead, u32s({kGroupValueByHandle, 100}), 8)},
      {"a Write shorter than it announces", request_frame(kCommandWrite, write_short, 16)},
      {"a ReadWrite shorter than it announces",
       request_frame(kCommandReadWrite, read_write_short, 16)},
      {"a data length past the frame", request_frame(kCommandReadState, {}, 4)},
      {"command 0", request_frame(0, {}, 0)},
      {"command 10", request_frame(10, {}, 0)},
      {"a frame shorter than its header", Bytes{0, 0, 4, 0, 0, 0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(ends_connection(port, c.bytes));
  }
  AdsClient client = client_of(device, 40000);
  EXPECT_TRUE(client.read_state().ok());
}

TEST(FakeAdsDevice, IdleConnectionsBudgetAndDrop) {
  // The device runs, accepts two connections in total and closes one that stays idle for 300 ms.
  std::optional<FakeAdsDevice> device = start(true, 2, std::chrono::milliseconds(300));
  const std::uint16_t port = device->port();
  Socket idle = raw_connection(port);
  ASSERT_TRUE(set_stream_options(idle, std::chrono::seconds(3)).ok());
  const auto begun = std::chrono::steady_clock::now();
  Bytes first(1);
  EXPECT_EQ(read_exact(idle, first).error().root(), "the connection was closed by the other end");
  // Two seconds is less than the socket's own limit of three, so the close must have come from the
  // device's idle limit.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(2));
  {
    AdsClient second = client_of(*device, 40000);
    EXPECT_TRUE(second.read_state().ok());
    // The budget of two is spent: nothing accepts a third.
    EXPECT_FALSE(comms::connect_ads_client(toward(*device, 40000)).ok());
  }
  device.reset();

  // Dropping a device stops it within its read step, with a connection still open on it.
  std::optional<FakeAdsDevice> other = start();
  // Kept aside because the device no longer exists when the port is tried at the end.
  const std::uint16_t other_port = other->port();
  AdsClient open = client_of(*other, 40000);
  // An answer proves that the device is serving this connection before it is dropped.
  ASSERT_TRUE(open.read_state().ok());
  const auto dropping = std::chrono::steady_clock::now();
  other.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - dropping, std::chrono::seconds(1));
  EXPECT_FALSE(open.read_state().ok());
  EXPECT_FALSE(
      comms::connect_tcp(*comms::parse_socket_address("127.0.0.1:" + std::to_string(other_port)),
                         std::chrono::seconds(1), "PLC")
          .ok());
}
}  // namespace
}  // namespace velmor::ads
