/*
 * Reads and writes the tags of a Logix controller by name over EtherNet/IP, translating between
 * the controller's values and LinkValue. The link keeps a sample value for each tag name it has
 * read, and a write takes the wire type from that sample, reading the tag first if there is none.
 * Lists go in pieces, so one list may take several requests. check and point_type go through the
 * same reads and therefore fill the sample table as well.
 */
#include "comms/eip_link.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "comms/line.hpp"
#include "comms/links_file.hpp"
#include "comms/tcp.hpp"

namespace velmor::comms {

namespace {

using enip::LogixKind;
using enip::LogixType;
using enip::LogixValue;

// Lists travel in requests of at most this many elements.
constexpr std::size_t kListPiece = 50;

// Gives the type to recommend in error messages about lists. It looks at the element, so it is
// meant for list types; everything but real and verdict is advised as DINT.
std::string_view element_logix_name(FieldType type) {
  switch (type.element) {
    case FieldKind::Real:
      return "REAL";
    case FieldKind::Verdict:
      return "INT";
    default:
      return "DINT";
  }
}

// Compares families and not widths: an int field takes any integer kind, a real field takes REAL
// or LREAL. A verdict is carried as an integer. A list gives false, because accepts looks into its
// elements one by one.
bool carries(FieldKind field, const LogixValue& value) {
  switch (field) {
    case FieldKind::Bool:
      return value.kind == LogixKind::Bool;
    case FieldKind::Int:
    case FieldKind::Verdict:
      return enip::is_integer_kind(value.kind);
    case FieldKind::Real:
      return value.kind == LogixKind::Real || value.kind == LogixKind::Lreal;
    case FieldKind::String:
      return value.kind == LogixKind::String;
    default:
      return false;
  }
}

// A list needs an array of exactly the field's length in which every element fits; one wrong
// element refuses the whole.
bool accepts(FieldType type, const LogixValue& value) {
  if (!type.is_list()) return carries(type.kind, value);
  return value.kind == LogixKind::Array && value.elements.size() == type.length &&
         std::all_of(value.elements.begin(), value.elements.end(),
                     [&](const LogixValue& element) { return carries(type.element, element); });
}

// Indexes count from 0: the second piece of SlotX starts at SlotX[50].
std::string element_path(std::string_view name, std::size_t index) {
  return std::string(name) + "[" + std::to_string(index) + "]";
}

// Both bounds are inclusive.
struct IntegerRange {
  LogixKind kind;
  std::int64_t low;
  std::int64_t high;
};

// LINT has no row, since every 64-bit value fits it; logix_encode_value handles it before the
// search. An integer kind missing from both places would be refused.
constexpr IntegerRange kIntegerRanges[] = {
    {LogixKind::Sint, -128, 127},
    {LogixKind::Int, -32768, 32767},
    {LogixKind::Dint, -2147483648LL, 2147483647LL},
    {LogixKind::Usint, 0, 255},
    {LogixKind::Uint, 0, 65535},
    {LogixKind::Udint, 0, 4294967295LL},
};

}  // namespace

// The read time-out is set before the socket is handed over, so it already covers whatever start()
// reads. The slot is passed on as given, present or not.
Result<enip::EipConnection> open_eip_connection(const TcpEndpoint& address,
                                                std::optional<std::uint8_t> slot,
                                                std::chrono::milliseconds timeout) {
  VELMOR_TRY_ASSIGN(TcpSocket socket, connect_endpoint(address, timeout, "EtherNet/IP device"));
  VELMOR_CHECK(socket.set_read_timeout(timeout));
  return enip::EipConnection::start(address.text(), std::move(socket), slot);
}

Result<std::unique_ptr<EipLink>> open_eip_link(const LinkProfile& link) {
  VELMOR_TRY_ASSIGN(const EipSettings settings, eip_settings(link));
  VELMOR_TRY_ASSIGN(enip::EipConnection connection,
                    open_eip_connection(settings.address, settings.slot, settings.timeout));
  return std::make_unique<EipLink>(std::move(connection));
}

// Reads a tag by its plain name and keeps the value as the sample for later writes. Failures are
// reworded for the user, but the kind of the original error is kept.
Result<LogixValue> EipLink::probe_tag(std::string_view name) {
  Result<LogixValue> value = connection_.read_tag(name);
  if (!value) {
    // The case is recognised by its wording, so this text has to change together with the message
    // the connection gives.
    if (value.error().root().find("no such tag") != std::string::npos) {
      return Error("the controller has no tag '" + std::string(name) +
                       "'. `velmor comms symbols` lists the ones it has.",
                   value.error().kind());
    }
    return std::move(value.error()).context("reading '" + std::string(name) + "'");
  }
  // Replaces an older sample, so a tag whose type has changed is encoded correctly again after its
  // next read.
  types_.insert_or_assign(std::string(name), *value);
  return value;
}

// Reads a list in pieces of up to 50 elements: 120 elements take three requests, for 50 from index
// 0, 50 from index 50 and 20 from index 100. The controller may change the array between two of
// them.
Result<std::vector<LogixValue>> EipLink::read_list(std::string_view name, FieldType type) {
  std::vector<LogixValue> elements;
  elements.reserve(type.length);
  for (std::size_t start = 0; start < type.length; start += kListPiece) {
    const auto count =
        static_cast<std::uint16_t>(std::min<std::size_t>(type.length - start, kListPiece));
    Result<std::vector<LogixValue>> piece =
        connection_.read_elements(element_path(name, start), count);
    // One failed piece gives up the whole list, including what was already read. The root cause
    // goes into the message, and the error keeps its kind.
    if (!piece) {
      const std::string length = std::to_string(type.length);
      return Error("the controller does not hold " + length + " elements at '" + std::string(name) +
                       "' (" + piece.error().root() + "), and the field is " + type.text() +
                       ". Declare it " + std::string(element_logix_name(type)) + "[" + length +
                       "] in the UDT.",
                   piece.error().kind());
    }
    for (LogixValue& element : *piece) elements.push_back(std::move(element));
  }
  // One element is enough as a sample, because write encodes every item of a list by the same
  // kind.
  if (!elements.empty()) types_.insert_or_assign(std::string(name), elements.front());
  return elements;
}

// Fetches the tag first and judges it afterwards. The elements of a list are wrapped in an array,
// so accepts can test single values and lists alike.
Result<LinkValue> EipLink::read(std::string_view address, FieldType type) {
  LogixValue value;
  if (type.is_list()) {
    VELMOR_TRY_ASSIGN(std::vector<LogixValue> elements, read_list(address, type));
    value = LogixValue::array(std::move(elements));
  } else {
    VELMOR_TRY_ASSIGN(value, probe_tag(address));
  }
  std::optional<LinkValue> converted;
  // The result stays empty either because the kind or length does not suit the field or because
  // the value has no LinkValue form. Both end in the same message.
  if (accepts(type, value)) converted = logix_to_link_value(value);
  if (!converted) {
    return Error("'" + std::string(address) + "' is a " + LogixType::name(value) +
                 " on the controller, which cannot be " + type.text());
  }
  return std::move(*converted);
}

// Encodes the value by the tag's sample and sends it, a list in pieces.
Status EipLink::write(std::string_view address, const LinkValue& value) {
  const std::string name(address);
  LogixValue sample;
  // A name read before needs no further request, and its type is taken to be the same as then. An
  // unknown name costs one read ahead of its first write.
  if (const auto known = types_.find(address); known != types_.end()) {
    sample = known->second;
  } else {
    VELMOR_TRY_ASSIGN(sample, probe_tag(address));
  }
  // An array tag named without an index reads as its first element, which is the sample.
  if (sample.kind == LogixKind::Array && !sample.elements.empty()) {
    // The element lives inside the sample that is about to be overwritten, so it is copied out
    // first. Assigning it directly would destroy the source during the assignment.
    LogixValue first = sample.elements.front();
    sample = std::move(first);
  }
  if (value.kind() != LinkValueKind::List) {
    VELMOR_TRY_ASSIGN(const LogixValue encoded, with_context(logix_encode_value(sample, value),
                                                             [&] { return "'" + name + "'"; }));
    return with_context(connection_.write_tag(address, encoded),
                        [&] { return "writing '" + name + "'"; });
  }
  // Every item is encoded before the first request, so one that does not fit stops the write while
  // the controller's array is still untouched.
  std::vector<LogixValue> encoded;
  encoded.reserve(value.as_list().size());
  for (const LinkValue& element : value.as_list()) {
    VELMOR_TRY_ASSIGN(LogixValue one, with_context(logix_encode_value(sample, element),
                                                   [&] { return "'" + name + "'"; }));
    encoded.push_back(std::move(one));
  }
  // Pieces go out in order, and the first failure ends the write. The pieces before it have then
  // already been written.
  for (std::size_t start = 0; start < encoded.size(); start += kListPiece) {
    const std::size_t end = std::min(encoded.size(), start + kListPiece);
    const std::vector<LogixValue> piece(encoded.begin() + static_cast<std::ptrdiff_t>(start),
                                        encoded.begin() + static_cast<std::ptrdiff_t>(end));
    const std::string path = element_path(address, start);
    VELMOR_CHECK(with_context(connection_.write_elements(path, piece),
                              [&] { return "writing '" + path + "'"; }));
  }
  return ok();
}

// Reads the value for real, so a missing tag, a wrong type or an array that is too short shows up
// here and not at the first trigger. A list is also tested for being too long.
Status EipLink::check(std::string_view address, FieldType type) {
  VELMOR_TRY_ASSIGN(const LinkValue value, read(address, type));
  (void)value;
  if (!type.is_list()) return ok();
  // Asks for the element just past the field's last one. For a length of 24 that is index 24, the
  // 25th element; if it can be read, the array is longer than the field. A failed read is taken as
  // the end of the array.
  if (!connection_.read_elements(element_path(address, type.length), 1)) return ok();
  const std::string n = std::to_string(type.length);
  return Error("'" + std::string(address) + "' holds more than " + n +
               " elements on the controller, and the field is " + type.text() + ": the ones past " +
               n + " would never be written, and would keep whatever they last held. Declare it " +
               std::string(element_logix_name(type)) + "[" + n +
               "], or raise the field's `length`.");
}

std::string EipLink::describe() const {
  // The controller names itself; its name is shown with any control character escaped.
  const std::string& product = connection_.product_name();
  return (product.empty() ? std::string("an EtherNet/IP controller")
                          : escape_for_terminal(product)) +
         " at " + connection_.address();
}

Result<std::vector<PointListing>> EipLink::list_points() {
  VELMOR_TRY_ASSIGN(const std::vector<enip::SymbolEntry> entries, connection_.list_tags());
  std::vector<PointListing> points;
  for (const enip::SymbolEntry& entry : entries) {
    // Names that begin with two underscores are left out of the listing.
    if (entry.name.starts_with("__")) continue;
    points.push_back(PointListing{entry.name, enip::logix_type_code_name(entry.type)});
  }
  // The type breaks ties between equal names, which keeps the listing in the same order from one
  // call to the next.
  std::sort(points.begin(), points.end(), [](const PointListing& a, const PointListing& b) {
    return a.name != b.name ? a.name < b.name : a.type_text < b.type_text;
  });
  return points;
}

// Reads the tag to learn its type, because the value carries its kind.
Result<FieldType> EipLink::point_type(std::string_view address) {
  VELMOR_TRY_ASSIGN(const LogixValue value, probe_tag(address));
  // An array is judged by its first element; an empty one stands for itself and matches none of
  // the kinds below. The reference points into `value`, which lives until the return.
  const LogixValue& element =
      value.kind == LogixKind::Array && !value.elements.empty() ? value.elements.front() : value;
  // Stays empty for a kind that no field can carry. logix_field_type is then given that absence
  // along with the type's name and the address.
  std::optional<FieldType> mapped;
  if (element.kind == LogixKind::Bool) mapped = FieldType::boolean();
  if (enip::is_integer_kind(element.kind)) mapped = FieldType::integer();
  if (element.kind == LogixKind::Real || element.kind == LogixKind::Lreal)
    mapped = FieldType::real();
  if (element.kind == LogixKind::String) mapped = FieldType::string();
  return logix_field_type(mapped, LogixType::name(element), address);
}

// Builds a value of the sample's kind; the sample's content plays no part. Families are not mixed,
// so an int for a REAL tag or a bool for a DINT reaches the error at the end.
Result<LogixValue> logix_encode_value(const LogixValue& sample, const LinkValue& value) {
  const LogixKind kind = sample.kind;
  switch (value.kind()) {
    case LinkValueKind::Bool:
      if (kind == LogixKind::Bool) return LogixValue::boolean(value.as_bool());
      break;
    case LinkValueKind::Int: {
      const std::int64_t n = value.as_int();
      if (kind == LogixKind::Lint) return LogixValue::of_integer(kind, n);
      // Refuses a number the tag cannot hold, rather than letting it wrap: 40000 is too large for
      // an INT but fits a UINT, and -1 fails for every unsigned kind. A kind that is not in the
      // table leaves the loop and ends in the general error.
      for (const IntegerRange& range : kIntegerRanges) {
        if (range.kind != kind) continue;
        if (n < range.low || n > range.high) {
          return Error(std::to_string(n) + " does not fit in the controller's " +
                       LogixType::name(sample));
        }
        return LogixValue::of_integer(kind, n);
      }
      break;
    }
    case LinkValueKind::Real:
      if (kind == LogixKind::Real) return LogixValue::real32(static_cast<float>(value.as_real()));
      if (kind == LogixKind::Lreal) return LogixValue::lreal(value.as_real());
      break;
    case LinkValueKind::Str:
      if (kind == LogixKind::String) {
        const std::string& text = value.as_str();
        // The size is in bytes, so a character outside ASCII counts more than once. A text that is
        // too long is refused and not cut.
        if (text.size() > enip::kStringCapacity) {
          return Error("'" + text + "' is " + std::to_string(text.size()) +
                       " characters, and a Logix STRING holds " +
                       std::to_string(enip::kStringCapacity));
        }
        return LogixValue::string(text);
      }
      break;
    default:
      break;
  }
  return Error(value.text() + " cannot be written to a " + LogixType::name(sample));
}

// Gives nothing for a value without a LinkValue form. In an array, one such element makes the
// whole array fail, so a list cannot come out shorter than it was.
std::optional<LinkValue> logix_to_link_value(const LogixValue& value) {
  switch (value.kind) {
    case LogixKind::Bool:
      return LinkValue::boolean(value.integer != 0);
    case LogixKind::Real:
    case LogixKind::Lreal:
      return LinkValue::real(value.real);
    case LogixKind::String:
      return LinkValue::str(value.text);
    case LogixKind::Other:
      return std::nullopt;
    case LogixKind::Array: {
      std::vector<LinkValue> items;
      items.reserve(value.elements.size());
      for (const LogixValue& element : value.elements) {
        std::optional<LinkValue> item = logix_to_link_value(element);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
      }
      return LinkValue::list(std::move(items));
    }
    // The remaining kinds are read from the integer member. A newly added kind that keeps its
    // value elsewhere needs a case of its own above.
    default:
      return LinkValue::integer(value.integer);
  }
}

}  // namespace velmor::comms
