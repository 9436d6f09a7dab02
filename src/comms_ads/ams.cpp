/*
 * Converts between the byte layout of AMS/TCP and the structures the client and the fake device
 * work with. Numbers go out and come in little-endian through the put and get helpers, and the
 * header and symbol-table code is built on those. The get helpers do no bounds check, so each
 * parser here compares sizes before it reads. The symbol-table reader and writer must agree on one
 * entry layout, as must the header parser and the frame builder. The rest turns error codes,
 * states and net ids into text for people.
 */
#include "comms_ads/ams.hpp"

#include <algorithm>
#include <charconv>

#include "base/utf8.hpp"

namespace velmor::ads {

namespace {

std::string upper_hex(std::uint32_t value) {
  char buffer[16];
  // A 32-bit value needs at most 8 hex digits, so the buffer cannot run out and the error code of
  // to_chars is not looked at. The digits come out in lower case without leading zeros.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
  std::string text(buffer, end);
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return text;
}

// The caller must have checked that a whole id lies at this offset; nothing is tested here.
NetId net_id_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  NetId id{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), id.size(), id.begin());
  return id;
}

// Each code's sentence, by the meaning the protocol's documents give the code.
std::string_view code_sentence(std::uint32_t code) {
  switch (code) {
    case 0x4:
      return "mailbox full: the ADS message could not be sent";
    case 0x6:
      return "nothing answers on the runtime port: check that the PLC runtime started, and that "
             "the port is 851 for TwinCAT 3 or 801 for TwinCAT 2";
    case 0x7:
      return "the PLC has no route to this computer, or the route names another AMS Net ID: add "
             "one in TwinCAT under System > Routes";
    case 0xA:
      return "no IO";
    case 0xB:
      return "unknown AMS command";
    case 0xC:
      return "Win32 error";
    case 0x18:
      return "invalid AMS port";
    case 0x701:
      return "unsupported service";
    case 0x704:
      return "the symbol is not writable from here";
    case 0x705:
      return "the value does not fit the symbol's type";
    case 0x70A:
      return "out of memory";
    case 0x710:
      return "symbol not found: the PLC has no variable by that name";
    case 0x711:
      return "the PLC was restarted or its program downloaded again: connect again";
    case 0x716:
      return "the PLC has no handles left: restart the PLC runtime";
    case 0x745:
      return "time-out elapsed";
    // An empty text tells ads_error_text to show the number alone.
    default:
      return {};
  }
}

}  // namespace

std::string net_id_text(const NetId& id) {
  std::string text;
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(id[i]);
  }
  return text;
}

// Low byte first: port 851, which is 0x0353, is stored as 53 03.
void put_u16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Both bytes must lie inside the span; callers check that first.
std::uint16_t get_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  // Each byte is widened to unsigned before its shift. Without that, a top byte of 0x80 or more
  // would be shifted into the sign bit of an int.
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// Reads the first 32 bytes and ignores what follows. The data length is taken as sent and not
// compared with the bytes at hand, so each caller has to do that before it uses the payload.
Result<AmsHeader> AmsHeader::parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kAmsHeaderSize) {
    return hardware_error("an AMS header is 32 bytes; got " + std::to_string(bytes.size()));
  }
  AmsHeader header;
  header.target = net_id_at(bytes, 0);
  header.target_port = get_u16(bytes, 6);
  header.source = net_id_at(bytes, 8);
  header.source_port = get_u16(bytes, 14);
  header.command = get_u16(bytes, 16);
  header.state_flags = get_u16(bytes, 18);
  header.data_length = get_u32(bytes, 20);
  header.error_code = get_u32(bytes, 24);
  header.invoke_id = get_u32(bytes, 28);
  return header;
}

// The data length comes from the payload; header.data_length is not read, so callers need not set
// it. With 12 bytes of data the TCP length field says 44, and the whole frame is 50 bytes long.
Bytes build_ams_frame(const AmsHeader& header, std::span<const std::uint8_t> data) {
  Bytes frame;
  frame.reserve(kTcpHeaderSize + kAmsHeaderSize + data.size());
  // Router port frames carry their command in this first field; zero marks an ordinary AMS frame.
  put_u16(frame, 0);
  put_u32(frame, static_cast<std::uint32_t>(kAmsHeaderSize + data.size()));
  frame.insert(frame.end(), header.target.begin(), header.target.end());
  put_u16(frame, header.target_port);
  frame.insert(frame.end(), header.source.begin(), header.source.end());
  put_u16(frame, header.source_port);
  put_u16(frame, header.command);
  put_u16(frame, header.state_flags);
  put_u32(frame, static_cast<std::uint32_t>(data.size()));
  put_u32(frame, header.error_code);
  put_u32(frame, header.invoke_id);
  frame.insert(frame.end(), data.begin(), data.end());
  return frame;
}

