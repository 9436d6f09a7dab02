// The `opcua` link: a PLC's variables read and written by node id over an OPC UA server, values
// converted to and from the server's own types.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms/link.hpp"
#include "comms_opcua/client.hpp"

namespace velmor::comms {

// The settings checked without connecting: `timeout_ms`, then `endpoint`.
Status check_opcua_params(const LinkProfile& link);
Result<std::unique_ptr<Link>> open_opcua_link(const LinkProfile& link);

// Whether a server value can be read as the field type.
bool variant_fits_field(const opcua::Variant& value, FieldType type);
// The link value of a server value; none for what no link value holds.
std::optional<LinkValue> link_value_from_variant(const opcua::Variant& value);
// The value to write in exactly the server's type `held`, or why the link value does not fit.
Result<opcua::Variant> variant_for_write(const opcua::Variant& held, const LinkValue& value);
// The field type a point holding the value carries, when one does.
std::optional<FieldType> field_type_of_variant(const opcua::Variant& value);
// "Boolean" ... "DateTime" for the standard data types 1 to 13, "i={}" for the others.
std::string data_type_name(std::uint32_t id);

class OpcuaLink final : public Link {
 public:
  explicit OpcuaLink(std::unique_ptr<opcua::OpcuaClient> client) : client_(std::move(client)) {}

  Result<LinkValue> read(std::string_view address, FieldType type) override;
  Status write(std::string_view address, const LinkValue& value) override;
  Status check(std::string_view address, FieldType type) override;
  std::string describe() const override;
  Result<std::vector<PointListing>> list_points() override;
  Result<FieldType> point_type(std::string_view address) override;

  // The point's value on the server, remembered as the pattern of later writes.
  Result<opcua::Variant> read_point_value(std::string_view address);

 private:
  std::unique_ptr<opcua::OpcuaClient> client_;
  std::map<std::string, opcua::Variant, std::less<>> last_values_;
};

}  // namespace velmor::comms
