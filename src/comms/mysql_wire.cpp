/*
 * Builds and reads MySQL payloads as plain byte strings, with no socket and no state between
 * calls. The parsers check sizes or read through byte_or_zero, so a short packet gives zeros,
 * empty strings or none rather than a read past its end. At login the parsed greeting supplies the
 * capability bits that decide the layout of the handshake response. For a row, the id from the
 * prepare answer goes into the execute payload, and the OK answer yields the insert id.
 */
#include "comms/mysql_wire.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/utf8.hpp"

namespace velmor::comms {

namespace {

std::uint8_t byte_or_zero(std::string_view p, std::size_t i) {
  return i < p.size() ? static_cast<std::uint8_t>(p[i]) : 0;
}

// Writes the lowest `bytes` bytes, least significant first; higher bits are dropped, so the caller
// picks a width that holds the value.
void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get_le(std::string_view p, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t{byte_or_zero(p, at + i)} << (8 * i);
  return value;
}

// The bytes from `from` up to the next NUL or the end.
std::string_view up_to_nul(std::string_view p, std::size_t from) {
  if (from >= p.size()) return {};
  const std::size_t nul = p.find('\0', from);
  return p.substr(from, (nul == std::string_view::npos ? p.size() : nul) - from);
}

}  // namespace

// The shortest form is chosen: 250 is the single byte FA, 251 becomes FC FB 00, and 300 becomes FC
// 2C 01.
void mysql_lenenc_write(std::string& out, std::uint64_t value) {
  if (value <= 250) {
    out.push_back(static_cast<char>(value));
  } else if (value <= 0xFFFF) {
    out.push_back(static_cast<char>(0xFC));
    put_le(out, value, 2);
  } else if (value <= 0xFFFFFF) {
    out.push_back(static_cast<char>(0xFD));
    put_le(out, value, 3);
  } else {
    out.push_back(static_cast<char>(0xFE));
    put_le(out, value, 8);
  }
}

std::uint64_t mysql_lenenc_read(std::string_view packet, std::size_t& pos) {
  if (pos >= packet.size()) return 0;
  const std::uint8_t first = byte_or_zero(packet, pos);
  int width = 0;
  if (first == 0xFC) width = 2;
  if (first == 0xFD) width = 3;
  if (first == 0xFE) width = 8;
  if (width == 0) {
    pos += 1;
    return first;
  }
  // A number cut short reads its absent bytes as 0, and `pos` may then land past the end, where
  // the next read gives 0.
  const std::uint64_t value = get_le(packet, pos + 1, width);
  pos += 1 + width;
  return value;
}

std::string mysql_err_text(std::string_view packet) {
  if (packet.size() <= 2) return "the server refused, and said nothing";
  const auto code = get_le(packet, 1, 2);
  // A '#' after the code marks a five-character SQL state, so the message starts at 9 instead of
  // 3. The bytes FF 15 04 "#28000" give code 0x0415, which is 1045.
  const std::size_t from = (packet.size() > 8 && packet[3] == '#') ? 9 : 3;
  return utf8_lossy(packet.substr(std::min(from, packet.size()))) + " (MySQL error " +
         std::to_string(code) + ")";
}

MysqlGreeting mysql_parse_greeting(std::string_view p) {
  MysqlGreeting g;
  const std::size_t nul = p.find('\0', 1);
  // The version text ends at the NUL and a four-byte connection id follows, so the nonce starts 5
  // bytes after the NUL. With no NUL, 6 is the offset an empty version would give.
  const std::size_t o = nul == std::string_view::npos ? 6 : nul + 5;
  if (o + 8 <= p.size()) g.nonce.assign(p.substr(o, 8));
  g.capabilities = static_cast<std::uint32_t>(get_le(p, o + 9, 2)) |
                   (std::uint32_t{byte_or_zero(p, o + 14)} << 16);
  std::size_t part2 = 13;
  // The length byte counts both nonce parts: 21 leaves 21 - 8 = 13 for the second, the last of
  // them a NUL that is cut off below. Below 8 the subtraction would wrap around, so 13 is kept.
  if (o + 16 < p.size() && byte_or_zero(p, o + 16) >= 8) {
    part2 = std::max<std::size_t>(13, byte_or_zero(p, o + 16) - 8);
  }
  const std::size_t part2_end = o + 27 + part2;
  if (part2_end <= p.size()) {
    std::string_view tail = p.substr(o + 27, part2);
    if (!tail.empty() && tail.back() == '\0') tail.remove_suffix(1);
    g.nonce.append(tail);
  }
  if (p.size() > part2_end) g.plugin = utf8_lossy(up_to_nul(p, part2_end));
  if (g.plugin.empty()) g.plugin = "mysql_native_password";
  return g;
}

std::string mysql_handshake_response(const MysqlGreeting& greeting, std::string_view user,
                                     std::string_view auth_response, std::string_view database) {
  const std::uint32_t offered = greeting.capabilities;
  std::string out;
  // kClientWanted does not contain the 4.1 protocol bit, so it is added here. The optional fields
  // below must match the flags sent; testing `offered` is enough because kClientWanted holds each
  // of the three bits tested.
  put_le(out, (offered & kClientWanted) | kClientProtocol41, 4);
  put_le(out, 16777216, 4);
  out.push_back(static_cast<char>(45));  // utf8mb4_general_ci
  out.append(23, '\0');
  out.append(user);
  out.push_back('\0');
  if (offered & kClientPluginAuthLenencData) {
    mysql_lenenc_write(out, auth_response.size());
  } else {
    out.push_back(static_cast<char>(auth_response.size()));
  }
  out.append(auth_response);
  if (offered & kClientConnectWithDb) {
    out.append(database);
    out.push_back('\0');
  }
  if (offered & kClientPluginAuth) {
    out.append(greeting.plugin);
    out.push_back('\0');
  }
  return out;
}

MysqlAuthSwitch mysql_parse_auth_switch(std::string_view p) {
  MysqlAuthSwitch s;
  const std::string_view name = up_to_nul(p, 1);
  s.plugin = utf8_lossy(name);
  // Steps over the 0xFE byte, the name and its NUL. A packet of just 0xFE puts this past the end
  // and leaves the nonce empty.
  const std::size_t after = 1 + name.size() + 1;
  if (after <= p.size()) {
    std::string_view rest = p.substr(after);
    if (!rest.empty() && rest.back() == '\0') rest.remove_suffix(1);
    s.nonce.assign(rest);
  }
  return s;
}

std::string mysql_prepare_payload(std::string_view statement) {
  std::string out(1, static_cast<char>(0x16));
  out.append(statement);
  return out;
}

std::string mysql_execute_payload(std::uint32_t statement_id, std::span<const SqlValue> values) {
  std::string out(1, static_cast<char>(0x17));
  put_le(out, statement_id, 4);
  out.push_back('\0');  // no cursor
  put_le(out, 1, 4);    // iteration count
  if (values.empty()) return out;

  // One bit per value, rounded up to whole bytes: 10 values take 2 bytes, and a null at index 9
  // sets bit 1 of the second.
  std::string bitmap((values.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::holds_alternative<SqlNull>(values[i]))
      bitmap[i / 8] |= static_cast<char>(1 << (i % 8));
  }
  out += bitmap;
  out.push_back(1);  // new parameters bound
  for (const SqlValue& v : values) {
    // Indexed by the alternative a value holds, so the entries must stay in the order of
    // SqlValue's alternatives.
    static constexpr std::uint8_t kType[] = {0x06, 0x05, 0x08, 0x01, 0xFD};
    out.push_back(static_cast<char>(kType[v.index()]));
    out.push_back('\0');
  }
  // Values follow once all the types are written. A null matches no branch and adds no bytes,
  // since its bitmap bit already tells the server.
  for (const SqlValue& v : values) {
    if (auto* d = std::get_if<SqlDouble>(&v))
      put_le(out, std::bit_cast<std::uint64_t>(d->value), 8);
    if (auto* i = std::get_if<SqlBigInt>(&v)) put_le(out, static_cast<std::uint64_t>(i->value), 8);
    if (auto* b = std::get_if<SqlBool>(&v)) out.push_back(b->value ? 1 : 0);
    if (auto* t = std::get_if<SqlText>(&v)) {
      mysql_lenenc_write(out, t->value.size());
      out += t->value;
    }
  }
  return out;
}

std::optional<MysqlPrepared> mysql_parse_prepare_ok(std::string_view p) {
  if (p.size() < 12 || byte_or_zero(p, 0) != 0) return std::nullopt;
  MysqlPrepared r;
  r.statement_id = static_cast<std::uint32_t>(get_le(p, 1, 4));
  r.columns = static_cast<std::uint16_t>(get_le(p, 5, 2));
  r.parameters = static_cast<std::uint16_t>(get_le(p, 7, 2));
  return r;
}

std::uint64_t mysql_ok_insert_id(std::string_view packet) {
  std::size_t pos = 1;
  (void)mysql_lenenc_read(packet, pos);  // affected rows
  return mysql_lenenc_read(packet, pos);
}

}  // namespace velmor::comms