std::string ads_error_text(std::uint32_t code) {
  if (code == 0) return "no error";
  std::string text = "ADS error 0x" + upper_hex(code);
  const std::string_view sentence = code_sentence(code);
  if (!sentence.empty()) text += ": " + std::string(sentence);
  return text;
}

// The raw state is the index into this list, so the order of the names must not change: 5 is Run
// and 15 is Config. A state past the end, such as 17, gives Other(17).
std::string AdsState::name() const {
  static constexpr std::string_view kNames[] = {
      "Invalid",  "Idle",    "Reset",   "Init",         "Start",     "Run",
      "Stop",     "SaveCfg", "LoadCfg", "PowerFailure", "PowerGood", "Error",
      "Shutdown", "Suspend", "Resume",  "Config",       "Reconfig"};
  if (raw < std::size(kNames)) return std::string(kNames[raw]);
  return "Other(" + std::to_string(raw) + ")";
}

Result<std::vector<AdsSymbol>> parse_symbol_table(std::span<const std::uint8_t> table,
                                                  std::uint32_t count) {
  constexpr std::size_t kFixed = 30;
  std::vector<AdsSymbol> symbols;
  std::size_t at = 0;
  // The position never passes the end of the table, because an accepted entry length is at most
  // what was left. The subtraction therefore cannot wrap.
  while (table.size() - at >= kFixed) {
    const std::uint32_t length = get_u32(table, at);
    // A length under 30 would stall the loop or leave it inside the same entry, and one past the
    // end has no full entry behind it. Reading stops there and the entries already decoded are
    // kept.
    if (length < kFixed || length > table.size() - at) break;
    AdsSymbol symbol;
    symbol.index_group = get_u32(table, at + 4);
    symbol.index_offset = get_u32(table, at + 8);
    symbol.size = get_u32(table, at + 12);
    const std::size_t lengths[3] = {get_u16(table, at + 24), get_u16(table, at + 26),
                                    get_u16(table, at + 28)};
    std::string* texts[3] = {&symbol.name, &symbol.type, &symbol.comment};
    // Each text is cut short at the end of the whole table and followed by one skipped zero.
    std::size_t next = at + kFixed;
    for (int i = 0; i < 3; ++i) {
      const std::size_t start = std::min(next, table.size());
      const std::size_t end = std::min(start + lengths[i], table.size());
      *texts[i] = utf8_lossy(
          std::string_view(reinterpret_cast<const char*>(table.data()) + start, end - start));
      // Moves on by the announced length, not the clamped one. If that lands past the table, the
      // clamp on the next round yields an empty text.
      next = start + lengths[i] + 1;
    }
    symbols.push_back(std::move(symbol));
    // Steps by the entry's own length and not by where the texts ended, so additional bytes at the
    // end of an entry are skipped.
    at += length;
  }
  // The announced count is not compared with the number of entries read. It only tells a PLC
  // without symbols from a table in which nothing could be decoded.
  if (count > 0 && symbols.empty()) {
    return hardware_error("the PLC said it has " + std::to_string(count) +
                          " symbols and the upload parsed none. The table format may be one this "
                          "client does not read.");
  }
  return symbols;
}

// Writes the layout that parse_symbol_table reads. The text lengths are 16-bit fields, so each
// text must be shorter than 65536 bytes.
void append_symbol_entry(Bytes& table, const AdsSymbol& symbol) {
  // 33 is the 30 fixed bytes plus one zero after each of the three texts: a name of 6 bytes, a
  // type of 3 and no comment make 42.
  const std::size_t length = symbol.name.size() + symbol.type.size() + symbol.comment.size() + 33;
  put_u32(table, static_cast<std::uint32_t>(length));
  put_u32(table, symbol.index_group);
  put_u32(table, symbol.index_offset);
  put_u32(table, symbol.size);
  put_u32(table, 0);  // data type
  put_u32(table, 0);  // flags
  put_u16(table, static_cast<std::uint16_t>(symbol.name.size()));
  put_u16(table, static_cast<std::uint16_t>(symbol.type.size()));
  put_u16(table, static_cast<std::uint16_t>(symbol.comment.size()));
  for (const std::string* text : {&symbol.name, &symbol.type, &symbol.comment}) {
    table.insert(table.end(), text->begin(), text->end());
    table.push_back(0);
  }
}

}  // namespace velmor::ads
