/*
 * Connects the links' points to an OPC UA server, translating between the server's Variants and
 * the program's LinkValues. A read fetches a Variant, remembers it by address, checks it against
 * the field's type and only then converts it. A write uses the remembered Variant as a pattern for
 * the exact type to send, and reads the point first when none is remembered. Listing walks the
 * server's node tree level by level and then asks for the data types in batches.
 */
#include "comms/opcua_link.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/utf8.hpp"
#include "comms/line.hpp"
#include "comms/links_file.hpp"
#include "comms_opcua/status.hpp"

namespace velmor::comms {

namespace {

using opcua::NodeId;
using opcua::OpcuaType;
using opcua::Variant;
using VariantKind = Variant::Kind;

// How deep and how wide a listing goes, and how many DataType reads one request carries.
constexpr int kListLevels = 8;
constexpr std::size_t kListPoints = 5000;
constexpr std::size_t kDataTypeBatch = 200;

// Relies on the integer kinds standing next to each other in the enum, from SByte to UInt64.
bool is_integer_kind(VariantKind kind) {
  return kind >= VariantKind::SByte && kind <= VariantKind::UInt64;
}

// A value as messages show it: a text as it is, anything else as the link value shows itself.
std::string shown(const LinkValue& value) {
  return value.kind() == LinkValueKind::Str ? value.as_str() : value.text();
}

Error cannot_write_where(const LinkValue& value, const Variant& held) {
  return Error(shown(value) + " cannot be written where the server holds a " +
               OpcuaType::name(held));
}

// Refuses a number outside T's range instead of letting the cast wrap: 300 for a Byte is above
// 255, and -1 for a UInt16 is below 0. The first half of the upper test skips types whose maximum
// an int64 cannot hold, where the cast of that maximum would go wrong.
template <typename T>
Result<Variant> fitting(std::int64_t n, const Variant& held) {
  if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      (std::numeric_limits<T>::max() <= std::numeric_limits<std::int64_t>::max() &&
       n > static_cast<std::int64_t>(std::numeric_limits<T>::max()))) {
    return Error(std::to_string(n) + " does not fit in the server's " + OpcuaType::name(held));
  }
  return Variant::of(static_cast<T>(n));
}

// The kind the server holds picks the width to send. A whole number is not turned into a Float or
// Double: 5 for a point holding a Float ends in the default error.
Result<Variant> integer_for_write(std::int64_t n, const Variant& held) {
  switch (held.kind()) {
    case VariantKind::SByte:
      return fitting<std::int8_t>(n, held);
    case VariantKind::Byte:
      return fitting<std::uint8_t>(n, held);
    case VariantKind::Int16:
      return fitting<std::int16_t>(n, held);
    case VariantKind::UInt16:
      return fitting<std::uint16_t>(n, held);
    case VariantKind::Int32:
      return fitting<std::int32_t>(n, held);
    case VariantKind::UInt32:
      return fitting<std::uint32_t>(n, held);
    case VariantKind::Int64:
      return Variant::of(n);
    case VariantKind::UInt64:
      // Only the sign needs a test, because each non-negative int64 fits in a UInt64.
      if (n < 0) {
        return Error(std::to_string(n) + " does not fit in the server's " + OpcuaType::name(held));
      }
      return Variant::of(static_cast<std::uint64_t>(n));
    default:
      return Error("the server holds a " + OpcuaType::name(held) + " there, not a whole number");
  }
}

Result<opcua::Socket> connect_server(const std::string& host_port,
                                     std::chrono::milliseconds limit) {
  return connect_host_port(host_port, limit, "OPC UA server");
}

}  // namespace

// Parsing the endpoint is the check itself, so the parsed address is thrown away.
Status check_opcua_params(const LinkProfile& link) {
  VELMOR_TRY_ASSIGN(const std::string address, parse_opcua_endpoint(link));
  (void)address;
  return ok();
}

Result<std::unique_ptr<Link>> open_opcua_link(const LinkProfile& link) {
  // Comes before the connection, so a profile with a bad endpoint fails without waiting on the
  // network.
  VELMOR_CHECK(check_opcua_params(link));
  VELMOR_TRY_ASSIGN(const std::chrono::milliseconds timeout, link_timeout_ms(link));
  std::string endpoint = link_param_str(link, "endpoint").value_or("");
  VELMOR_TRY_ASSIGN(std::unique_ptr<opcua::OpcuaClient> client,
                    opcua::OpcuaClient::connect(std::move(endpoint), timeout, connect_server));
  return std::unique_ptr<Link>(std::make_unique<OpcuaLink>(std::move(client)));
}

