/*
 * Splits a WebAssembly binary into its sections, looks up a custom section by name, and rebuilds a
 * module with one custom section replaced. Lookup and rebuild both go through parse_wasm_sections
 * and after_name, so they agree on what matches. Parsed sections and lookup results are views into
 * the caller's module bytes and are valid only as long as those are; the rebuild returns bytes of
 * its own.
 */
#include "node_host/wasm_sections.hpp"

namespace velmor::node_host {

namespace {

// The length is given because the first character is a NUL, at which the one-argument constructor
// would stop.
constexpr std::string_view kMagic("\0asm", 4);
constexpr std::size_t kHeaderSize = 8;

// An unsigned LEB128 number of at most five bytes, assembled in 32 bits (of the fifth byte only
// the low four bits count). None when the bytes end inside it or a fifth byte asks for more.
std::optional<std::uint32_t> read_size(std::string_view bytes, std::size_t& pos) {
  std::uint32_t value = 0;
  for (int i = 0; i < 5; ++i) {
    if (pos >= bytes.size()) return std::nullopt;
    const auto byte = static_cast<std::uint8_t>(bytes[pos++]);
    value |= static_cast<std::uint32_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

// Low seven bits go first, with the top bit set while more follow: 300 becomes 0xac 0x02. Zero
// still takes one byte.
void write_size(std::string& out, std::uint32_t value) {
  do {
    auto byte = static_cast<std::uint8_t>(value & 0x7f);
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (value != 0);
}

// The rest of a custom section's payload after its name, when the name is `name`.
std::optional<std::string_view> after_name(const WasmSection& section, std::string_view name) {
  if (section.id != 0 || section.payload.empty()) return std::nullopt;
  std::size_t pos = 0;
  const std::optional<std::uint32_t> length = read_size(section.payload, pos);
  // A name that is cut off by the end of the payload counts as no match, not as an error.
  if (!length || *length != name.size() || section.payload.size() - pos < *length) {
    return std::nullopt;
  }
  if (section.payload.substr(pos, *length) != name) return std::nullopt;
  return section.payload.substr(pos + *length);
}

}  // namespace

Result<std::vector<WasmSection>> parse_wasm_sections(std::string_view module) {
  if (module.size() < kHeaderSize || module.substr(0, 4) != kMagic) {
    return Error("not a WebAssembly module: it does not start with the `\\0asm` header");
  }
  std::vector<WasmSection> sections;
  std::size_t pos = kHeaderSize;
  while (pos < module.size()) {
    const auto id = static_cast<std::uint8_t>(module[pos++]);
    const std::optional<std::uint32_t> size = read_size(module, pos);
    if (!size) return Error("a section's length is cut off");
    // read_size does not move pos past the end, so the subtraction cannot wrap.
    if (*size > module.size() - pos) return Error("a section runs past the end of the module");
    sections.push_back(WasmSection{id, module.substr(pos, *size)});
    pos += *size;
  }
  return sections;
}

std::optional<std::string_view> wasm_custom_section(std::string_view module,
                                                    std::string_view name) {
  Result<std::vector<WasmSection>> sections = parse_wasm_sections(module);
  if (!sections.ok()) return std::nullopt;
  for (const WasmSection& section : *sections) {
    if (auto rest = after_name(section, name)) return rest;
  }
  return std::nullopt;
}

Result<std::string> with_wasm_custom_section(std::string_view module, std::string_view name,
                                             std::string_view payload) {
  VELMOR_TRY_ASSIGN(const std::vector<WasmSection> sections, parse_wasm_sections(module));
  std::string out(module.substr(0, kHeaderSize));
  // Lengths are written again in their shortest form, so kept sections do not grow. The 16 covers
  // the new section's id and two lengths of at most five bytes each.
  out.reserve(module.size() + name.size() + payload.size() + 16);
  for (const WasmSection& section : sections) {
    // Drops each older section of this name; one with nothing after the name still counts as
    // found.
    if (after_name(section, name)) continue;
    out.push_back(static_cast<char>(section.id));
    write_size(out, static_cast<std::uint32_t>(section.payload.size()));
    out.append(section.payload);
  }
  std::string content;
  write_size(content, static_cast<std::uint32_t>(name.size()));
  content.append(name);
  content.append(payload);
  out.push_back('\0');
  write_size(out, static_cast<std::uint32_t>(content.size()));
  out.append(content);
  return out;
}

}  // namespace velmor::node_host
