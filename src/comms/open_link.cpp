/*
 * Picks the code that opens or probes a link from its protocol word. open_link returns a Link
 * ready to read and write addresses, and refuses telegram protocols, which have none. probe_link
 * answers with a description instead, falling back on open_link when neither the telegram nor the
 * Modbus server probe settles it.
 */
#include "comms/open_link.hpp"

#include "comms/ads_link.hpp"
#include "comms/eip_link.hpp"
#include "comms/links_file.hpp"
#include "comms/memory_link.hpp"
#include "comms/modbus_link.hpp"
#include "comms/opcua_link.hpp"
#include "comms/telegram_session.hpp"

namespace velmor::comms {

namespace {

bool is_known(std::string_view protocol) {
  for (std::string_view word : protocol_words()) {
    if (word == protocol) return true;
  }
  return false;
}

}  // namespace

Result<std::unique_ptr<Link>> open_link(const LinkProfile& link) {
  const std::string& word = link.protocol;
  // Refused with a Usage error before the known-word check, so the user is told why and where to
  // go instead.
  if (word == "tcp" || word == "serial") {
    return Error(
        "link '" + link.name +
            "' carries telegrams, which have no addresses to read or write: the request is "
            "one message and the answer is one message back. Fire a trigger sends one and "
            "shows what came back.",
        ErrorKind::Usage);
  }
  if (!is_known(word)) return unknown_protocol_error(link);
  if (word == "ads") {
    VELMOR_TRY_ASSIGN(std::unique_ptr<AdsLink> ads_link, open_ads_link(link));
    return std::unique_ptr<Link>(std::move(ads_link));
  }
  if (word == "memory") {
    // Without a `space` setting, the link's own name is the space.
    return std::unique_ptr<Link>(
        MemoryLink::open(link_param_str(link, "space").value_or(link.name)));
  }
  if (word == "modbus_tcp" || word == "modbus_rtu") {
    VELMOR_TRY_ASSIGN(std::unique_ptr<ModbusLink> modbus, open_modbus_link(link));
    return std::unique_ptr<Link>(std::move(modbus));
  }
  if (word == "opcua") return open_opcua_link(link);
  if (word == "ethernet_ip") {
    VELMOR_TRY_ASSIGN(std::unique_ptr<EipLink> eip, open_eip_link(link));
    return std::unique_ptr<Link>(std::move(eip));
  }
  // Reached if protocol_words() lists a word that no branch above handles.
  return unknown_protocol_error(link);
}

Result<std::string> probe_link(const LinkProfile& link) {
  const std::string& word = link.protocol;
  if (word == "tcp" || word == "serial") {
    return probe_telegram_link(link);
  }
  if (word == "modbus_tcp" || word == "modbus_rtu") {
    VELMOR_TRY_ASSIGN(std::optional<std::string> served, test_modbus_server_link(link));
    // Text here ends the probe with no link opened; an empty optional falls through to open_link.
    if (served) return std::move(*served);
  }
  VELMOR_TRY_ASSIGN(std::unique_ptr<Link> opened, open_link(link));
  return opened->describe();
}

}  // namespace velmor::comms