// Tells whether a value can be read as a field type without changing its nature: integers of each
// width fit Int and Verdict, but an integer does not fit Real. A list needs an array of exactly
// its length whose items all fit, so an array of 4 does not fit a list of 3.
bool variant_fits_field(const Variant& value, FieldType type) {
  if (type.is_list()) {
    if (!value.is_array() || value.items().size() != type.length) return false;
    return std::all_of(value.items().begin(), value.items().end(), [&](const Variant& item) {
      return variant_fits_field(item, type.element_type());
    });
  }
  switch (type.kind) {
    case FieldKind::Bool:
      return value.kind() == VariantKind::Boolean;
    case FieldKind::Int:
    case FieldKind::Verdict:
      return is_integer_kind(value.kind());
    case FieldKind::Real:
      return value.kind() == VariantKind::Float || value.kind() == VariantKind::Double;
    case FieldKind::String:
      return value.kind() == VariantKind::String;
    case FieldKind::List:
      return false;
  }
  return false;
}

// Gives nothing when a LinkValue cannot hold the value. The bool branch must stand before the
// integral one, because bool is also an integral type and would otherwise become 0 or 1.
std::optional<LinkValue> link_value_from_variant(const Variant& value) {
  return std::visit(
      [&value](const auto& v) -> std::optional<LinkValue> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          return LinkValue::boolean(v);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          // A UInt64 from 2^63 upwards would turn negative in the cast, so it is given up.
          if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
          }
          return LinkValue::integer(static_cast<std::int64_t>(v));
        } else if constexpr (std::is_integral_v<T>) {
          return LinkValue::integer(static_cast<std::int64_t>(v));
        } else if constexpr (std::is_floating_point_v<T>) {
          return LinkValue::real(static_cast<double>(v));
        } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
          // A null string and an empty one both come out as empty text.
          return LinkValue::str(v.value_or(""));
        } else if constexpr (std::is_same_v<T, opcua::VariantArray>) {
          std::vector<LinkValue> items;
          for (const Variant& item : value.items()) {
            std::optional<LinkValue> converted = link_value_from_variant(item);
            // One item that cannot be converted gives up the whole list, so that no list comes
            // back with positions shifted.
            if (!converted) return std::nullopt;
            items.push_back(std::move(*converted));
          }
          return LinkValue::list(std::move(items));
        } else {
          return std::nullopt;
        }
      },
      value.data);
}

// Builds the Variant to send in the type of `held`, whose contents matter only for their kinds and
// array length. Integers may change width if they fit, and a real narrows to the nearest float
// where a Float is held; other mismatches of kind are errors.
Result<Variant> variant_for_write(const Variant& held, const LinkValue& value) {
  switch (value.kind()) {
    case LinkValueKind::Bool:
      if (held.kind() != VariantKind::Boolean) return cannot_write_where(value, held);
      return Variant::of(value.as_bool());
    case LinkValueKind::Int:
      return integer_for_write(value.as_int(), held);
    case LinkValueKind::Real:
      if (held.kind() == VariantKind::Float)
        return Variant::of(static_cast<float>(value.as_real()));
      if (held.kind() == VariantKind::Double) return Variant::of(value.as_real());
      return cannot_write_where(value, held);
    case LinkValueKind::Str:
      if (held.kind() != VariantKind::String) return cannot_write_where(value, held);
      return Variant::string(value.as_str());
    case LinkValueKind::List: {
      if (!held.is_array()) return cannot_write_where(value, held);
      const std::vector<LinkValue>& items = value.as_list();
      if (items.size() != held.items().size()) {
        return Error("the server holds " + OpcuaType::name(held) + " there, and the field sends " +
                     std::to_string(items.size()) + " values");
      }
      std::vector<Variant> written;
      for (std::size_t i = 0; i < items.size(); ++i) {
        // Each item is matched with the held item at the same index, which the length check above
        // makes valid. The first item that does not fit ends the write before anything is sent.
        VELMOR_TRY_ASSIGN(Variant item, variant_for_write(held.items()[i], items[i]));
        written.push_back(std::move(item));
      }
      return Variant::array(std::move(written));
    }
  }
  return cannot_write_where(value, held);
}

