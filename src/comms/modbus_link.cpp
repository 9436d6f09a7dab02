/*
 * Turns a link profile into a working Modbus link and maps typed points onto registers. Settings
 * are read and checked first, then a transport is chosen: a TCP or serial client when the device
 * holds the registers, or a register image shared with a server started here when this side does.
 * ModbusLink then works the same over each transport: it parses the point's address, moves whole
 * registers, and converts between registers and values in the link's word order. Two further
 * functions deal with a TCP server link from outside: one waits for a client to connect to it, the
 * other connects to it as a client.
 */
#include "comms/modbus_link.hpp"

#include <algorithm>
#include <thread>

#include "base/number_text.hpp"
#include "base/unicode.hpp"
#include "comms/modbus_server.hpp"

namespace velmor::comms {

namespace {

using namespace std::chrono_literals;

// One past the highest register number, 65535.
constexpr std::uint32_t kRegisterSpace = 65536;

std::string prefix(const LinkProfile& link) {
  return "link '" + link.name + "'";
}

// The registers a read of the address takes, capped at what one count can say.
std::uint16_t read_count(const ModbusAddress& address) {
  // The cap comes before the cast, since 65536 cut to 16 bits would become a read of 0 registers.
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(address.register_count(), 65535));
}

Error bad_socket_address(std::string_view text) {
  return Error("invalid socket address syntax").context("'" + std::string(text) + "'");
}

std::string parity_letter(Parity parity) {
  switch (parity) {
    case Parity::None:
      return "N";
    case Parity::Even:
      return "E";
    case Parity::Odd:
      return "O";
  }
  // Covers a value outside the three enumerators, and gives every path a return.
  return "N";
}

std::string line_name(const SerialSettings& settings) {
  constexpr std::string_view kDeviceServer = "tcp://";
  if (settings.port.starts_with(kDeviceServer)) {
    return "serial device server " + settings.port.substr(kDeviceServer.size());
  }
  return settings.port + " at " + std::to_string(settings.baud) + " " +
         std::to_string(settings.data_bits) + parity_letter(settings.parity) +
         std::to_string(settings.stop_bits);
}

// The listen address of a `modbus_tcp` server link.
Result<SocketAddress> server_address(const LinkProfile& link) {
  VELMOR_TRY_ASSIGN(const TcpEndpoint endpoint, modbus_endpoint(link, true));
  std::optional<SocketAddress> address = parse_socket_address(endpoint.text());
  if (!address) return bad_socket_address(endpoint.text());
  return *address;
}

// Where the registers an inspection serves on this computer are reached.
TcpEndpoint inspection_endpoint(const SocketAddress& bound) {
  // The address listened on goes through dial_address first, and the client connects to the host
  // and port that come back.
  const SocketAddress dial = dial_address(bound);
  return TcpEndpoint{dial.host_text(), dial.port()};
}

}  // namespace

// Reads the parameters that client and server links share and stops at the first bad one. A
// missing `role` or `word_order` keeps the default of ModbusSettings, and a missing `unit` is 1.
Result<ModbusSettings> read_modbus_settings(const LinkProfile& link) {
  ModbusSettings settings;
  if (std::optional<std::string> role = link_param_str(link, "role")) {
    if (*role != "client" && *role != "server") {
      return Error(prefix(link) +
                   ": `role` is client (the PLC holds the registers) or server (this inspection "
                   "holds them and the PLC reads and writes them), not '" +
                   *role + "'");
    }
    settings.server = *role == "server";
  }
  VELMOR_TRY_ASSIGN(const std::int64_t unit, link_param_int(link, "unit", 1));
  // Checked at full width before the cast to 8 bits below, where 257 would pass for unit 1.
  if (unit < 0 || unit > 247) {
    return Error(prefix(link) + ": `unit` is the device's Modbus address, 1 to 247, not " +
                 std::to_string(unit));
  }
  // A client link may carry unit 0, but a server link may not.
  if (settings.server && unit == 0) {
    return Error(prefix(link) +
                 ": a server needs a unit of its own, 1 to 247; 0 is the broadcast address");
  }
  settings.unit = static_cast<std::uint8_t>(unit);
  if (std::optional<std::string> order = link_param_str(link, "word_order")) {
    const std::optional<WordOrder> parsed = parse_word_order(trim(*order));
    if (!parsed) {
      return Error(prefix(link) + ": `word_order` is ABCD, CDAB, BADC or DCBA, not '" + *order +
                   "'. `velmor comms words` shows a known value all four ways.");
    }
    settings.word_order = *parsed;
  }
  VELMOR_TRY_ASSIGN(settings.timeout, link_timeout_ms(link));
  return settings;
}

