// A Modbus link: a `modbus_tcp` or `modbus_rtu` entry of the links file made into a Link, as a
// client of the PLC's registers or as the server of the inspection's own. Also the test that
// waits for a PLC to connect to a server link, and the connection a command makes as the PLC to
// the registers the inspection running here serves.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "comms/link.hpp"
#include "comms/modbus_client.hpp"
#include "comms/modbus_value.hpp"

namespace velmor::comms {

struct ModbusSettings {
  std::chrono::milliseconds timeout{2000};
  bool server = false;
  WordOrder word_order = WordOrder::ABCD;
  std::uint8_t unit = 1;
};

// `role`, `unit`, `word_order`, then `timeout_ms`; the first failure.
Result<ModbusSettings> read_modbus_settings(const LinkProfile& link);
// The `bind` address and port for a server, the `host` and port for a client; `port` is checked
// first.
Result<TcpEndpoint> modbus_endpoint(const LinkProfile& link, bool server);
// A Modbus link's settings checked without opening anything.
Status check_modbus_params(const LinkProfile& link);
// True for a Modbus link whose `role` is `server`: the PLC is whoever connects to the inspection.
bool is_modbus_server(const LinkProfile& link);

class ModbusLink final : public Link {
 public:
  ModbusLink(std::string description, std::unique_ptr<RegisterTransport> transport, WordOrder order)
      : description_(std::move(description)), transport_(std::move(transport)), order_(order) {}

  Result<LinkValue> read(std::string_view address, FieldType type) override;
  Status write(std::string_view address, const LinkValue& value) override;
  Status check(std::string_view address, FieldType type) override;
  std::string describe() const override { return description_; }
  Result<std::vector<PointListing>> list_points() override;
  Result<FieldType> point_type(std::string_view address) override;

  RegisterTransport& transport() { return *transport_; }
  WordOrder word_order() const { return order_; }

 private:
  std::string description_;
  std::unique_ptr<RegisterTransport> transport_;
  WordOrder order_;
};

Result<std::unique_ptr<ModbusLink>> open_modbus_link(const LinkProfile& link);

// Two registers as read, and the 32-bit value they make in each word order.
struct WordOrderReading {
  std::array<std::uint16_t, 2> registers{};
  std::array<std::pair<WordOrder, std::uint32_t>, 4> values{};
};
Result<WordOrderReading> modbus_read_word_orders(ModbusLink& link, std::uint16_t reg);

// For a `modbus_tcp` server link: serves a fresh image and waits up to the link's time-out for a
// PLC to connect; the sentence of what was found. None for any other link, which is tested
// another way.
Result<std::optional<std::string>> test_modbus_server_link(const LinkProfile& link);

// A Modbus link to the registers the inspection running on this computer serves for `link`,
// trying every 20 ms for up to `wait`.
Result<std::unique_ptr<ModbusLink>> connect_to_inspection_registers(const LinkProfile& link,
                                                                    std::chrono::milliseconds wait);

}  // namespace velmor::comms
