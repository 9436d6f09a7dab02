// How the GenICam code reaches a camera: its memory, read and written by address, and where the
// camera keeps its feature description. The camera's control channel implements it; the GenICam
// code holds a borrowed port and knows nothing of the network.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::genapi {

using Bytes = std::vector<std::uint8_t>;

class RegisterPort {
 public:
  RegisterPort() = default;
  RegisterPort(const RegisterPort&) = delete;
  RegisterPort& operator=(const RegisterPort&) = delete;
  virtual ~RegisterPort() = default;

  // Exactly `length` bytes stored from `address` on, in the camera's byte order. An
  // implementation splits a long read into as many transport requests as it needs.
  virtual Result<Bytes> read_memory(std::uint64_t address, std::uint64_t length) = 0;
  // Stores the bytes from `address` on; succeeds only when the whole write was acknowledged.
  virtual Status write_memory(std::uint64_t address, std::span<const std::uint8_t> bytes) = 0;
  // Where the camera's feature description lies, as the camera states it.
  virtual Result<std::string> xml_location() = 0;
};

}  // namespace velmor::genapi