Result<TcpEndpoint> modbus_endpoint(const LinkProfile& link, bool server) {
  // The port stays 64 bits wide until it is checked: 65537 cut to 16 bits would become port 1.
  VELMOR_TRY_ASSIGN(const std::int64_t port, link_param_int(link, "port", 502));
  if (port < 1 || port > 65535) {
    return Error(prefix(link) + ": `port` is 1 to 65535, usually 502, not " + std::to_string(port));
  }
  TcpEndpoint endpoint{{}, static_cast<std::uint16_t>(port)};
  // A server link uses `bind` and falls back to all interfaces, while a client link has no
  // fallback for `host`, because nothing can stand in for the device's address.
  if (server) {
    endpoint.host = link_param_str(link, "bind").value_or("0.0.0.0");
    return endpoint;
  }
  endpoint.host = trim(link_param_str(link, "host").value_or(""));
  if (endpoint.host.empty()) {
    return Error(prefix(link) + " needs the `host` of the Modbus server: the PLC's IP address");
  }
  return endpoint;
}

// Runs the same parsing as opening a link but opens no socket and no serial line, so a profile can
// be checked without the device.
Status check_modbus_params(const LinkProfile& link) {
  VELMOR_TRY_ASSIGN(const ModbusSettings settings, read_modbus_settings(link));
  if (link.protocol == "modbus_rtu") {
    // Parsed only for the error it may give; the settings themselves are not needed.
    VELMOR_TRY_ASSIGN(const SerialSettings serial, SerialSettings::from_params(link, Parity::Even));
    (void)serial;
    return ok();
  }
  VELMOR_TRY_ASSIGN(const TcpEndpoint endpoint, modbus_endpoint(link, settings.server));
  if (settings.server && !parse_socket_address(endpoint.text())) {
    return Error(prefix(link) + ": `bind` is an IP address of this computer")
        .cause("invalid socket address syntax");
  }
  return ok();
}

// A plain look at the profile without validation: a missing `role`, or one spelled differently,
// counts as not a server.
bool is_modbus_server(const LinkProfile& link) {
  return (link.protocol == "modbus_tcp" || link.protocol == "modbus_rtu") &&
         link_param_str(link, "role") == std::optional<std::string>("server");
}

// ---- The Link operations ----

Result<LinkValue> ModbusLink::read(std::string_view point, FieldType type) {
  VELMOR_TRY_ASSIGN(const ModbusAddress address, check_address_type(point, type));
  VELMOR_TRY_ASSIGN(const std::vector<std::uint16_t> registers,
                    transport_->read_registers(address.reg, read_count(address)));
  return decode_registers(address, registers, order_);
}

Status ModbusLink::write(std::string_view point, const LinkValue& value) {
  VELMOR_TRY_ASSIGN(const ModbusAddress address, parse_modbus_address(point));
  // A bit has no request of its own here, so its whole register is read, changed and written back.
  // The other fifteen bits go back as they were read.
  if (address.form == ModbusAddress::Form::Bit) {
    if (value.kind() != LinkValueKind::Bool) {
      return Error(value.text() + " is not a bool, and '" + trim(point) + "' is a bit");
    }
    VELMOR_TRY_ASSIGN(const std::vector<std::uint16_t> held,
                      transport_->read_registers(address.reg, 1));
    // For bit 3 the mask is 0x0008: true turns a held 0x0005 into 0x000D, and false turns 0x000D
    // back into 0x0005.
    const auto mask = static_cast<std::uint16_t>(1U << address.bit);
    const std::uint16_t changed = value.as_bool() ? static_cast<std::uint16_t>(held.at(0) | mask)
                                                  : static_cast<std::uint16_t>(held.at(0) & ~mask);
    return transport_->write_registers(address.reg, std::span<const std::uint16_t>(&changed, 1));
  }
  Result<std::vector<std::uint16_t>> registers = encode_value(address, value, order_);
  // The error gets the point's name added, since the encoder is given the parsed address and not
  // the text.
  if (!registers.ok()) return std::move(registers).error().context("'" + trim(point) + "'");
  return transport_->write_registers(address.reg, *registers);
}

