/*
 * Stands in for the far end of a pipeline's first link on 127.0.0.1. comms_fake parses the
 * options, picks the interface and its link profile, and hands both to start_fake, which chooses a
 * starter by protocol. Each starter returns a RunningFake: the object that keeps the server up,
 * the settings that reach it and a sentence to print. Point and register links get a server to
 * read and write, while a telegram link gets a FakeLineAsker per connection that sends a request
 * again and again and prints the answers. The RunningFake has to stay alive through the endless
 * wait at the end.
 */
#include "cli/comms/comms_fake.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "cli/comms/comms_links.hpp"
#include "cli/comms/comms_status.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "comms/interface.hpp"
#include "comms/line.hpp"
#include "comms/links_file.hpp"
#include "comms/modbus_link.hpp"
#include "comms/modbus_server.hpp"
#include "comms/tcp.hpp"
#include "comms/telegram.hpp"
#include "comms_ads/fake.hpp"
#include "comms_enip/fake_logix.hpp"
#include "comms_opcua/fake_server.hpp"
#include "net/connection_server.hpp"
#include "toml/inline_text.hpp"

namespace velmor::cli {

namespace {

using namespace std::chrono_literals;

// Port 0 is the socket convention for letting the system pick a free port, so the starters
// announce the port taken from the running server or listener, not this number.
struct FakeArgs {
  std::uint16_t port = 0;
  bool add = false;
};

// Options may come in any order, and a repeated --port keeps the last value.
Result<FakeArgs> parse_fake_args(std::span<const std::string> extra) {
  FakeArgs args;
  for (std::size_t i = 0; i < extra.size(); ++i) {
    if (extra[i] == "--add") {
      args.add = true;
      continue;
    }
    if (extra[i] != "--port") return bare_usage_error("unexpected argument '" + extra[i] + "'");
    // A --port in last place has no word after it and ends in the same error as one followed by
    // text that is no number.
    const std::optional<std::uint64_t> port =
        i + 1 < extra.size() ? parse_unsigned_decimal(extra[i + 1]) : std::nullopt;
    // The range is checked on the 64-bit value, before the narrowing cast: 65536 is refused here,
    // while the cast alone would turn it into 0 and so into a free port.
    if (!port || *port > 65535) return bare_usage_error("--port wants a number");
    args.port = static_cast<std::uint16_t>(*port);
    // Skips the option's value, which the next round would otherwise refuse as an unexpected
    // argument.
    ++i;
  }
  return args;
}

// A running fake: what keeps it serving, the settings that point a link at it, and the sentence
// for the engineer.
struct RunningFake {
  // The starters hand in different server types. A shared_ptr<void> remembers how to destroy the
  // real object, so the fakes need no common base class.
  std::shared_ptr<void> keep;
  // Words of the form key=value, either passed to add_link or printed joined by spaces as a
  // command to copy.
  std::vector<std::string> settings;
  std::string sentence;
};

std::string listen_text(std::uint16_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

template <typename T>
Result<T> listening(Result<T> started, std::uint16_t port) {
  return with_context(std::move(started), [&] { return "listening on " + listen_text(port); });
}

Result<comms::SocketAddress> loopback(std::uint16_t port) {
  std::optional<comms::SocketAddress> address = comms::parse_socket_address(listen_text(port));
  if (!address) return Error("no socket address for " + listen_text(port));
  return *address;
}

Result<comms::TcpListener> listen_on(std::uint16_t port) {
  VELMOR_TRY_ASSIGN(const comms::SocketAddress address, loopback(port));
  return listening(comms::listen_for_line(address), port);
}

// Has to be asked before the listener is moved into a server, because the caller has nothing left
// to ask afterwards.
Result<std::uint16_t> listener_port(const comms::TcpListener& listener) {
  VELMOR_TRY_ASSIGN(const comms::SocketAddress bound, listener.local_address());
  return bound.port();
}

// The start value also fixes the type of the node: an Int is held as Int32, a Real as a double and
// a Verdict as Int16. Only List leaves the switch, and it recurses on its element type, so a list
// of 3 Int starts as an array of three Int32 zeros.
opcua::Variant opcua_start(comms::FieldType type) {
  switch (type.kind) {
    case comms::FieldKind::Bool:
      return opcua::Variant::of(false);
    case comms::FieldKind::Int:
      return opcua::Variant::of(std::int32_t{0});
    case comms::FieldKind::Real:
      return opcua::Variant::of(0.0);
    case comms::FieldKind::String:
      return opcua::Variant::string(std::string());
    case comms::FieldKind::Verdict:
      return opcua::Variant::of(std::int16_t{0});
    case comms::FieldKind::List:
      break;
  }
  return opcua::Variant::array(
      std::vector<opcua::Variant>(type.length, opcua_start(type.element_type())));
}

// Follows the same scheme as opcua_start with Logix types. The widths differ: a Real is 32 bits
// here and a double there, so a change to one function does not carry over to the other as it
// stands.
enip::LogixValue logix_start(comms::FieldType type) {
  switch (type.kind) {
    case comms::FieldKind::Bool:
      return enip::LogixValue::boolean(false);
    case comms::FieldKind::Int:
      return enip::LogixValue::of_integer(enip::LogixKind::Dint, 0);
    case comms::FieldKind::Real:
      return enip::LogixValue::real32(0.0F);
    case comms::FieldKind::String:
      return enip::LogixValue::string(std::string());
    case comms::FieldKind::Verdict:
      return enip::LogixValue::of_integer(enip::LogixKind::Int, 0);
    case comms::FieldKind::List:
      break;
  }
  return enip::LogixValue::array(
      std::vector<enip::LogixValue>(type.length, logix_start(type.element_type())));
}

// Expects ads, opcua or ethernet_ip. The last block tests no protocol, so a new one routed here by
// start_fake without its own branch would get a Logix controller.
Result<RunningFake> start_named_point_fake(const comms::Interface& interface,
                                           const comms::LinkProfile& link, std::uint16_t port) {
  VELMOR_TRY_ASSIGN(const std::vector<comms::PeerPoint> points,
                    comms::fake_peer_points(interface, link.protocol));
  const std::string address = listen_text(port);
  const std::string count = std::to_string(points.size());
  const std::string named = "'" + link.name + "'";
  if (link.protocol == "ads") {
    std::vector<ads::FakeAdsPoint> symbols;
    for (const comms::PeerPoint& point : points) {
      // Unlike the other two fakes, this one is given a type name for each point and no start
      // value.
      symbols.push_back({point.address, comms::iec_type_name(point.type)});
    }
    VELMOR_TRY_ASSIGN(
        ads::FakeAdsDevice device,
        listening(ads::start_fake_ads_device(address, std::move(symbols), true, ~0ULL), port));
    // Read before the device is moved into the shared pointer on the next line.
    const std::string bound = std::to_string(device.port());
    return RunningFake{std::make_shared<ads::FakeAdsDevice>(std::move(device)),
                       {"host=127.0.0.1", "tcp_port=" + bound, "net_id=127.0.0.1.1.1",
                        "source_net_id=127.0.0.2.1.1"},
                       "a fake PLC for link " + named + " is answering on 127.0.0.1:" + bound +
                           ", declaring " + count + " symbols."};
  }
  if (link.protocol == "opcua") {
    std::vector<std::pair<std::string, opcua::Variant>> nodes;
    for (const comms::PeerPoint& point : points) {
      nodes.emplace_back(point.address, opcua_start(point.type));
    }
    VELMOR_TRY_ASSIGN(std::shared_ptr<opcua::FakeOpcuaServer> server,
                      listening(opcua::start_fake_opcua_server(address, nodes), port));
    // Copied out first because the braces below are evaluated left to right: by the time the
    // settings are built, server has already been moved from.
    const std::string endpoint = server->endpoint();
    return RunningFake{std::move(server),
                       {"endpoint=" + endpoint},
                       "a fake OPC UA server for link " + named + " is at " + endpoint +
                           ", holding " + count + " nodes."};
  }
  std::vector<std::pair<std::string, enip::LogixValue>> tags;
  for (const comms::PeerPoint& point : points) {
    tags.emplace_back(point.address, logix_start(point.type));
  }
  VELMOR_TRY_ASSIGN(std::shared_ptr<enip::FakeLogixController> plc,
                    listening(enip::start_fake_logix_controller(address, std::move(tags)), port));
  const std::string bound = std::to_string(plc->port());
  return RunningFake{std::move(plc),
                     {"host=127.0.0.1", "port=" + bound},
                     "a fake Logix controller for link " + named +
                         " is answering on 127.0.0.1:" + bound + ", holding " + count + " tags."};
}

Result<RunningFake> start_modbus_fake(const comms::Interface& interface,
                                      const comms::LinkProfile& link, std::uint16_t port) {
  if (comms::is_modbus_server(link)) {
    return bare_usage_error("link '" + link.name +
                            "' has the inspection holding the registers, so the PLC is whoever "
                            "connects to it. Fire a trigger is that PLC, once.");
  }
  // For Modbus TCP the points only supply the count in the sentence, as the server holds a
  // register image and is given no addresses. Deriving them here also means that a failure returns
  // before a port is opened.
  VELMOR_TRY_ASSIGN(const std::vector<comms::PeerPoint> points,
                    comms::fake_peer_points(interface, link.protocol));
  const toml::Value* unit_value = link.settings.find("unit");
  const std::string unit = unit_value ? toml_inline_text(*unit_value) : "1";
  // Exactly one server takes the image. The TCP branch returns on every path, so the RTU code
  // after it still finds the pointer unmoved.
  auto image = std::make_shared<comms::RegisterImage>();
  if (link.protocol == "modbus_tcp") {
    VELMOR_TRY_ASSIGN(const comms::SocketAddress address, loopback(port));
    VELMOR_TRY_ASSIGN(comms::ServerHandle server,
                      listening(comms::spawn_modbus_server(address, std::move(image)), port));
    const std::string bound = std::to_string(server.port());
    return RunningFake{std::make_shared<comms::ServerHandle>(std::move(server)),
                       {"host=127.0.0.1", "port=" + bound, "unit=" + unit},
                       "a fake Modbus PLC for link '" + link.name +
                           "' is serving all registers on 127.0.0.1:" + bound +
                           "; this inspection uses " + std::to_string(points.size()) +
                           " addresses in them."};
  }
  const std::optional<std::uint64_t> read_unit = parse_unsigned_decimal(unit);
  const auto rtu_unit = static_cast<std::uint8_t>(read_unit && *read_unit <= 255 ? *read_unit : 1);
  VELMOR_TRY_ASSIGN(comms::TcpListener listener, listen_on(port));
  VELMOR_TRY_ASSIGN(const std::uint16_t bound, listener_port(listener));
  VELMOR_TRY_ASSIGN(
      std::shared_ptr<net::ConnectionServer> server,
      comms::serve_rtu_behind_device_server(std::move(listener), rtu_unit, std::move(image)));
  const std::string bound_text = std::to_string(bound);
  return RunningFake{std::move(server),
                     {"port=tcp://127.0.0.1:" + bound_text, "unit=" + unit},
                     "a fake Modbus RTU PLC for link '" + link.name + "' is unit " + unit +
                         " behind a device server on 127.0.0.1:" + bound_text + "."};
}

// The process keeps running after each of these lines, and stdout is usually buffered when it goes
// to a pipe or a file, so without the flush they could stay unseen.
void print_flushed(const std::string& line) {
  print_stdout(line + "\n");
  std::fflush(stdout);
}

// One inspection connected to the fake line: asked at once, and again 2 s after each answer or
// after 2 s without one, until it leaves.
class FakeLineAsker final : public net::ConnectionHandler {
 public:
  FakeLineAsker(std::string request, std::string terminator)
      : request_(std::move(request)), terminator_(std::move(terminator)) {}

  // One delivery may hold several answers, so the loop takes frames until none is complete and
  // then returns true to go on. A framing error returns false.
  bool serve(std::string& input, std::string& output) override {
    (void)output;
    for (;;) {
      comms::ReceivedLine nothing_more({});
      const Result<std::optional<std::string>> answer =
          comms::telegram_read_frame(input, nothing_more, terminator_);
      if (!answer.ok()) return false;
      if (!*answer) return true;
      print_flushed("answered: " + **answer);
      // With the flag cleared, the next wake asks again instead of reporting a missing answer. An
      // answer that comes 0.3 s after the request puts the next request at 2.3 s.
      waiting_ = false;
      next_ = net::Clock::now() + kFakeLinePause;
    }
  }

  net::Clock::time_point wake_at() const override { return next_; }

  // Does one of two jobs each time next_ is reached. With no answer at all, the request goes out
  // at 0 s, the missing answer is reported at 2 s, and the request goes out again at 4 s.
  bool wake(std::string& output) override {
    if (waiting_) {
      print_flushed("no answer within 2 s");
      waiting_ = false;
    } else {
      output += request_;
      waiting_ = true;
    }
    next_ = net::Clock::now() + kFakeLinePause;
    return true;
  }

 private:
  static constexpr auto kFakeLinePause = 2s;
  std::string request_;
  std::string terminator_;
  // True from sending a request until its answer arrives or is reported missing.
  bool waiting_ = false;
  // The earliest time there is, so the first wake is due at once and a new connection gets its
  // request without a pause.
  net::Clock::time_point next_ = net::Clock::time_point::min();
};

Result<RunningFake> start_fake_line(const comms::Interface& interface,
                                    const comms::LinkProfile& link, std::uint16_t port) {
  // Also guards the later uses of *interface.request.
  if (!interface.request) {
    return bare_usage_error("a fake line asks, so it needs the pipeline to have a trigger");
  }
  if (link.protocol == "tcp") {
    // A role that cannot be read is refused along with the server role, so beyond this block a TCP
    // link is known to be the side that connects.
    const Result<comms::TcpRole> role = comms::TcpRole::from_params(link);
    if (!role.ok() || role->server) {
      return bare_usage_error(
          "link '" + link.name +
          "' has the inspection listening, so the line is whoever connects to it, and no fake is "
          "needed: Fire a trigger plays the line once (`velmor comms fire <pipeline>`, or Fire a "
          "trigger on Communications > Test).");
    }
  }
  VELMOR_TRY_ASSIGN(const comms::TelegramFraming framing, comms::parse_telegram_framing(link));
  VELMOR_TRY_ASSIGN(const comms::FiringValues design, comms::design_request(*interface.request));
  std::vector<comms::LinkValue> values;
  // The names are dropped and the telegram gets bare values, so the order in which design is
  // walked is the order of the fields on the wire.
  for (const auto& [name, value] : design) values.push_back(value);
  VELMOR_TRY_ASSIGN(const std::string request,
                    comms::encode_telegram(framing, trim(interface.request->root), values));
  VELMOR_TRY_ASSIGN(comms::TcpListener listener, listen_on(port));
  VELMOR_TRY_ASSIGN(const std::uint16_t bound, listener_port(listener));
  VELMOR_TRY_ASSIGN(std::shared_ptr<net::ConnectionServer> server,
                    net::ConnectionServer::start(
                        std::move(listener), {},
                        [request, terminator = framing.terminator](const comms::SocketAddress&) {
                          // Each connection gets its own handler with copies of the request and
                          // terminator, so one inspection's waiting state and timer do not disturb
                          // another's.
                          return std::make_unique<FakeLineAsker>(request, terminator);
                        }));
  const std::string at = "127.0.0.1:" + std::to_string(bound);
  // Only for the printed sentence, where a line break at the end of the telegram would split the
  // text. The handlers send the request untrimmed.
  const std::string asked = trim_end(request);
  if (link.protocol == "tcp") {
    return RunningFake{std::move(server),
                       {"role=client", "host=127.0.0.1", "port=" + std::to_string(bound)},
                       "a fake line for link '" + link.name + "' is listening on " + at +
                           ", and asks `" + asked + "` every 2 s of a connection."};
  }
  return RunningFake{std::move(server),
                     {"port=tcp://" + at},
                     "a fake serial device server for link '" + link.name + "' is on " + at +
                         ", with a line behind it that asks `" + asked + "` every 2 s."};
}

// The only place that maps protocols to starters. A new protocol has to be added here and be
// understood by the starter it is sent to.
Result<RunningFake> start_fake(const comms::Interface& interface, const comms::LinkProfile& link,
                               std::uint16_t port) {
  const std::string& protocol = link.protocol;
  if (protocol == "ads" || protocol == "opcua" || protocol == "ethernet_ip") {
    return start_named_point_fake(interface, link, port);
  }
  if (protocol == "modbus_tcp" || protocol == "modbus_rtu") {
    return start_modbus_fake(interface, link, port);
  }
  if (protocol == "tcp" || protocol == "serial") return start_fake_line(interface, link, port);
  return bare_usage_error("there is no fake for a " + protocol +
                          " link. A fake stands in for ADS, OPC UA, EtherNet/IP, Modbus, TCP and "
                          "serial links.");
}

}  // namespace

Result<int> comms_fake(const std::optional<std::string>& links, const std::string& pipeline,
                       std::span<const std::string> extra) {
  VELMOR_TRY_ASSIGN(const FakeArgs args, parse_fake_args(extra));
  VELMOR_TRY_ASSIGN(const auto read, read_pipeline_interfaces(pipeline));
  const std::vector<comms::Interface>& interfaces = read.second;
  if (interfaces.empty()) {
    return bare_usage_error(
        "this pipeline has no trigger and no Send results node, so a fake would declare nothing");
  }
  // Refers into read, which lives until the function ends.
  const comms::Interface& interface = interfaces.front();
  VELMOR_TRY_ASSIGN(const comms::LinkTable table, load_links(links));
  const auto known = table.find(interface.link);
  // A link missing from the table is treated as an ADS link with no settings, so a fake can be
  // started, and with --add recorded, before the link has been set up.
  const comms::LinkProfile link =
      known != table.end() ? known->second : comms::LinkProfile{interface.link, "ads", {}};

  // Comes before add_link because the settings contain the bound port, which exists only once the
  // fake is listening. If adding the link then fails, the early return destroys the fake again.
  VELMOR_TRY_ASSIGN(const RunningFake fake, start_fake(interface, link, args.port));
  if (args.add) {
    VELMOR_TRY_ASSIGN(const int added, add_link(links, link.name, link.protocol, fake.settings));
    (void)added;
  }
  print_stdout(fake.sentence + "\n");
  if (!args.add) {
    print_stdout("point the link at it: velmor comms add " + link.name + " " + link.protocol + " " +
                 join_texts(fake.settings, " ") + "\n");
  }
  // The flush also pushes out the lines printed just above.
  print_flushed("Ctrl+C stops it.");
  // The servers answer without this thread, which only has to keep fake in scope.
  for (;;) std::this_thread::sleep_for(1h);
}

}  // namespace velmor::cli
