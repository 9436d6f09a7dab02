// Device control over a control channel: registers, memory in chunks, the bootstrap texts, taking
// control with its heartbeat, and giving it back.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.hpp"
#include "gige/gvcp.hpp"

namespace velmor::gige {

using Mac = std::array<std::uint8_t, 6>;

// The longest a single READMEM or WRITEMEM carries.
inline constexpr std::size_t memory_chunk = 512;

Result<std::uint32_t> gige_read_register(ControlChannel& channel, std::uint32_t address);
Status gige_write_register(ControlChannel& channel, std::uint32_t address, std::uint32_t value);
// Exactly `count` bytes from `address` on, read in chunks of at most 512 bytes.
Result<Bytes> gige_read_memory(ControlChannel& channel, std::uint32_t address, std::size_t count);
Status gige_write_memory(ControlChannel& channel, std::uint32_t address,
                         std::span<const std::uint8_t> bytes);

Result<Mac> read_mac_address(ControlChannel& channel);
Result<std::string> read_manufacturer_name(ControlChannel& channel);
Result<std::string> read_model_name(ControlChannel& channel);
Result<std::string> read_serial_number(ControlChannel& channel);
Result<std::string> read_first_url(ControlChannel& channel);

// A text field of a register block: the bytes from `offset` up to the first zero byte or the
// field's end, as UTF-8 with invalid sequences replaced, white space removed at both ends.
std::string read_text_field(std::span<const std::uint8_t> bytes, std::size_t offset,
                            std::size_t length);

// The heartbeat interval for a camera's heartbeat timeout (none when it could not be read).
std::chrono::milliseconds heartbeat_interval(std::optional<std::uint32_t> timeout_ms);
// The per-try wait for a camera's pending timeout (none when it could not be read).
std::chrono::milliseconds per_try_wait_for(std::optional<std::uint32_t> pending_ms);

// Opens a channel, takes control and starts the heartbeat.
Result<std::unique_ptr<ControlChannel>> gige_take_control(Ipv4 camera);
// Stops the heartbeat and gives control back (written only while held and not lost).
void gige_release(ControlChannel& channel);
// Marks the channel lost: nothing more is sent to the camera.
void set_control_lost(ControlChannel& channel);

}  // namespace velmor::gige
