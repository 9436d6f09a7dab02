// The evaluation context, the chain-depth rule, register locations and register bytes.
#include "genapi/eval.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "genapi/eval_detail.hpp"

namespace velmor::genapi {
namespace {

// A 64-bit value needs at most 16 hex digits, so the 24-byte buffer is always enough and `ec` goes
// unchecked. The caller's message adds the 0x.
std::string hex_text(std::uint64_t value) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  return std::string(buffer, end);
}

}  // namespace

namespace detail {

std::string quoted(std::string_view name) {
  return "`" + std::string(name) + "`";
}

// An absent property matches no word, which lets callers pass property() straight in.
bool word_is(std::optional<std::string_view> text, std::string_view lower_word) {
  return text && ascii_equal_ignoring_case(*text, lower_word);
}

std::uint64_t unsigned_from_bytes(const std::uint8_t* bytes, std::size_t count, bool big_endian) {
  std::uint64_t value = 0;
  // Takes the most significant byte first in either order: the bytes 12 34 (hex) give 0x1234 as
  // big-endian and 0x3412 as little-endian. No bytes give 0.
  for (std::size_t i = 0; i < count; ++i)
    value = (value << 8) | bytes[big_endian ? i : count - 1 - i];
  return value;
}

}  // namespace detail

using detail::quoted;

Error not_from_register(std::string feature, NotFromRegister::Case which) {
  std::string text =
      which == NotFromRegister::Case::Chunk
          ? quoted(feature) +
                " comes with each picture (chunk data), not from a register, so it has a value "
                "only on a picture that carries it"
          : quoted(feature) + " comes with an event the camera sends, not from a register";
  // The text had to be built first, because this moves `feature` into the detail.
  return Error(std::move(text)).detail(NotFromRegister(std::move(feature), which));
}

// Case matters here, and a text that matches none of the four, such as `rw`, counts as read-only,
// so an unknown mode never grants writing.
Access access_from_text(std::string_view text) {
  text = trimmed(text);
  if (text == "RW") return Access::RW;
  if (text == "WO") return Access::WO;
  if (text == "NA") return Access::NA;
  if (text == "NI") return Access::NI;
  return Access::RO;
}

std::string_view access_name(Access access) {
  switch (access) {
    case Access::NI:
      return "NI";
    case Access::NA:
      return "NA";
    case Access::RO:
      return "RO";
    case Access::WO:
      return "WO";
    case Access::RW:
      return "RW";
  }
  return "RO";
}

// Matches the exact pair of address and length: after a 4-byte read at an address, a 2-byte read
// there still misses. The pointer looks into the cache's own entry, so it must be used before the
// cache is cleared.
const Bytes* RegisterCache::find(std::uint64_t address, std::uint64_t length) const {
  auto it = entries_.find({address, length});
  return it == entries_.end() ? nullptr : &it->second;
}

void RegisterCache::store(std::uint64_t address, const Bytes& bytes) {
  entries_.insert_or_assign({address, static_cast<std::uint64_t>(bytes.size())}, bytes);
}

FeatureEval::FeatureEval(const NodeMap& tree, RegisterPort& port, bool cache)
    : tree_(tree), port_(port) {
  if (cache) cache_.emplace();
}

// Looks the node up and stops runaway recursion. Callers raise the depth as they follow pointers,
// so a loop of nodes ends in this error instead of exhausting the stack. An unknown name fails
// first, in the lookup.
Result<const FeatureNode*> FeatureEval::enter(std::string_view name, std::uint32_t depth) const {
  VELMOR_TRY_ASSIGN(const FeatureNode* node, tree_.node(name));
  if (depth > kChainLimit)
    return Error(quoted(name) + " is more than " + std::to_string(kChainLimit) +
                 " nodes from a value, which is a cycle in the camera's XML rather than a chain "
                 "anybody wrote");
  return node;
}

