// The AMS/TCP framing that ADS travels in: Net IDs, the 32-byte AMS header, whole frames, the
// little-endian fields of ADS data, the texts of ADS result codes, and the PLC's symbol table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::ads {

using Bytes = std::vector<std::uint8_t>;

// An AMS Net ID: six bytes in the order they are written.
using NetId = std::array<std::uint8_t, 6>;
// "10.0.0.9.1.1"
std::string net_id_text(const NetId& id);

// The 6-byte AMS/TCP header in front of every frame: a u16 that is 0 for AMS frames (0x1000 and
// 0x1001 for the router's port requests) and the u32 length of what follows.
inline constexpr std::size_t kTcpHeaderSize = 6;
inline constexpr std::size_t kAmsHeaderSize = 32;
inline constexpr std::uint16_t kRouterPortRequest = 0x1000;
inline constexpr std::uint16_t kRouterPortRelease = 0x1001;

// ADS commands by their id.
inline constexpr std::uint16_t kCommandReadDeviceInfo = 1;
inline constexpr std::uint16_t kCommandRead = 2;
inline constexpr std::uint16_t kCommandWrite = 3;
inline constexpr std::uint16_t kCommandReadState = 4;
inline constexpr std::uint16_t kCommandNotification = 8;
inline constexpr std::uint16_t kCommandReadWrite = 9;

// State flags: an ADS request over TCP, and its response.
inline constexpr std::uint16_t kFlagsRequest = 0x0004;
inline constexpr std::uint16_t kFlagsResponse = 0x0005;

// Index groups of the symbol services.
inline constexpr std::uint32_t kGroupHandleByName = 0xF003;
inline constexpr std::uint32_t kGroupValueByHandle = 0xF005;
inline constexpr std::uint32_t kGroupReleaseHandle = 0xF006;
inline constexpr std::uint32_t kGroupSymbolTable = 0xF00B;
inline constexpr std::uint32_t kGroupSymbolUploadInfo = 0xF00F;

// Result codes this system answers with itself.
inline constexpr std::uint32_t kCodeUnsupportedService = 0x701;
inline constexpr std::uint32_t kCodeSymbolNotFound = 0x710;

struct AmsHeader {
  NetId target{};
  std::uint16_t target_port = 0;
  NetId source{};
  std::uint16_t source_port = 0;
  std::uint16_t command = 0;
  std::uint16_t state_flags = 0;
  std::uint32_t data_length = 0;
  std::uint32_t error_code = 0;
  std::uint32_t invoke_id = 0;

  // The header at the start of the bytes after the AMS/TCP header; fewer than 32 are refused.
  static Result<AmsHeader> parse(std::span<const std::uint8_t> bytes);
};

// One whole frame: the AMS/TCP header, the AMS header with `data`'s length in place of the
// header's, and the data.
Bytes build_ams_frame(const AmsHeader& header, std::span<const std::uint8_t> data);

// Little-endian fields.
void put_u16(Bytes& out, std::uint16_t value);
void put_u32(Bytes& out, std::uint32_t value);
std::uint16_t get_u16(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t at);

// The text of an ADS result code for error messages: "no error", "ADS error 0x701: unsupported
// service", or "ADS error 0x{}" for a code without a sentence of its own.
std::string ads_error_text(std::uint32_t code);

// The ADS state of a ReadState answer; values without a name are shown as "Other(n)".
struct AdsState {
  std::uint16_t raw = 0;

  static constexpr std::uint16_t kRun = 5;
  static constexpr std::uint16_t kStop = 6;
  bool is_run() const { return raw == kRun; }
  std::string name() const;
};

// One entry of the PLC's symbol table.
struct AdsSymbol {
  std::string name;
  std::string type;
  std::string comment;
  std::uint32_t index_group = 0;
  std::uint32_t index_offset = 0;
  std::uint32_t size = 0;

  friend bool operator==(const AdsSymbol&, const AdsSymbol&) = default;
};

// The entries of an uploaded symbol table, up to the first entry that is too short or runs past
// the end. `count` is how many the PLC said it has: when it is above 0 and nothing parses, that
// is a failure.
Result<std::vector<AdsSymbol>> parse_symbol_table(std::span<const std::uint8_t> table,
                                                  std::uint32_t count);
// Appends one entry of the table format, with an empty comment.
void append_symbol_entry(Bytes& table, const AdsSymbol& symbol);

}  // namespace velmor::ads
