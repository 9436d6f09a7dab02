// Opening a pairing code at the machine: the code a person could read, and the key derived from
// it that pairing.toml keeps in its place.
#include <openssl/rand.h>

#include <array>

#include "agent/agent_folder.hpp"
#include "agent/paired_machines.hpp"
#include "agent/pairing.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/unix_clock.hpp"
#include "toml/inline_text.hpp"

namespace velmor {

namespace {

// A to Z without I and O, then 2 to 9: no two symbols a reader could take for each other.
constexpr std::string_view kCodeSymbols = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// The code's characters: 5 bits of the number each, from the lowest up.
constexpr std::uint32_t kCodeLength = 8;

}  // namespace

std::string short_code(std::uint64_t number, std::uint32_t first, std::uint32_t last) {
  std::string code;
  if (first < last) code.reserve(last - first);
  for (std::uint64_t position = first; position < last; ++position) {
    code.push_back(kCodeSymbols[(number >> ((5 * position) % 64)) & 31]);
  }
  return code;
}

Result<std::string> open_pairing_code(std::string_view fingerprint) {
  std::array<unsigned char, 8> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    return Error("the system's random source gave no pairing code");
  }
  std::uint64_t number = 0;
  for (const unsigned char byte : random) number = (number << 8) | byte;
  const std::string code = short_code(number, 0, kCodeLength);
  std::string key = pairing_key(code, fingerprint);
  if (key.empty()) return Error("the pairing key could not be derived from the code");

  toml::Table table;
  table.add("attempts", toml::Value::integer(0));
  table.add("certificate", toml::Value::string(std::string(fingerprint)));
  table.add("expires", toml::Value::integer(static_cast<std::int64_t>(now_unix_seconds()) +
                                            kPairingCodeSeconds));
  table.add("key", toml::Value::string(std::move(key)));
  VELMOR_TRY_ASSIGN(const std::filesystem::path folder, agent_folder());
  VELMOR_TRY_ASSIGN(const StateFileLock lock, lock_pairing_files());
  VELMOR_CHECK(write_file_atomic(folder / utf8_path(kPairingFile), toml_lines(table), 0600));
  return code.substr(0, kCodeLength / 2) + "-" + code.substr(kCodeLength / 2);
}

}  // namespace velmor