// Finds the field type a point could be declared with, or none. Arrays are judged by their first
// item alone and only as lists of integers or reals, so an array of strings gives none, as does an
// empty array. A later read still checks every item.
std::optional<FieldType> field_type_of_variant(const Variant& value) {
  if (!value.is_array()) {
    for (const FieldType type :
         {FieldType::boolean(), FieldType::integer(), FieldType::real(), FieldType::string()}) {
      if (variant_fits_field(value, type)) return type;
    }
    return std::nullopt;
  }
  if (value.items().empty()) return std::nullopt;
  const Variant& first = value.items().front();
  for (const FieldType element : {FieldType::integer(), FieldType::real()}) {
    if (!variant_fits_field(first, element)) continue;
    Result<FieldType> list =
        FieldType::list_of(element, static_cast<std::int64_t>(value.items().size()));
    if (!list) return std::nullopt;
    return *list;
  }
  return std::nullopt;
}

std::string data_type_name(std::uint32_t id) {
  static constexpr std::string_view kNames[] = {"Boolean", "SByte",  "Byte",    "Int16",  "UInt16",
                                                "Int32",   "UInt32", "Int64",   "UInt64", "Float",
                                                "Double",  "String", "DateTime"};
  // Ids start at 1 and the table at 0, so 6 gives "Int32"; an id outside the table, such as 14, is
  // shown as "i=14".
  if (id >= 1 && id <= 13) return std::string(kNames[id - 1]);
  return "i=" + std::to_string(id);
}

// Fetches a point's current value for read, point_type and a first write. Each success is
// remembered, even if the caller then finds that the type does not suit its field.
Result<Variant> OpcuaLink::read_point_value(std::string_view address) {
  VELMOR_TRY_ASSIGN(const NodeId node, opcua::parse_node_id(address));
  VELMOR_TRY_ASSIGN(std::vector<opcua::ReadResult> results,
                    client_->read({node}, opcua::kAttributeValue));
  const std::string name(address);
  if (results.empty()) {
    return hardware_error("the server answered a read of '" + name + "' with nothing");
  }
  opcua::ReadResult& result = results.back();
  if (!result.value) {
    // The upper 16 bits of a status carry the code and the lower ones extra information, so the
    // lower are masked off before comparing.
    if ((result.status & 0xFFFF0000U) == opcua::kBadNodeIdUnknown) {
      return hardware_error("the server has no node '" + name +
                            "'. `velmor comms symbols` lists the ones it has.");
    }
    return hardware_error("the server would not give '" + name +
                          "': " + opcua::status_name(result.status));
  }
  // Must copy before the next line moves the value out, or an emptied pattern would be kept for
  // later writes.
  last_values_.insert_or_assign(name, *result.value);
  return std::move(*result.value);
}

Result<LinkValue> OpcuaLink::read(std::string_view address, FieldType type) {
  VELMOR_TRY_ASSIGN(const Variant value, read_point_value(address));
  if (!variant_fits_field(value, type)) {
    return Error("'" + std::string(address) + "' is a " + OpcuaType::name(value) +
                 " on the server, which cannot be " + type.text());
  }
  // Can still fail after the fit test: a UInt64 of 2^63 counts as an integer there but is too
  // large for a LinkValue.
  std::optional<LinkValue> converted = link_value_from_variant(value);
  if (!converted) return Error("'" + std::string(address) + "' holds a value this cannot read");
  return std::move(*converted);
}

// Sends a value in the type last seen at this address, so repeated writes cost no extra reads.
// Writing does not update the remembered Variant, which serves for its type and array length and
// not for its contents.
Status OpcuaLink::write(std::string_view address, const LinkValue& value) {
  auto known = last_values_.find(address);
  Variant pattern;
  if (known != last_values_.end()) {
    pattern = known->second;
  } else {
    VELMOR_TRY_ASSIGN(pattern, read_point_value(address));
  }
  // variant_for_write knows nothing of addresses, so its errors get the address added here.
  VELMOR_TRY_ASSIGN(const Variant written, with_context(variant_for_write(pattern, value), [&] {
                      return "'" + std::string(address) + "'";
                    }));
  VELMOR_TRY_ASSIGN(const NodeId node, opcua::parse_node_id(address));
  return client_->write(node, written);
}

