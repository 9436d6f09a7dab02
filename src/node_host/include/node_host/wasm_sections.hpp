// The sections of a WebAssembly module as framed bytes, and its custom sections by name: enough
// to read and rewrite the `velmor-source` section a build carries, without decoding the module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::node_host {

inline constexpr std::string_view kSourceSectionName = "velmor-source";

// One section: its id byte and its payload, a view into the module's bytes.
struct WasmSection {
  std::uint8_t id = 0;
  std::string_view payload;
};

// The sections in file order after the 8-byte header. Only the framing is checked: section ids
// and their order are not looked at, nor the version bytes.
Result<std::vector<WasmSection>> parse_wasm_sections(std::string_view module);

// The payload after the name of the first custom section called `name`, a view into `module`;
// none when there is no such section or the module's framing is broken.
std::optional<std::string_view> wasm_custom_section(std::string_view module, std::string_view name);

// The module without any custom section called `name` and with one new such section, holding
// `payload`, at the end. Every size is written in minimal LEB128.
Result<std::string> with_wasm_custom_section(std::string_view module, std::string_view name,
                                             std::string_view payload);

}  // namespace velmor::node_host
