// A register port over bytes held in memory, for simulated cameras: every address reads zero
// until something is stored there. It counts the reads and writes it answers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "genapi/register_port.hpp"

namespace velmor::genapi {

class MemoryPort : public RegisterPort {
 public:
  explicit MemoryPort(std::string xml_location = {}) : location_(std::move(xml_location)) {}

  Result<Bytes> read_memory(std::uint64_t address, std::uint64_t length) override;
  Status write_memory(std::uint64_t address, std::span<const std::uint8_t> bytes) override;
  Result<std::string> xml_location() override { return location_; }

  // Stores bytes directly, without counting a write.
  void store(std::uint64_t address, std::span<const std::uint8_t> bytes);
  void store(std::uint64_t address, std::initializer_list<std::uint8_t> bytes) {
    store(address, std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
  }
  // The bytes stored from `address` on, without counting a read.
  Bytes peek(std::uint64_t address, std::uint64_t length) const;

  int reads() const { return reads_; }
  int writes() const { return writes_; }

 private:
  std::string location_;
  std::unordered_map<std::uint64_t, std::uint8_t> memory_;
  int reads_ = 0;
  int writes_ = 0;
};

}  // namespace velmor::genapi
