/*
 * Turns a `[[link]]` array into a table of link profiles keyed by name, and checks a profile's
 * settings against its protocol. These are separate steps: read_links stores the settings without
 * judging them, so an unknown protocol or a port out of range goes unnoticed until
 * LinkProfile::check is called. The check runs the parsers that build typed settings and drops
 * their results, so a setting is held to the same rules when it is checked and when it is used.
 * The typed parsers fill in defaults for optional keys and put the link's name in their errors.
 */
#include "comms/links_file.hpp"

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "comms/line.hpp"
#include "comms/modbus_link.hpp"
#include "comms/telegram.hpp"
#include "comms_opcua/client.hpp"
#include "toml/record.hpp"

namespace velmor::comms {

namespace {

// LinkProfile::check compares against the same words, and the unknown-protocol message prints this
// list, so a word added here also needs a branch there.
constexpr std::string_view kProtocolWords[] = {"ads",        "opcua", "ethernet_ip", "modbus_tcp",
                                               "modbus_rtu", "tcp",   "serial",      "memory"};

// The two keys a link must have whatever its protocol; the others are gathered separately as
// settings.
struct NamedEntry {
  std::string name;
  std::string protocol;
};

const toml::RecordReader<NamedEntry>& named_entry() {
  // The static is built on the first call, under the language's thread-safe initialisation, and
  // the same reader is returned from then on.
  static const auto reader = toml::RecordReader<NamedEntry>("LinkProfile")
                                 .required("name", &NamedEntry::name, toml::read_string)
                                 .required("protocol", &NamedEntry::protocol, toml::read_string);
  return reader;
}

// The members with an initialiser are the optional keys of the reader below, and the initialiser
// is the value used when the key is missing. The Net IDs are still plain text at this stage.
struct AdsRecord {
  std::string name;
  std::string host;
  std::uint16_t tcp_port = 48898;
  std::string net_id;
  std::uint16_t ams_port = 851;
  std::string source_net_id;
  std::uint16_t source_port = 0;
  std::uint64_t timeout_ms = 2000;
};

const toml::RecordReader<AdsRecord>& ads_record() {
  static const auto reader =
      toml::RecordReader<AdsRecord>("AdsConfig")
          .required("name", &AdsRecord::name, toml::read_string)
          .required("host", &AdsRecord::host, toml::read_string)
          .optional("tcp_port", &AdsRecord::tcp_port, toml::read_integer<std::uint16_t>)
          .required("net_id", &AdsRecord::net_id, toml::read_string)
          .optional("ams_port", &AdsRecord::ams_port, toml::read_integer<std::uint16_t>)
          .required("source_net_id", &AdsRecord::source_net_id, toml::read_string)
          .optional("source_port", &AdsRecord::source_port, toml::read_integer<std::uint16_t>)
          .optional("timeout_ms", &AdsRecord::timeout_ms, toml::read_integer<std::uint64_t>);
  return reader;
}

}  // namespace

Result<LinkTable> read_links(const toml::Value& links) {
  if (!links.is_array()) {
    return Error("links are a `[[link]]` array, not " + std::string(toml::kind_word(links)));
  }
  LinkTable table;
  for (const toml::Value& element : links.as_array()) {
    Result<NamedEntry> entry = named_entry()(element, toml::Source::Settings);
    if (!entry.ok()) return std::move(entry).error().context("reading a link");
    LinkProfile profile{std::move(entry->name), std::move(entry->protocol), {}};
    // The element is taken as a table once the reader has accepted it, so this line has to stay
    // below the check on entry.
    const toml::Table& keys = element.as_table();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // These two have their own members in the profile. Other keys are copied without judgement,
      // because what they mean depends on the protocol.
      if (keys.key(i) == "name" || keys.key(i) == "protocol") continue;
      const toml::Value& value = keys.value(i);
      // A date or time is stored as its text, which link_param_str can then return; left as a
      // datetime it would count as missing.
      if (value.is_datetime()) {
        profile.settings.add(keys.key(i), toml::Value::string(value.as_datetime().text));
      } else {
        profile.settings.add(keys.key(i), value);
      }
    }
    // This must come before the insertion: emplace keeps the existing entry, so the second link
    // would vanish without a word.
    if (table.contains(profile.name)) {
      return Error("two links are called '" + profile.name + "'");
    }
    // The key is copied out first, so it does not depend on a profile that is moved from in the
    // same call.
    std::string name = profile.name;
    table.emplace(std::move(name), std::move(profile));
  }
  return table;
}

std::span<const std::string_view> protocol_words() {
  return kProtocolWords;
}

Error unknown_protocol_error(const LinkProfile& link) {
  // The list is built from kProtocolWords, so the message follows the table when a word is added.
  std::string words;
  for (std::string_view word : kProtocolWords) {
    if (!words.empty()) words += ", ";
    words += word;
  }
  return Error("link '" + link.name + "' speaks '" + link.protocol +
               "', which this build does not. It speaks: " + words +
               ". PROFINET is not planned: a vision device on it needs a certified real-time "
               "stack. Over EtherNet/IP this reads and writes Logix tags; an I/O adapter with an "
               "EDS is not built.");
}

LinkKind LinkProfile::kind() const {
  if (protocol == "modbus_tcp" || protocol == "modbus_rtu") return LinkKind::Registers;
  if (protocol == "tcp" || protocol == "serial") return LinkKind::Telegram;
  // Unknown words land here too, so a result of NamedPoints does not show that the protocol is
  // supported; check() does.
  return LinkKind::NamedPoints;
}