// Proves a point by really reading its registers from the transport and dropping the values, so
// the device must be reachable. Nothing is written.
Status ModbusLink::check(std::string_view point, FieldType type) {
  VELMOR_TRY_ASSIGN(const ModbusAddress address, check_address_type(point, type));
  const std::uint16_t count = read_count(address);
  // Added in 32 bits: two registers from 65535 make 65537 and are refused before any request goes
  // out, while a 16-bit sum would wrap to 1 and pass.
  if (std::uint32_t{address.reg} + count > kRegisterSpace) {
    return Error("'" + trim(point) + "' runs past register 65535");
  }
  Result<std::vector<std::uint16_t>> registers = transport_->read_registers(address.reg, count);
  if (!registers.ok()) return std::move(registers).error().context("'" + trim(point) + "'");
  return ok();
}

Result<std::vector<PointListing>> ModbusLink::list_points() {
  return Error(
      "Modbus has no names to list: a register is a number. The Interface lists the registers "
      "this inspection's nodes use, and PLC code gives the PLC programmer the map.");
}

// The type follows from the address text alone; the transport is not asked.
Result<FieldType> ModbusLink::point_type(std::string_view point) {
  VELMOR_TRY_ASSIGN(const ModbusAddress address, parse_modbus_address(point));
  return address_type(address);
}

// ---- Opening ----

Result<std::unique_ptr<ModbusLink>> open_modbus_link(const LinkProfile& link) {
  VELMOR_TRY_ASSIGN(const ModbusSettings settings, read_modbus_settings(link));
  std::string description;
  std::unique_ptr<RegisterTransport> transport;
  if (link.protocol == "modbus_tcp") {
    if (settings.server) {
      VELMOR_TRY_ASSIGN(const SocketAddress address, server_address(link));
      // The image has shared ownership: the server and the transport each hold it, so what a
      // remote client writes is what this link reads.
      auto image = std::make_shared<RegisterImage>();
      Result<ServerHandle> server = spawn_modbus_server(address, image);
      if (server.ok()) {
        // Has to come before the next line, which moves the handle out of `server`.
        description = "serving registers on port " + std::to_string(server->port());
        transport = std::make_unique<ImageTransport>(std::move(image), std::move(server).value());
      } else if (address_in_use(server.error())) {
        VELMOR_TRY_ASSIGN(transport, connect_modbus_tcp(inspection_endpoint(address), settings.unit,
                                                        settings.timeout));
        description = "the registers the inspection running here serves on port " +
                      std::to_string(address.port());
      } else {
        // Any other failure to listen ends the opening, with the address and the root cause in the
        // message.
        return Error("cannot listen on " + address.text() + ": " + server.error().root(),
                     ErrorKind::Io);
      }
    } else {
      VELMOR_TRY_ASSIGN(const TcpEndpoint endpoint, modbus_endpoint(link, false));
      VELMOR_TRY_ASSIGN(transport, connect_modbus_tcp(endpoint, settings.unit, settings.timeout));
      description = "Modbus server " + endpoint.text() + ", unit " + std::to_string(settings.unit);
    }
  } else {
    // Parity is even unless the profile says otherwise, as in check_modbus_params, so both judge a
    // profile by the same default.
    VELMOR_TRY_ASSIGN(const SerialSettings serial, SerialSettings::from_params(link, Parity::Even));
    const std::string name = line_name(serial);
    if (settings.server) {
      auto image = std::make_shared<RegisterImage>();
      VELMOR_TRY_ASSIGN(std::unique_ptr<LineStream> line,
                        open_serial_line(serial, settings.timeout));
      // The server takes over the line and a share of the image; the guard it returns goes into
      // the transport, which ties the two together.
      VELMOR_TRY_ASSIGN(RtuStopGuard guard,
                        spawn_rtu_server(std::move(line), settings.unit, image));
      transport = std::make_unique<ImageTransport>(std::move(image), std::move(guard));
      description = "answering as unit " + std::to_string(settings.unit) + " on " + name;
    } else {
      VELMOR_TRY_ASSIGN(transport, open_rtu_client(serial, settings.unit, settings.timeout));
      description = "unit " + std::to_string(settings.unit) + " on " + name;
    }
  }
  // Added once for all the branches above, so each description ends with the word order in use.
  description += ", word order " + std::string(word_order_name(settings.word_order));
  return std::make_unique<ModbusLink>(std::move(description), std::move(transport),
                                      settings.word_order);
}