// Works out where a register lies and how to decode it without reading the register itself, though
// pointer properties may read others through read_int. The address is summed first, then come
// length, byte order, sign and, for a MaskedIntReg, the bit field.
Result<RegisterLocation> FeatureEval::register_location(std::string_view name,
                                                        std::uint32_t depth) {
  VELMOR_TRY_ASSIGN(const FeatureNode* node, enter(name, depth));
  const std::string& n = node->name;
  auto no_address = [&] { return Error(quoted(n) + " is a " + node->tag + " with no Address"); };
  if (node->props.empty()) return no_address();

  // Ports that carry chunk or event data are refused before any address is worked out, so no
  // pointer is read for them. An event port is known by its EventID or by `Event` in its name.
  if (const std::optional<std::string_view> port_name = node->property("pPort")) {
    const FeatureNode* port = tree_.find(*port_name);
    if (!port)
      return Error(quoted(n) + " is on a port " + quoted(*port_name) + " the XML does not declare");
    if (port->find_property("ChunkID")) return not_from_register(n, NotFromRegister::Case::Chunk);
    if (port->find_property("EventID") || port->name.find("Event") != std::string::npos)
      return not_from_register(n, NotFromRegister::Case::Event);
  }

  RegisterLocation location;
  bool has_address = false;
  // Each Address, pAddress and pIndex adds to one sum, in whatever order they stand: Address 256
  // with a pIndex reading 3 and a step of 4 gives 256 + 12 = 268.
  for (const NodeProperty& p : node->props) {
    if (p.tag == "Address") {
      const std::optional<std::int64_t> a = parse_integer_text(p.text);
      if (!a)
        return Error(quoted(n) + " has an Address " + quoted(p.text) + " that is not a number");
      location.address += static_cast<std::uint64_t>(*a);
      has_address = true;
    } else if (p.tag == "pAddress") {
      VELMOR_TRY_ASSIGN(const std::int64_t a, with_context(read_int(p.text, depth + 1), [&] {
                          return "working out where " + quoted(n) + " is";
                        }));
      // Unsigned addition wraps, so a negative value moves the address back: 256 plus -16 is 240.
      location.address += static_cast<std::uint64_t>(a);
      has_address = true;
    } else if (p.tag == "pIndex") {
      VELMOR_TRY_ASSIGN(const std::int64_t index, with_context(read_int(p.text, depth + 1), [&] {
                          return "working out which " + quoted(n) + " is meant";
                        }));
      // An index without a step moves the address by one per count. It does not set has_address,
      // so a node with only a pIndex still has no address.
      std::int64_t step = 1;
      if (p.offset.kind == PropertyOffset::Kind::Literal) {
        const std::optional<std::int64_t> literal = parse_integer_text(p.offset.text);
        if (!literal)
          return Error(quoted(n) + "'s index step " + quoted(p.offset.text) + " is not a number");
        step = *literal;
      } else if (p.offset.kind == PropertyOffset::Kind::Node) {
        VELMOR_TRY_ASSIGN(step, read_int(p.offset.text, depth + 1));
      }
      location.address += static_cast<std::uint64_t>(index) * static_cast<std::uint64_t>(step);
    }
  }
  if (!has_address) return no_address();

  if (const std::optional<std::string_view> length = node->property("Length")) {
    const std::optional<std::int64_t> l = parse_integer_text(*length);
    if (!l) return Error(quoted(n) + " has a Length " + quoted(*length) + " that is not a number");
    location.length = static_cast<std::uint64_t>(*l);
  } else if (const std::optional<std::string_view> pointer = node->property("pLength")) {
    VELMOR_TRY_ASSIGN(const std::int64_t l, read_int(*pointer, depth + 1));
    location.length = static_cast<std::uint64_t>(l);
  } else {
    return Error(quoted(n) + " is a " + node->tag + " with no Length");
  }

  // Big-endian and unsigned are the defaults: a missing or unknown word leaves them in place.
  location.big_endian = !detail::word_is(node->property("Endianess"), "littleendian");
  location.is_signed = detail::word_is(node->property("Sign"), "signed");

  if (node->tag == "MaskedIntReg") {
    const auto bits = static_cast<std::uint32_t>(location.length * 8);
    std::int64_t lsb = 0;
    std::int64_t msb = 0;
    if (const std::optional<std::string_view> bit = node->property("Bit")) {
      const std::optional<std::int64_t> b = parse_integer_text(*bit);
      if (!b) return Error(quoted(n) + " has a Bit that is not a number");
      lsb = msb = *b;
    } else {
      const std::optional<std::string_view> lsb_text = node->property("LSB");
      const std::optional<std::string_view> msb_text = node->property("MSB");
      if (!lsb_text || !msb_text)
        return Error(quoted(n) + " is a MaskedIntReg with neither Bit nor LSB and MSB");
      const std::optional<std::int64_t> l = parse_integer_text(*lsb_text);
      if (!l) return Error(quoted(n) + " has an LSB that is not a number");
      const std::optional<std::int64_t> m = parse_integer_text(*msb_text);
      if (!m) return Error(quoted(n) + " has an MSB that is not a number");
      lsb = *l;
      msb = *m;
    }
    const auto lsb32 = static_cast<std::uint32_t>(lsb);
    const auto msb32 = static_cast<std::uint32_t>(msb);
    std::uint64_t low = lsb32;
    std::uint64_t high = msb32;
    bool fits = true;
    // Big-endian registers number their bits from the most significant one, so both ends are
    // mirrored: in 4 bytes, LSB 31 and MSB 24 become low 0 and high 7, a width of 8. The fit is
    // tested first because the unsigned subtraction would wrap.
    if (location.big_endian) {
      fits = std::uint64_t{lsb32} + 1 <= bits && std::uint64_t{msb32} + 1 <= bits;
      if (fits) {
        low = bits - 1 - std::uint64_t{lsb32};
        high = bits - 1 - std::uint64_t{msb32};
      }
    }
    if (!fits || high < low || high >= bits)
      return Error(quoted(n) + "'s bit field does not fit its " + std::to_string(location.length) +
                   "-byte register");
    location.bit_field = true;
    location.low_bit = static_cast<std::uint32_t>(low);
    location.width = static_cast<std::uint32_t>(high - low + 1);
  }

  if (const std::optional<std::string_view> mode = node->property("AccessMode"))
    location.access_mode = std::string(*mode);
  return location;
}

