// The `ethernet_ip` link: a Logix controller's tags read and written by name as typed fields,
// through one EtherNet/IP session.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms/field.hpp"
#include "comms/link.hpp"
#include "comms/tcp.hpp"
#include "comms_enip/connection.hpp"
#include "comms_enip/logix_value.hpp"

namespace velmor::comms {

// Connects to `address` within `timeout`, sets the time-out for every reply, and
// opens the session; requests go through backplane port 1 to `slot` when one is given.
Result<enip::EipConnection> open_eip_connection(const TcpEndpoint& address,
                                                std::optional<std::uint8_t> slot,
                                                std::chrono::milliseconds timeout);

class EipLink : public Link {
 public:
  explicit EipLink(enip::EipConnection connection) : connection_(std::move(connection)) {}

  Result<LinkValue> read(std::string_view address, FieldType type) override;
  Status write(std::string_view address, const LinkValue& value) override;
  Status check(std::string_view address, FieldType type) override;
  std::string describe() const override;
  Result<std::vector<PointListing>> list_points() override;
  Result<FieldType> point_type(std::string_view address) override;

  // Reads the tag once and remembers its type for writing.
  Result<enip::LogixValue> probe_tag(std::string_view name);

 private:
  Result<std::vector<enip::LogixValue>> read_list(std::string_view name, FieldType type);

  enip::EipConnection connection_;
  // Each tag's type as last read, by the name the caller used; only writing uses it.
  std::map<std::string, enip::LogixValue, std::less<>> types_;
};

Result<std::unique_ptr<EipLink>> open_eip_link(const LinkProfile& link);

// `value` (not a list) in the Logix type of `sample`, or why it does not fit.
Result<enip::LogixValue> logix_encode_value(const enip::LogixValue& sample, const LinkValue& value);
// The field value a tag value stands for; none for a type no field carries.
std::optional<LinkValue> logix_to_link_value(const enip::LogixValue& value);

}  // namespace velmor::comms