// Reads two neighbouring registers once and assembles that same pair in all four word orders, so
// the results differ by order alone and not by a value changing between reads.
Result<WordOrderReading> modbus_read_word_orders(ModbusLink& link, std::uint16_t reg) {
  VELMOR_TRY_ASSIGN(const std::vector<std::uint16_t> registers,
                    link.transport().read_registers(reg, 2));
  WordOrderReading reading;
  reading.registers = {registers.at(0), registers.at(1)};
  for (std::size_t i = 0; i < 4; ++i) {
    reading.values[i] = {kWordOrders[i],
                         assemble_words(registers[0], registers[1], kWordOrders[i])};
  }
  return reading;
}

// Starts a server with a fresh image and waits for a client to connect. An empty optional means
// the test does not apply, as for a client link or a serial one; a text is a success, and an error
// says why it failed.
Result<std::optional<std::string>> test_modbus_server_link(const LinkProfile& link) {
  VELMOR_TRY_ASSIGN(const ModbusSettings settings, read_modbus_settings(link));
  if (link.protocol != "modbus_tcp" || !settings.server) return std::optional<std::string>();
  VELMOR_TRY_ASSIGN(const SocketAddress address, server_address(link));
  Result<ServerHandle> server = spawn_modbus_server(address, std::make_shared<RegisterImage>());
  if (!server.ok()) {
    // A taken port counts as a success here, because something on this computer is already serving
    // on it.
    if (address_in_use(server.error())) {
      return std::optional<std::string>("port " + std::to_string(address.port()) +
                                        " is already served on this computer, most likely by "
                                        "the inspection running here");
    }
    return Error("cannot listen on " + address.text() + ": " + server.error().root(),
                 ErrorKind::Io);
  }
  const std::string port = std::to_string(server->port());
  const auto deadline = std::chrono::steady_clock::now() + settings.timeout;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // The count is in milliseconds, so a time-out of 2500 is shown as 2.5 s.
      return Error("serving registers on port " + port + ", and nothing connected within " +
                       number_text(static_cast<double>(settings.timeout.count()) / 1000.0) +
                       " s. Point the PLC's Modbus client at this computer's address, port " +
                       port + ".",
                   ErrorKind::Hardware);
    }
    if (server->connections() > 0) {
      // The client's address may not be there yet although a connection is counted; the loop then
      // looks again after the pause.
      if (std::optional<SocketAddress> client = server->last_client()) {
        return std::optional<std::string>("serving registers on port " + port +
                                          ", and the PLC connected from " + client->text());
      }
    }
    std::this_thread::sleep_for(20ms);
  }
}

// Connects to this computer's own register server as a client, trying again until it is up. Only a
// Modbus TCP server link qualifies, as the others have no local port to dial.
Result<std::unique_ptr<ModbusLink>> connect_to_inspection_registers(
    const LinkProfile& link, std::chrono::milliseconds wait) {
  VELMOR_TRY_ASSIGN(const ModbusSettings settings, read_modbus_settings(link));
  if (link.protocol != "modbus_tcp" || !settings.server) {
    return Error(prefix(link) +
                 " does not have this inspection serving Modbus TCP, so there is nothing here "
                 "for the line to connect to");
  }
  VELMOR_TRY_ASSIGN(const SocketAddress address, server_address(link));
  const TcpEndpoint endpoint = inspection_endpoint(address);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    Result<std::unique_ptr<TcpClientTransport>> transport =
        connect_modbus_tcp(endpoint, settings.unit, settings.timeout);
    if (transport.ok()) {
      return std::make_unique<ModbusLink>(
          "the inspection's registers on port " + std::to_string(address.port()),
          std::move(transport).value(), settings.word_order);
    }
    // Tested after the attempt, so at least one is made even when `wait` is 0. An attempt under
    // way is not cut short, so the call can last longer than `wait`. The error returned is that of
    // the last attempt.
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::move(transport).error().context("the inspection did not start serving");
    }
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace velmor::comms
