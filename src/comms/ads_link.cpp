/*
 * Reads and writes a PLC's variables by symbol name over ADS. Opening a link connects, insists
 * that the PLC is in Run, uploads its symbols and parses the type text of each one. The resulting
 * table stays in the link, and names and types are resolved against it without another request. A
 * read goes from resolve_field to the client and then through decode_value; a write derives the
 * field type from the value, resolves it the same way, and sends what encode_value made. Type
 * mismatches are therefore reported before a byte of the value travels.
 */
#include "comms/ads_link.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "comms/line.hpp"
#include "comms/memory_link.hpp"
#include "comms/tcp.hpp"

namespace velmor::comms {

namespace {

using ads::AdsType;
using Kind = ads::AdsType::Kind;

// Far enough below the clock's range that a deadline of now plus the time-out never overflows.
constexpr auto kLongestTimeout = std::chrono::hours(24 * 365 * 100);

// Insertions, deletions and substitutions of characters that turn one text into the other.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // Invalid UTF-8 is replaced before decoding, so the distance counts characters rather than bytes
  // and a malformed name can still be ranked.
  const std::u32string x = utf8_decode(utf8_lossy(a)).value_or(U"");
  const std::u32string y = utf8_decode(utf8_lossy(b)).value_or(U"");
  // One row of the distance table is enough: after pass i, row[j] is the distance from the first i
  // characters of x to the first j of y. It starts as 0, 1, 2 and so on, the insertions needed
  // from an empty text.
  std::vector<std::size_t> row(y.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= x.size(); ++i) {
    // Holds the previous pass's value one column to the left, which row[j - 1] no longer has once
    // this pass has overwritten it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      // The candidates are a deletion, an insertion, and a substitution that is free when the
      // characters match. From "ab" to "b" the row [0, 1] becomes [1, 1] after 'a' and [2, 1]
      // after 'b', so the distance is 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// What to declare at the PLC for a field of this kind.
std::string_view declare_as(FieldKind kind) {
  switch (kind) {
    case FieldKind::Bool:
      return "BOOL";
    case FieldKind::Int:
      return "INT or DINT";
    case FieldKind::Real:
      return "REAL or LREAL";
    case FieldKind::String:
      return "STRING(n)";
    case FieldKind::Verdict:
      return "INT (none 0, pass 1, warn 2, fail 3)";
    // A list has no declaration of its own; resolve_field passes the element's kind and writes the
    // ARRAY part itself.
    case FieldKind::List:
      break;
  }
  return {};
}

// Compares the family of the type and not its width: the range of an integer is left to
// encode_value. A verdict travels as its integer code, so it needs the same types as an int.
bool carries(const AdsType& type, FieldKind kind) {
  switch (kind) {
    case FieldKind::Bool:
      return type.kind == Kind::Bool;
    case FieldKind::Int:
    case FieldKind::Verdict:
      return type.is_integer();
    case FieldKind::Real:
      return type.is_float();
    case FieldKind::String:
      return type.kind == Kind::String;
    case FieldKind::List:
      break;
  }
  return false;
}

// Assembles the first `size` bytes with the lowest first: 34 12 in hexadecimal gives 0x1234, or
// 4660. The caller must have checked that the span holds that many, and `size` may be at most 8.
std::uint64_t unsigned_le(std::span<const std::uint8_t> bytes, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

// Moves the sign bit of the narrow number up to bit 63 and shifts back, which copies it into the
// upper bits. The single byte FE is shifted by 56 and comes back as -2. A size of 0 would shift by
// 64, which is undefined, so `size` must be 1 to 8.
std::int64_t signed_le(std::span<const std::uint8_t> bytes, std::size_t size) {
  const std::uint64_t value = unsigned_le(bytes, size);
  const unsigned shift = static_cast<unsigned>(64 - 8 * size);
  return static_cast<std::int64_t>(value << shift) >> shift;
}

// Appends the low `size` bytes, lowest first, and drops the rest. A negative number passed as
// unsigned keeps its two's complement form: -2 in two bytes is FE FF.
void put_le(ads::Bytes& out, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Both bounds are inclusive.
struct IntRange {
  std::int64_t low;
  std::int64_t high;
};

// A kind without a case of its own gets the whole 64-bit range, so the range test in encode_value
// lets every value of a LINT through.
IntRange int_range(Kind kind) {
  switch (kind) {
    case Kind::Byte:
      return {0, 255};
    case Kind::Sint:
      return {-128, 127};
    case Kind::Word:
      return {0, 65535};
    case Kind::Int:
      return {-32768, 32767};
    case Kind::Dword:
      return {0, 4294967295LL};
    case Kind::Dint:
      return {-2147483648LL, 2147483647LL};
    default:
      return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  }
}

}  // namespace

// Translates the link's settings into the client's. The time-out is capped while it is still
// unsigned, because a count above the signed 64-bit range would turn negative in the cast.
ads::AdsSettings ads_client_settings(const AdsSettings& settings) {
  ads::AdsSettings client;
  client.host = settings.host;
  const auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(kLongestTimeout);
  client.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(
      std::min<std::uint64_t>(settings.timeout_ms, static_cast<std::uint64_t>(longest.count()))));
  client.tcp_port = settings.tcp_port;
  client.target = settings.net_id.bytes;
  client.target_port = settings.ams_port;
  client.source = settings.source_net_id.bytes;
  client.source_port = settings.source_port;
  return client;
}

// Resolves the host, connects to the first address found and hands the socket over to the new
// client. Further addresses are not tried.
Result<ads::AdsClient> connect_ads_client(const ads::AdsSettings& settings) {
  // A bare IPv6 address such as ::1 has colons of its own, so it is put in brackets to keep it
  // apart from the port. A host already in brackets is passed on as it is.
  const bool bare_v6 =
      settings.host.find(':') != std::string::npos && !settings.host.starts_with('[');
  Result<std::vector<SocketAddress>> addresses =
      resolve_host_port(bare_v6 ? "[" + settings.host + "]" : settings.host, settings.tcp_port);
  if (!addresses.ok()) {
    return std::move(addresses).error().context("resolving '" + settings.host + "'");
  }
  // front() on an empty vector is undefined, so this test has to come before it.
  if (addresses->empty()) return hardware_error("'" + settings.host + "' resolved to no address");
  const SocketAddress& address = addresses->front();
  // A zero time-out cannot bound a connect or a read: every wait would be endless.
  if (settings.timeout <= std::chrono::nanoseconds::zero()) {
    return hardware_error("no PLC answered at " + address.text() +
                          " (cannot set a 0 duration timeout): check its address and port");
  }
  VELMOR_TRY_ASSIGN(TcpSocket socket, connect_tcp(address, settings.timeout, "PLC"));
  return ads::AdsClient::start(std::move(socket), settings);
}

// Scans the table without regard to case, as PLC names have none. The pointer refers into symbols_
// and holds only as long as the table is not changed; null means that no symbol has the name.
const AdsTableEntry* AdsLink::find_symbol(std::string_view name) const {
  for (const AdsTableEntry& entry : symbols_) {
    if (ascii_equal_ignoring_case(entry.symbol.name, name)) return &entry;
  }
  return nullptr;
}

// Ranks the whole table by edit distance to the wanted name. Both sides are lowered first, so a
// difference in case costs nothing. The ranking points at the names in the table, and only the
// chosen ones are copied.
std::vector<std::string> AdsLink::suggest_symbols(std::string_view name, std::size_t count) const {
  const std::string wanted = ascii_lower(name);
  std::vector<std::pair<std::size_t, const std::string*>> ranked;
  ranked.reserve(symbols_.size());
  for (const AdsTableEntry& entry : symbols_) {
    ranked.emplace_back(edit_distance(wanted, ascii_lower(entry.symbol.name)), &entry.symbol.name);
  }
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    // Equal distances are ordered by name, so that the suggestions do not depend on the order in
    // which the PLC lists its symbols.
    return a.first != b.first ? a.first < b.first : *a.second < *b.second;
  });
  std::vector<std::string> names;
  for (std::size_t i = 0; i < ranked.size() && i < count; ++i) names.push_back(*ranked[i].second);
  return names;
}

// Finds the symbol and returns the type to code each value with: the symbol's own for a single
// value, the element's for a list. Callers must therefore multiply by the list's length
// themselves. An unknown name fails with up to three near names, a mismatch with the declaration
// that would fit.
Result<AdsType> AdsLink::resolve_field(std::string_view name, FieldType type) const {
  const AdsTableEntry* entry = find_symbol(name);
  if (entry == nullptr) {
    std::string message = "the PLC has no symbol '" + std::string(name) + "'.";
    const std::vector<std::string> near = suggest_symbols(name, 3);
    if (!near.empty()) {
      message += " Did you mean: ";
      for (std::size_t i = 0; i < near.size(); ++i) message += (i > 0 ? ", " : "") + near[i];
      message += "?";
    }
    return Error(std::move(message));
  }
  const std::string said =
      "'" + std::string(name) + "' is " + entry->symbol.type + " in the PLC, and the field is ";
  if (!type.is_list()) {
    if (carries(entry->type, type.kind)) return entry->type;
    return Error(said + std::string(type.name()) + ". Declare it " +
                 std::string(declare_as(type.kind)) + " there, or change the field's type.");
  }
  // The number of elements must match exactly, and the element must carry the field's kind. A list
  // of 24 real fits an array of 24 REAL or LREAL, but not one of 25. The array's bounds themselves
  // are not compared, just the count.
  const std::optional<ads::AdsArray> array = ads::parse_ads_array(entry->symbol.type);
  if (array && array->count == type.length && carries(array->element, type.element)) {
    return array->element;
  }
  return Error(said + type.text() + ". Declare it ARRAY[1.." + std::to_string(type.length) +
               "] OF " + std::string(declare_as(type.element)) +
               " there, or change the field's `length` or type.");
}

// Turns raw bytes into one value. A type without a known size is refused, too few bytes are an
// error, and bytes beyond the type's size are ignored.
Result<LinkValue> AdsLink::decode_value(const AdsType& type, std::span<const std::uint8_t> bytes) {
  const std::optional<std::size_t> size = type.size();
  if (!size) return Error("this client will not read the PLC type '" + type.other + "'");
  if (bytes.size() < *size) {
    return hardware_error("the PLC sent " + std::to_string(bytes.size()) + " bytes for a " +
                          type.name() + "; it should be " + std::to_string(*size));
  }
  switch (type.kind) {
    case Kind::Bool:
      // Any non-zero byte counts as true, not just 1.
      return LinkValue::boolean(bytes[0] != 0);
    case Kind::Byte:
    case Kind::Word:
    case Kind::Dword:
      return LinkValue::integer(static_cast<std::int64_t>(unsigned_le(bytes, *size)));
    case Kind::Sint:
    case Kind::Int:
    case Kind::Dint:
    case Kind::Lint:
      return LinkValue::integer(signed_le(bytes, *size));
    case Kind::Real: {
      // The bits are first assembled as an integer, which makes the result independent of the
      // host's byte order, and then copied unchanged into a float.
      const std::uint32_t raw = static_cast<std::uint32_t>(unsigned_le(bytes, 4));
      float value = 0;
      std::memcpy(&value, &raw, sizeof value);
      return LinkValue::real(static_cast<double>(value));
    }
    case Kind::Lreal: {
      const std::uint64_t raw = unsigned_le(bytes, 8);
      double value = 0;
      std::memcpy(&value, &raw, sizeof value);
      return LinkValue::real(value);
    }
    case Kind::String: {
      // The text ends at the first zero byte, and whatever follows it in the buffer is ignored.
      // Without a zero the whole size is text. Bytes that are not UTF-8 are replaced rather than
      // refused.
      const std::span<const std::uint8_t> held = bytes.first(*size);
      const auto end = std::find(held.begin(), held.end(), std::uint8_t{0});
      return LinkValue::str(
          utf8_lossy(std::string_view(reinterpret_cast<const char*>(held.data()),
                                      static_cast<std::size_t>(end - held.begin()))));
    }
    case Kind::Other:
      break;
  }
  return Error("this client will not read the PLC type '" + type.other + "'");
}

// Produces the bytes for one value, and accepts only matching families: a bool for BOOL, an int
// for integer types, a real for REAL or LREAL, a text for STRING. Nothing is converted between
// them, so the integer 5 for a REAL ends in the error at the bottom.
Result<ads::Bytes> AdsLink::encode_value(const AdsType& type, const LinkValue& value) {
  ads::Bytes out;
  const LinkValueKind kind = value.kind();
  if (type.kind == Kind::Bool && kind == LinkValueKind::Bool) {
    out.push_back(value.as_bool() ? 1 : 0);
    return out;
  }
  if (type.is_integer() && kind == LinkValueKind::Int) {
    // Tested before the bytes are cut, since put_le drops the upper ones silently: 40000 written
    // to an INT would go out as 40 9C and read back as -25536.
    const IntRange range = int_range(type.kind);
    const std::int64_t n = value.as_int();
    if (n < range.low || n > range.high) {
      return Error(std::to_string(n) + " does not fit a " + type.name());
    }
    put_le(out, static_cast<std::uint64_t>(n), *type.size());
    return out;
  }
  if (type.kind == Kind::Real && kind == LinkValueKind::Real) {
    // A REAL has 32 bits, so most decimal fractions, such as 0.1, arrive as the nearest float and
    // differ slightly from the double held here.
    const float narrowed = static_cast<float>(value.as_real());
    std::uint32_t raw = 0;
    std::memcpy(&raw, &narrowed, sizeof raw);
    put_le(out, raw, 4);
    return out;
  }
  if (type.kind == Kind::Lreal && kind == LinkValueKind::Real) {
    const double wide = value.as_real();
    std::uint64_t raw = 0;
    std::memcpy(&raw, &wide, sizeof raw);
    put_le(out, raw, 8);
    return out;
  }
  if (type.kind == Kind::String && kind == LinkValueKind::Str) {
    // The PLC's STRING(n) keeps n - 1 bytes and a terminating zero; a longer text is refused
    // rather than cut, since a cut text would be reported as sent.
    const std::string& text = value.as_str();
    // The length counts the terminating zero, so 81 leaves 80 bytes for text. Zero is handled
    // apart because the unsigned subtraction would wrap round. The limit is in bytes: a character
    // such as é takes two in UTF-8.
    const std::size_t holds = type.length == 0 ? 0 : type.length - 1;
    if (text.size() > holds) {
      return Error("'" + text + "' is " + std::to_string(text.size()) +
                   " bytes, and the PLC's STRING(" + std::to_string(type.length) + ") holds " +
                   std::to_string(holds));
    }
    out.assign(text.begin(), text.end());
    // Fills up to the full length with zeros, which supplies the terminator and overwrites the
    // rest of an earlier, longer text.
    out.resize(type.length, 0);
    return out;
  }
  return Error(value.text() + " cannot be written to a " + type.name());
}

// Reads a single value or a whole list with one request, and cuts a list into its elements
// afterwards.
Result<LinkValue> AdsLink::read(std::string_view address, FieldType type) {
  VELMOR_TRY_ASSIGN(const AdsType resolved, resolve_field(address, type));
  const std::size_t size = resolved.size().value_or(0);
  if (!type.is_list()) {
    VELMOR_TRY_ASSIGN(const ads::Bytes bytes,
                      client_.read_symbol(address, static_cast<std::uint32_t>(size)));
    return decode_value(resolved, bytes);
  }
  const std::size_t total = size * type.length;
  VELMOR_TRY_ASSIGN(const ads::Bytes bytes,
                    client_.read_symbol(address, static_cast<std::uint32_t>(total)));
  // Must come before the loop: taking a subspan past the end of the received bytes is undefined,
  // and decode_value would see the shortage too late.
  if (bytes.size() < total) {
    return hardware_error("the PLC sent " + std::to_string(bytes.size()) + " bytes for '" +
                          std::string(address) + "', " + type.text() + "; it should be " +
                          std::to_string(total));
  }
  std::vector<LinkValue> items;
  items.reserve(type.length);
  for (std::size_t i = 0; i < type.length; ++i) {
    // Elements lie one after another without gaps. For 24 REALs the total is 96 bytes, and element
    // 2 starts at byte 8.
    VELMOR_TRY_ASSIGN(LinkValue item,
                      decode_value(resolved, std::span(bytes).subspan(i * size, size)));
    items.push_back(std::move(item));
  }
  return LinkValue::list(std::move(items));
}

// The field type comes from the value, so a list must have as many items as the PLC's array has
// elements.
Status AdsLink::write(std::string_view address, const LinkValue& value) {
  const FieldType type = carried_type(value);
  // An empty list has no length a PLC array could have.
  if (type.is_list() && type.length == 0) return FieldType::list_of(type.element_type(), 0).error();
  VELMOR_TRY_ASSIGN(const AdsType resolved, resolve_field(address, type));
  auto context = [&] { return "writing " + value.text() + " to '" + std::string(address) + "'"; };
  ads::Bytes bytes;
  if (!type.is_list()) {
    VELMOR_TRY_ASSIGN(bytes, with_context(encode_value(resolved, value), context));
  } else {
    // The whole list is encoded before the request is made. If one item does not fit, the write
    // ends here and the PLC's array is left as it was.
    for (const LinkValue& item : value.as_list()) {
      VELMOR_TRY_ASSIGN(const ads::Bytes piece,
                        with_context(encode_value(resolved, item), context));
      bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
  }
  return client_.write_symbol(address, bytes);
}

// Works on the table taken at opening and sends nothing to the PLC.
Status AdsLink::check(std::string_view address, FieldType type) {
  VELMOR_CHECK(resolve_field(address, type));
  return ok();
}

// Run is the state found when the link was opened; it is not asked for again here.
std::string AdsLink::describe() const {
  return "the PLC at " + host_ + " is in Run and publishes " + std::to_string(symbols_.size()) +
         " symbols";
}

Result<std::vector<PointListing>> AdsLink::list_points() {
  std::vector<PointListing> points;
  points.reserve(symbols_.size());
  for (const AdsTableEntry& entry : symbols_)
    points.push_back({entry.symbol.name, entry.symbol.type});
  return points;
}

// Goes the other way from resolve_field: from the PLC's declaration to the field type that suits
// it. An integer is reported as int even if it is meant to hold a verdict, because the declaration
// cannot tell them apart.
Result<FieldType> AdsLink::point_type(std::string_view address) {
  const AdsTableEntry* entry = find_symbol(address);
  // Borrows the not-found message with its suggestions from resolve_field. The boolean has no
  // effect, as the lookup fails before the type is looked at.
  if (entry == nullptr) return resolve_field(address, FieldType::boolean()).error();
  if (const std::optional<ads::AdsArray> array = ads::parse_ads_array(entry->symbol.type)) {
    // Capped so that a huge unsigned count cannot turn negative. list_of still refuses anything
    // above 65535.
    const auto count = static_cast<std::int64_t>(
        std::min<std::uint64_t>(array->count, std::numeric_limits<std::int64_t>::max()));
    // Arrays of other elements fall through, and the type parsed from the whole declaration
    // decides.
    if (array->element.is_integer()) return FieldType::list_of(FieldType::integer(), count);
    if (array->element.is_float()) return FieldType::list_of(FieldType::real(), count);
  }
  const AdsType& type = entry->type;
  if (type.kind == Kind::Bool) return FieldType::boolean();
  if (type.is_integer()) return FieldType::integer();
  if (type.is_float()) return FieldType::real();
  if (type.kind == Kind::String) return FieldType::string();
  return Error("'" + std::string(address) + "' is " + entry->symbol.type +
               " in the PLC, which this client neither reads nor writes. Name one of its members.");
}

// Goes through connecting, state and symbols in that order, so a PLC that is not in Run is refused
// before its table is uploaded. A failure at any step closes the attempt with that step's error.
Result<std::unique_ptr<AdsLink>> open_ads_link(const LinkProfile& link) {
  VELMOR_TRY_ASSIGN(const AdsSettings settings, read_ads_settings(link));
  VELMOR_TRY_ASSIGN(ads::AdsClient client, connect_ads_client(ads_client_settings(settings)));
  VELMOR_TRY_ASSIGN(const ads::AdsState state, client.read_state());
  if (!state.is_run()) {
    return hardware_error("the PLC at " + settings.host + " is in state " + state.name() +
                          ", not Run. A handshake with a stopped PLC would wait for a trigger "
                          "nothing will raise.");
  }
  VELMOR_TRY_ASSIGN(std::vector<ads::AdsSymbol> symbols, client.upload_symbols());
  std::vector<AdsTableEntry> table;
  table.reserve(symbols.size());
  for (ads::AdsSymbol& symbol : symbols) {
    // The type text has to be parsed before the next line moves the symbol, and its text with it,
    // into the table.
    AdsType type = AdsType::parse(symbol.type);
    table.push_back({std::move(symbol), std::move(type)});
  }
  return std::make_unique<AdsLink>(std::move(client), std::move(table), settings.host);
}

}  // namespace velmor::comms