Result<Bytes> FeatureEval::read_register_bytes(std::uint64_t address, std::uint64_t length) {
  if (cache_)
    if (const Bytes* cached = cache_->find(address, length)) return *cached;
  VELMOR_TRY_ASSIGN(Bytes bytes, port_.read_memory(address, length));
  // A short answer fails before it can reach the cache. A longer one is cut to the length asked
  // for, so the stored entry is found again under the same key.
  if (bytes.size() < length)
    return Error("short read: wanted " + std::to_string(length) + " bytes at 0x" +
                 hex_text(address) + ", got " + std::to_string(bytes.size()));
  bytes.resize(static_cast<std::size_t>(length));
  if (cache_) cache_->store(address, bytes);
  return bytes;
}

namespace {

Status integer_sized(const RegisterLocation& location) {
  // Eight bytes fill the 64-bit value; the limit also keeps the shift in write_register_int below
  // 64.
  if (location.length > 8)
    return Error("a " + std::to_string(location.length) + "-byte register is not a number");
  return ok();
}

}  // namespace

// Gives the whole register zero-extended; the sign and bit field in the location are not applied
// here.
Result<std::uint64_t> FeatureEval::read_register_int(const RegisterLocation& location) {
  VELMOR_CHECK(integer_sized(location));
  VELMOR_TRY_ASSIGN(const Bytes bytes, read_register_bytes(location.address, location.length));
  return detail::unsigned_from_bytes(bytes.data(), bytes.size(), location.big_endian);
}

Status FeatureEval::write_register_int(const RegisterLocation& location, std::uint64_t value) {
  VELMOR_CHECK(integer_sized(location));
  Bytes bytes(static_cast<std::size_t>(location.length));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Byte i counts from the value's least significant end, so big-endian order fills the register
    // from the back: 0x1234 in 2 bytes is stored as 12 34. Bits beyond the register's length are
    // dropped, and no bit field is merged in, so `value` must be the whole register.
    const std::size_t at = location.big_endian ? bytes.size() - 1 - i : i;
    bytes[at] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return write_register_bytes(location.address, bytes);
}

Status FeatureEval::write_register_bytes(std::uint64_t address,
                                         std::span<const std::uint8_t> bytes) {
  // Drops every entry, not just this address, since a write may change other registers too.
  // Clearing before the write means that a failed one leaves no old bytes behind either.
  if (cache_) cache_->clear();
  return port_.write_memory(address, bytes);
}

Result<std::string> FeatureEval::read_register_text(const RegisterLocation& location) {
  VELMOR_TRY_ASSIGN(const Bytes bytes, read_register_bytes(location.address, location.length));
  // Text ends at the first zero byte, or at the register's end when there is none.
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  const std::string raw(bytes.begin(), end);
  return utf8_lossy(raw);
}

}  // namespace velmor::genapi
