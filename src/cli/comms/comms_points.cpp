/*
 * Carries out the commands that talk to a link: trying it, reading and writing a point, listing
 * symbols and comparing word orders. A command resolves a profile, saved or typed, opens it, asks
 * the link for a point's type where one is needed, and prints text or one line of JSON. Failures
 * to connect are reported as hardware errors and mistakes in the words as usage errors, so the two
 * can be told apart. The value and record helpers also serve the read-back of a handshake's
 * answer.
 */
#include "cli/comms/comms_points.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/json_write.hpp"
#include "base/unicode.hpp"
#include "cli/comms/comms_links.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "comms/modbus_link.hpp"
#include "comms/modbus_value.hpp"
#include "comms/open_link.hpp"
#include "comms/tcp.hpp"

namespace velmor::cli {

namespace {

// The link typed after its name (a protocol and settings), else the saved one.
Result<comms::LinkProfile> typed_or_saved_link(const LinksOption& links, std::string_view link_word,
                                               std::span<const std::string> extra) {
  // Any word after the name makes it a typed link: the first is the protocol and the rest are
  // settings. The saved links are then not looked at, even if one has that name.
  if (extra.empty()) return find_link(links, link_word);
  return parse_link_spec(link_word, extra.front(), extra.subspan(1));
}

void print_json_line(const nlohmann::json& value) {
  print_stdout(json_text(value) + "\n");
}

// The four numbers of a dotted IPv4 address.
std::optional<std::array<std::uint8_t, 4>> ipv4_parts(std::string_view address) {
  std::array<std::uint8_t, 4> parts{};
  const char* at = address.data();
  const char* end = address.data() + address.size();
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) {
      // Reached before the second, third and fourth numbers. An address with three numbers fails
      // here because the text has ended.
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
    unsigned part = 0;
    const auto [next, error] = std::from_chars(at, end, part);
    // from_chars takes no sign or leading space for an unsigned number and reports an error when
    // no digit follows, so `1..2.3` is refused here.
    if (error != std::errc() || part > 255) return std::nullopt;
    parts[i] = static_cast<std::uint8_t>(part);
    at = next;
  }
  // Refuses text left after the fourth number, such as a fifth part.
  if (at != end) return std::nullopt;
  return parts;
}

// A register number from 0 to 65534: decimal digits with an optional leading `+`.
std::optional<std::uint16_t> register_number(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  unsigned long number = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(c - '0');
    // Checked after each digit, so the number never passes 655349 and cannot overflow however long
    // the word is. The limit is one short of 65535 because the register after this one is read
    // too.
    if (number > 65534) return std::nullopt;
  }
  return static_cast<std::uint16_t>(number);
}

std::string hex_word(std::uint16_t word) {
  // Six characters and the terminator fit: four hex digits are the most a 16-bit word needs.
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(word));
  return text;
}

nlohmann::json word_order_real_json(float value) {
  // JSON has no number for NaN or the infinities, so they go out as strings and stay
  // distinguishable.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return static_cast<double>(value);
}

}  // namespace

Result<int> check_link(const LinksOption& links, std::string_view link_word,
                       std::span<const std::string> extra, bool json) {
  VELMOR_TRY_ASSIGN(const comms::LinkProfile link, typed_or_saved_link(links, link_word, extra));
  // A typed link had its settings checked as it was read; a saved one is checked here, so that a
  // refused setting is reported as such and not as a peer that did not answer.
  if (extra.empty()) VELMOR_CHECK(link.check());
  Result<std::string> said = comms::probe_link(link);
  // The settings have passed their check by now, so a failure here is put down to the connection.
  if (!said.ok()) return hardware_error(said.error().text());
  if (json) {
    print_json_line({{"link", std::string(link_word)},
                     {"ok", true},
                     {"protocol", link.protocol},
                     {"said", *said}});
  } else {
    print_stdout("connected over " + link.protocol + ": " + *said + "\n");
  }
  return 0;
}

Result<int> local_address(std::string_view host, bool json) {
  // Text that gives no address is treated as a mistake in the typed host, hence a usage error.
  Result<std::string> address = comms::local_ipv4_toward(trim(host));
  if (!address.ok()) return bare_usage_error(address.error().text());
  const std::optional<std::array<std::uint8_t, 4>> parts = ipv4_parts(*address);
  if (!parts)
    return Error("this computer's address toward " + std::string(host) + " is " + *address);
  // The ID is the four address numbers followed by 1 and 1: a.b.c.d gives a.b.c.d.1.1. That is the
  // customary default and not something read from a router, which is why the printed text says
  // `usually`.
  comms::AmsNetId id;
  for (std::size_t i = 0; i < 4; ++i) id.bytes[i] = (*parts)[i];
  id.bytes[4] = 1;
  id.bytes[5] = 1;
  const std::string net_id = comms::format_net_id(id);
  if (json) {
    print_json_line({{"address", *address}, {"host", std::string(host)}, {"net_id", net_id}});
  } else {
    print_stdout("this computer is " + *address + " on the way to " + std::string(host) +
                 "; its AMS Net ID is usually " + net_id + "\n");
  }
  return 0;
}