// Does a full read and drops the value. The point's type stays remembered, so the first write
// after a check needs no read of its own.
Status OpcuaLink::check(std::string_view address, FieldType type) {
  VELMOR_CHECK(read(address, type));
  return ok();
}

std::string OpcuaLink::describe() const {
  // The server names itself; its name is shown with any control character escaped.
  const std::string& name = client_->server_name();
  return (name.empty() ? std::string("an OPC UA server") : escape_for_terminal(name)) + " at " +
         client_->endpoint() + ", without security";
}

Result<FieldType> OpcuaLink::point_type(std::string_view address) {
  VELMOR_TRY_ASSIGN(const Variant value, read_point_value(address));
  return opcua_field_type(field_type_of_variant(value), OpcuaType::name(value), address);
}

// Collects points breadth-first from the standard Objects folder, node 85 of namespace 0, then
// looks up their data types. Visited nodes are not recorded, so the limit on levels is what stops
// the walk if references lead back in a circle.
Result<std::vector<PointListing>> OpcuaLink::list_points() {
  std::vector<NodeId> points;
  std::vector<NodeId> level{NodeId::numeric(0, 85)};
  for (int depth = 0; depth < kListLevels && !level.empty(); ++depth) {
    std::vector<NodeId> next;
    for (const NodeId& node : level) {
      // Passes on the room that is left, which is 10 once 4990 points are found; the min keeps the
      // unsigned subtraction from wrapping. A browse that fails ends the whole listing with its
      // error.
      VELMOR_TRY_ASSIGN(const std::vector<opcua::BrowseReference> refs,
                        client_->browse(node, kListPoints - std::min(points.size(), kListPoints)));
      for (const opcua::BrowseReference& ref : refs) {
        // Namespace 0 belongs to the OPC UA standard, so its nodes are neither listed nor
        // followed.
        if (ref.node.ns == 0 &&
            (ref.node.kind == NodeId::Kind::Numeric || ref.node.kind == NodeId::Kind::String)) {
          continue;
        }
        // Class 2 is a variable and class 1 an object. Variables are listed and also followed,
        // since they can have children; objects are only followed.
        if (ref.node_class == 2) {
          points.push_back(ref.node);
          next.push_back(ref.node);
        } else if (ref.node_class == 1) {
          next.push_back(ref.node);
        }
      }
      if (points.size() >= kListPoints) break;
    }
    // The break above leaves only the loop over this level, so the test is repeated to end the
    // walk.
    if (points.size() >= kListPoints) break;
    level = std::move(next);
  }
  if (points.size() > kListPoints) points.resize(kListPoints);

  std::vector<PointListing> listing;
  // Keeps each request to 200 nodes: 450 points are asked for as 0 to 199, 200 to 399 and 400 to
  // 449.
  for (std::size_t start = 0; start < points.size(); start += kDataTypeBatch) {
    const std::vector<NodeId> batch(points.begin() + static_cast<std::ptrdiff_t>(start),
                                    points.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                         points.size(), start + kDataTypeBatch)));
    VELMOR_TRY_ASSIGN(const std::vector<opcua::ReadResult> results,
                      client_->read(batch, opcua::kAttributeDataType));
    for (std::size_t i = 0; i < batch.size() && i < results.size(); ++i) {
      // Stands when the type could not be read or is not a numeric id of namespace 0, as with
      // types a server defines itself.
      std::string type_text = "structure";
      const std::optional<Variant>& value = results[i].value;
      if (value && value->kind() == VariantKind::NodeId) {
        const NodeId& type = std::get<NodeId>(value->data);
        if (type.ns == 0 && type.kind == NodeId::Kind::Numeric)
          type_text = data_type_name(type.number);
      }
      listing.push_back(PointListing{opcua::format_node_id(batch[i]), std::move(type_text)});
    }
  }
  // Sorting makes the listing independent of the order in which the server returned its
  // references; the type breaks ties between equal names.
  std::sort(listing.begin(), listing.end(), [](const PointListing& a, const PointListing& b) {
    return a.name != b.name ? a.name < b.name : a.type_text < b.type_text;
  });
  return listing;
}

}  // namespace velmor::comms