Status LinkProfile::check() const {
  if (protocol == "tcp" || protocol == "serial") return check_telegram_params(*this);
  if (protocol == "modbus_tcp" || protocol == "modbus_rtu") return check_modbus_params(*this);
  if (protocol == "opcua") {
    // The value is not needed: the macro returns the parser's error from this function, and
    // reaching the next line means the settings were accepted.
    VELMOR_TRY_ASSIGN(const std::string address, parse_opcua_endpoint(*this));
    (void)address;
    return ok();
  }
  if (protocol == "ethernet_ip") {
    VELMOR_TRY_ASSIGN(const EipSettings settings, eip_settings(*this));
    (void)settings;
    return ok();
  }
  if (protocol == "ads") {
    VELMOR_TRY_ASSIGN(const AdsSettings settings, read_ads_settings(*this));
    (void)settings;
    return ok();
  }
  // A memory link has no settings that are checked. The words are matched exactly, so "TCP" falls
  // through to the unknown-protocol error.
  if (protocol == "memory") return ok();
  return unknown_protocol_error(*this);
}

Status check_telegram_params(const LinkProfile& link) {
  // Framing and timeout are common to both telegram protocols and are checked before the settings
  // of the carrier. The first failure is the one reported.
  VELMOR_TRY_ASSIGN(const TelegramFraming framing, parse_telegram_framing(link));
  (void)framing;
  VELMOR_TRY_ASSIGN(const std::chrono::milliseconds timeout, link_timeout_ms(link));
  (void)timeout;
  if (link.protocol == "tcp") {
    VELMOR_TRY_ASSIGN(const TcpRole role, TcpRole::from_params(link));
    (void)role;
    return ok();
  }
  // check() sends only tcp and serial here, so whatever is not tcp is treated as serial. Without a
  // `parity` setting, telegrams use none.
  VELMOR_TRY_ASSIGN(const SerialSettings serial, SerialSettings::from_params(link, Parity::None));
  (void)serial;
  return ok();
}

Result<std::string> parse_opcua_endpoint(const LinkProfile& link) {
  // The timeout is checked although only the endpoint is returned, so a bad `timeout_ms` fails
  // together with the endpoint settings.
  VELMOR_TRY_ASSIGN(const std::chrono::milliseconds timeout, link_timeout_ms(link));
  (void)timeout;
  const std::optional<std::string> endpoint = link_param_str(link, "endpoint");
  if (!endpoint) {
    return Error("link '" + link.name +
                 "' needs an `endpoint`: the server's address, as opc.tcp://192.168.1.20:4840");
  }
  return opcua::parse_opcua_endpoint(*endpoint);
}

Result<EipSettings> eip_settings(const LinkProfile& link) {
  EipSettings settings;
  const std::string prefix = "link '" + link.name + "'";
  VELMOR_TRY_ASSIGN(settings.timeout, link_timeout_ms(link));
  const std::string host = trim(link_param_str(link, "host").value_or(""));
  if (host.empty()) return Error(prefix + " needs the `host` of the controller: its IP address");
  VELMOR_TRY_ASSIGN(const std::int64_t port, link_param_int(link, "port", 44818));
  // The bounds are checked before the cast to 16 bits, in which 65537 would turn into port 1.
  if (port < 1 || port > 65535) {
    return Error(prefix + ": `port` is 1 to 65535, almost always 44818, not " +
                 std::to_string(port));
  }
  settings.address = TcpEndpoint{host, static_cast<std::uint16_t>(port)};
  const std::optional<std::string> slot_text = link_param_str(link, "slot");
  // The word has to be caught before link_param_int, which would refuse it as no whole number.
  // "none" leaves settings.slot as it was constructed, unlike a missing `slot`, which becomes 0.
  if (slot_text && ascii_lower(trim(*slot_text)) == "none") return settings;
  VELMOR_TRY_ASSIGN(const std::int64_t slot, link_param_int(link, "slot", 0));
  if (slot < 0 || slot > 255) {
    return Error(prefix + ": `slot` is the controller's slot in its rack, 0 to 255, or \"none\"");
  }
  settings.slot = static_cast<std::uint8_t>(slot);
  return settings;
}

Result<AdsSettings> read_ads_settings(const LinkProfile& link) {
  // Works on a copy, since the reader requires a `name` and read_links keeps that key out of the
  // settings.
  toml::Table keys = link.settings;
  // An existing `name` is overwritten instead of added a second time, so the record carries the
  // profile's own name.
  if (toml::Value* name = keys.find("name")) {
    *name = toml::Value::string(link.name);
  } else {
    keys.add("name", toml::Value::string(link.name));
  }
  // keys is moved into the value being read and must not be used after this statement.
  VELMOR_TRY_ASSIGN(const AdsRecord record,
                    ads_missing_params_error(link, ads_record()(toml::Value::table(std::move(keys)),
                                                                toml::Source::Settings)));
  AdsSettings settings;
  settings.host = record.host;
  settings.tcp_port = record.tcp_port;
  settings.ams_port = record.ams_port;
  settings.source_port = record.source_port;
  settings.timeout_ms = record.timeout_ms;
  const std::string prefix = "link '" + link.name + "'";
  // The two Net IDs are parsed one after the other with different wording, so the message tells
  // which of them is wrong, and the context adds the link's name.
  Result<AmsNetId> net_id = parse_net_id(record.net_id, "the PLC's AMS Net ID", "the PLC's");
  if (!net_id.ok()) return std::move(net_id).error().context(prefix);
  settings.net_id = *net_id;
  Result<AmsNetId> source =
      parse_net_id(record.source_net_id, "an AMS Net ID for this computer", "this computer's");
  if (!source.ok()) return std::move(source).error().context(prefix);
  settings.source_net_id = *source;
  return settings;
}

}  // namespace velmor::comms