Result<std::unique_ptr<comms::Link>> open_point_link(const comms::LinkProfile& link) {
  Result<std::unique_ptr<comms::Link>> opened = comms::open_link(link);
  if (opened.ok()) return opened;
  // For a Telegram link the failure is blamed on the command, which asked for points on it; for
  // the other kinds it is blamed on the hardware.
  if (link.kind() == comms::LinkKind::Telegram) return bare_usage_error(opened.error().text());
  return hardware_error(opened.error().text());
}

nlohmann::json link_value_json(const comms::LinkValue& value) {
  switch (value.kind()) {
    case comms::LinkValueKind::Bool:
      return value.as_bool();
    case comms::LinkValueKind::Int:
      return value.as_int();
    case comms::LinkValueKind::Real:
      // A real that is not finite becomes null. This differs from word_order_real_json, which
      // names it in a string.
      return std::isfinite(value.as_real()) ? nlohmann::json(value.as_real()) : nlohmann::json();
    case comms::LinkValueKind::Str:
      return value.as_str();
    // Handled after the switch, where each item goes through this function again, so nested lists
    // come out as nested arrays.
    case comms::LinkValueKind::List:
      break;
  }
  nlohmann::json items = nlohmann::json::array();
  for (const comms::LinkValue& item : value.as_list()) items.push_back(link_value_json(item));
  return items;
}

std::string point_value_text(const comms::LinkValue& value) {
  if (value.kind() == comms::LinkValueKind::Str) return value.as_str();
  return value.text();
}

// Returns a record whether or not the read works. A record has either `value` or `error`, never
// both, and a caller tells them apart by the key.
nlohmann::json point_record(comms::Link& link, std::string_view address, comms::FieldType type) {
  Result<comms::LinkValue> value = link.read(address, type);
  if (!value.ok()) {
    return {{"address", std::string(address)},
            {"error", value.error().text()},
            {"type", std::string(type.name())}};
  }
  return {{"address", std::string(address)},
          {"type", std::string(type.name())},
          {"value", link_value_json(*value)}};
}

Result<int> read_point(const LinksOption& links, std::string_view link_word,
                       std::string_view address, bool json) {
  VELMOR_TRY_ASSIGN(const comms::LinkProfile profile, find_link(links, link_word));
  VELMOR_TRY_ASSIGN(const std::unique_ptr<comms::Link> link, open_point_link(profile));
  // The command line names no type, so the link is asked for it first and the read is made as that
  // type.
  VELMOR_TRY_ASSIGN(const comms::FieldType type, link->point_type(address));
  VELMOR_TRY_ASSIGN(const comms::LinkValue value, link->read(address, type));
  if (json) {
    print_json_line({{"address", std::string(address)},
                     {"type", std::string(type.name())},
                     {"value", link_value_json(value)}});
  } else {
    print_stdout(std::string(address) + " = " + point_value_text(value) + "\n");
  }
  return 0;
}

Result<int> write_point(const LinksOption& links, std::string_view link_word,
                        std::string_view address, std::string_view value_text) {
  VELMOR_TRY_ASSIGN(const comms::LinkProfile profile, find_link(links, link_word));
  VELMOR_TRY_ASSIGN(const std::unique_ptr<comms::Link> link, open_point_link(profile));
  VELMOR_TRY_ASSIGN(const comms::FieldType type, link->point_type(address));
  Result<comms::LinkValue> value =
      comms::parse_design_value(type, toml::Value::string(std::string(value_text)));
  if (!value.ok()) {
    return std::move(value).error().context("'" + std::string(value_text) + "' is " +
                                            std::string(type.name()) + " on the line");
  }
  VELMOR_CHECK(link->write(address, *value));
  // Prints the value as parsed, which may look different from what was typed. The point is not
  // read back.
  print_stdout(std::string(address) + " = " + point_value_text(*value) + "\n");
  return 0;
}

Result<int> list_symbols(const LinksOption& links, std::string_view link_word,
                         std::span<const std::string> extra, bool json) {
  // Two words exactly, the first being the flag. Anything else is refused before a link is looked
  // up or opened.
  const bool filtered = extra.size() == 2 && extra[0] == "--filter";
  if (!extra.empty() && !filtered) {
    return bare_usage_error("symbols takes `--filter <text>` and nothing else");
  }
  const std::string filter = filtered ? to_lower(extra[1]) : std::string();
  VELMOR_TRY_ASSIGN(const comms::LinkProfile profile, find_link(links, link_word));
  VELMOR_TRY_ASSIGN(const std::unique_ptr<comms::Link> link, open_point_link(profile));
  VELMOR_TRY_ASSIGN(std::vector<comms::PointListing> points, link->list_points());
  std::erase_if(points, [&](const comms::PointListing& point) {
    // Both sides are in lower case, so the match ignores case. Without a filter the empty text is
    // found at the start of each name and nothing is erased.
    return to_lower(point.name).find(filter) == std::string::npos;
  });
  if (json) {
    nlohmann::json symbols = nlohmann::json::array();
    for (const comms::PointListing& point : points) {
      symbols.push_back({{"address", point.name}, {"type", point.type_text}});
    }
    print_json_line({{"link", std::string(link_word)}, {"symbols", std::move(symbols)}});
  } else {
    std::string out;
    for (const comms::PointListing& point : points)
      out += point.name + "\t" + point.type_text + "\n";
    print_stdout(out);
  }
  return 0;
}

std::string word_order_real_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const float magnitude = std::fabs(value);
  // Numbers of ordinary size are written out in full and the rest get an exponent. Zero is named
  // separately because it lies below the lower bound.
  if (value == 0.0F || (magnitude >= 1e-4F && magnitude < 1e9F)) {
    char text[64];
    // Without a precision this gives the shortest digits that read back as the same float: 0.1F
    // prints as 0.1 and not as 0.100000001.
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (error == std::errc()) return std::string(text, end);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.6e", static_cast<double>(value));
  // "%e" writes the exponent with a sign and at least two digits; the plain form has neither a
  // plus sign nor leading zeros.
  std::string out(text);
  const std::size_t e = out.find('e');
  std::string exponent = out.substr(e + 1);
  const bool negative = exponent.front() == '-';
  exponent.erase(0, 1);
  // Drops leading zeros but keeps at least one digit. For 1.5e9 the text `1.500000e+09` becomes
  // `1.500000e9`, and `2.500000e-05` becomes `2.500000e-5`. An exponent of all zeros finds no
  // other digit, and the size limit then leaves its last zero.
  exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
  return out.substr(0, e + 1) + (negative ? "-" : "") + exponent;
}

Result<int> word_orders(const LinksOption& links, std::string_view link_word,
                        std::string_view register_word, std::span<const std::string> extra,
                        bool json) {
  VELMOR_TRY_ASSIGN(const comms::LinkProfile profile, typed_or_saved_link(links, link_word, extra));
  // Tested before the register word and before anything is opened, so the wrong kind of link is
  // reported without a connection.
  if (profile.kind() != comms::LinkKind::Registers) {
    return bare_usage_error("link '" + std::string(link_word) + "' is " + profile.protocol +
                            ", and word order is a Modbus question: only a register image splits "
                            "a number across two registers");
  }
  const std::optional<std::uint16_t> reg = register_number(register_word);
  if (!reg) {
    return bare_usage_error("'" + std::string(register_word) +
                            "' is not a register number, 0 to 65534");
  }
  // Opened as a ModbusLink and not through open_point_link, because modbus_read_word_orders takes
  // that type.
  Result<std::unique_ptr<comms::ModbusLink>> opened = comms::open_modbus_link(profile);
  if (!opened.ok()) return hardware_error(opened.error().text());
  VELMOR_TRY_ASSIGN(const comms::WordOrderReading reading,
                    comms::modbus_read_word_orders(**opened, *reg));
  const toml::Value* order = profile.settings.find("word_order");
  // A link without the setting is shown as ABCD.
  std::string current = order != nullptr && order->is_string() ? order->as_string() : "ABCD";
  for (char& c : current) {
    // Upper case, so that a setting typed in lower case can still equal the name compared below.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }

  if (json) {
    nlohmann::json orders = nlohmann::json::array();
    for (const auto& [word_order, bits] : reading.values) {
      // The same 32 bits are shown as a signed integer and as a float. Bits 0x3f800000 give int
      // 1065353216 and real 1, and the plausible one of the rows tells the reader which order the
      // device uses.
      orders.push_back({{"int", static_cast<std::int32_t>(bits)},
                        {"order", std::string(comms::word_order_name(word_order))},
                        {"real", word_order_real_json(std::bit_cast<float>(bits))}});
    }
    print_json_line({{"current", current},
                     {"orders", std::move(orders)},
                     {"raw", {reading.registers[0], reading.registers[1]}},
                     {"register", *reg}});
    return 0;
  }
  // The addition is done in int, so register 65534 is shown with 65535 and does not wrap.
  std::string out = "registers " + std::to_string(*reg) + " and " + std::to_string(*reg + 1) +
                    " hold " + hex_word(reading.registers[0]) + " " +
                    hex_word(reading.registers[1]) + ":\n";
  for (const auto& [word_order, bits] : reading.values) {
    const std::string_view name = comms::word_order_name(word_order);
    std::string number = std::to_string(static_cast<std::int32_t>(bits));
    // The longest value, -2147483648, has 11 characters, so padding to 12 lines up the reals and
    // leaves a space after each integer.
    if (number.size() < 12) number.resize(12, ' ');
    out += "  " + std::string(name) + "  int " + number + " real " +
           word_order_real_text(std::bit_cast<float>(bits));
    // Marks the order the link is set to now. A setting that equals none of the names leaves the
    // rows unmarked.
    if (name == current) out += "  <- this link";
    out += "\n";
  }
  print_stdout(out);
  return 0;
}

}  // namespace velmor::cli
