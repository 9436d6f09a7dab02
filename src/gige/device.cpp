#include "gige/device.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace velmor::gige {

namespace {

Result<Bytes> exchange(ControlChannel& channel, std::uint16_t command, const Bytes& payload) {
  return channel.with_state([&](ChannelState& state) -> Result<Bytes> {
    return gvcp_transaction(state, flag_ack_required, command, payload);
  });
}

Result<std::string> read_text_register(ControlChannel& channel, std::uint32_t address,
                                       std::size_t length) {
  VELMOR_TRY_ASSIGN(const Bytes bytes, gige_read_memory(channel, address, length));
  return read_text_field(bytes, 0, length);
}

// Reads one register under the lock already held, for the steps of taking control.
std::optional<std::uint32_t> read_quietly(ControlChannel& channel, std::uint32_t address) {
  auto value = gige_read_register(channel, address);
  if (!value.ok()) return std::nullopt;
  return *value;
}

void heartbeat(std::shared_ptr<GuardedState> guarded, std::shared_ptr<StopSignal> stop,
               std::shared_ptr<std::atomic<bool>> lost, std::chrono::milliseconds interval) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(stop->mutex);
      stop->wake.wait_for(lock, interval, [&] { return stop->stop; });
      if (stop->stop) return;
    }
    auto held = StateLock::lock(*guarded);
    if (!held.ok()) return;
    Bytes payload;
    put_u32(payload, reg_ccp);
    auto answer = gvcp_transaction(held->state(), flag_ack_required, cmd_readreg, payload);
    bool control_lost = false;
    if (!answer.ok()) {
      control_lost = answer.error().find_detail<Refused>() == nullptr;
    } else if (answer->size() < 4) {
      control_lost = true;
    } else {
      control_lost = (get_u32(*answer, 0) & 0x2) == 0;
    }
    if (control_lost) {
      lost->store(true);
      return;
    }
  }
}

}  // namespace

Result<std::uint32_t> gige_read_register(ControlChannel& channel, std::uint32_t address) {
  Bytes payload;
  put_u32(payload, address);
  VELMOR_TRY_ASSIGN(const Bytes answer, exchange(channel, cmd_readreg, payload));
  if (answer.size() < 4)
    return hardware_error("the camera's answer to a read at 0x" + hex_text(address) +
                          " was cut short");
  return get_u32(answer, 0);
}

Status gige_write_register(ControlChannel& channel, std::uint32_t address, std::uint32_t value) {
  Bytes payload;
  put_u32(payload, address);
  put_u32(payload, value);
  VELMOR_CHECK(exchange(channel, cmd_writereg, payload));
  return ok();
}

Result<Bytes> gige_read_memory(ControlChannel& channel, std::uint32_t address, std::size_t count) {
  Bytes out;
  out.reserve(count);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t chunk = (std::min(count - done, memory_chunk) + 3) / 4 * 4;
    const auto at = static_cast<std::uint32_t>(address + done);
    Bytes payload;
    put_u32(payload, at);
    put_u16(payload, 0);
    put_u16(payload, static_cast<std::uint16_t>(chunk));
    VELMOR_TRY_ASSIGN(const Bytes answer, exchange(channel, cmd_readmem, payload));
    if (answer.size() < 5)
      return hardware_error("the camera's answer to a read at 0x" + hex_text(address) +
                            " was cut short");
    const std::size_t take = std::min(count - done, answer.size() - 4);
    out.insert(out.end(), answer.begin() + 4,
               answer.begin() + 4 + static_cast<std::ptrdiff_t>(take));
    done += take;
  }
  return out;
}

Status gige_write_memory(ControlChannel& channel, std::uint32_t address,
                         std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t chunk = std::min(bytes.size() - done, memory_chunk);
    Bytes payload;
    put_u32(payload, static_cast<std::uint32_t>(address + done));
    payload.insert(payload.end(), bytes.begin() + static_cast<std::ptrdiff_t>(done),
                   bytes.begin() + static_cast<std::ptrdiff_t>(done + chunk));
    while (payload.size() % 4 != 0) payload.push_back(0);
    VELMOR_CHECK(exchange(channel, cmd_writemem, payload));
    done += chunk;
  }
  return ok();
}

std::string read_text_field(std::span<const std::uint8_t> bytes, std::size_t offset,
                            std::size_t length) {
  if (offset >= bytes.size()) return {};
  const std::size_t end = std::min(bytes.size(), offset + length);
  std::size_t stop = offset;
  while (stop < end && bytes[stop] != 0) ++stop;
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data() + offset), stop - offset);
  return trim(utf8_lossy(raw));
}

Result<Mac> read_mac_address(ControlChannel& channel) {
  VELMOR_TRY_ASSIGN(const std::uint32_t high, gige_read_register(channel, reg_mac_high));
  VELMOR_TRY_ASSIGN(const std::uint32_t low, gige_read_register(channel, reg_mac_low));
  return Mac{static_cast<std::uint8_t>(high >> 8), static_cast<std::uint8_t>(high),
             static_cast<std::uint8_t>(low >> 24), static_cast<std::uint8_t>(low >> 16),
             static_cast<std::uint8_t>(low >> 8),  static_cast<std::uint8_t>(low)};
}

Result<std::string> read_manufacturer_name(ControlChannel& channel) {
  return read_text_register(channel, reg_manufacturer, 32);
}
Result<std::string> read_model_name(ControlChannel& channel) {
  return read_text_register(channel, reg_model, 32);
}
Result<std::string> read_serial_number(ControlChannel& channel) {
  return read_text_register(channel, reg_serial, 16);
}
Result<std::string> read_first_url(ControlChannel& channel) {
  return read_text_register(channel, reg_first_url, 512);
}

Result<Bytes> ControlChannel::read_memory(std::uint64_t address, std::uint64_t length) {
  return gige_read_memory(*this, static_cast<std::uint32_t>(address),
                          static_cast<std::size_t>(length));
}
Status ControlChannel::write_memory(std::uint64_t address, std::span<const std::uint8_t> bytes) {
  return gige_write_memory(*this, static_cast<std::uint32_t>(address), bytes);
}
Result<std::string> ControlChannel::xml_location() {
  return read_first_url(*this);
}

std::chrono::milliseconds heartbeat_interval(std::optional<std::uint32_t> timeout_ms) {
  if (!timeout_ms) return std::chrono::milliseconds(1000);
  const std::uint32_t third = std::max<std::uint32_t>(*timeout_ms, 500) / 3;
  return std::chrono::milliseconds(std::clamp<std::uint32_t>(third, 200, 2000));
}

std::chrono::milliseconds per_try_wait_for(std::optional<std::uint32_t> pending_ms) {
  if (pending_ms && *pending_ms >= 1 && *pending_ms <= 60000)
    return std::chrono::milliseconds(*pending_ms + 200);
  return std::chrono::milliseconds(1000);
}

Result<std::unique_ptr<ControlChannel>> gige_take_control(Ipv4 camera) {
  VELMOR_TRY_ASSIGN(std::unique_ptr<ControlChannel> channel, open_control_socket(camera));
  if (auto taken = gige_write_register(*channel, reg_ccp, 2); !taken.ok())
    return std::move(taken).error().context("taking control of the camera");

  const auto wait = per_try_wait_for(read_quietly(*channel, reg_pending_timeout));
  (void)channel->with_state([&](ChannelState& state) -> Status {
    state.per_try_wait = wait;
    return ok();
  });
  if (const auto capability = read_quietly(*channel, reg_gvcp_capability);
      capability && (*capability & 0x20) != 0) {
    if (const auto config = read_quietly(*channel, reg_gvcp_config))
      (void)gige_write_register(*channel, reg_gvcp_config, *config | 0x2);
  }
  channel->heartbeat_interval_ = heartbeat_interval(read_quietly(*channel, reg_heartbeat_timeout));
  // Held from here, so that a channel given up below hands control back as it closes.
  channel->holds_control_ = true;
  try {
    channel->heartbeat_ = std::thread(heartbeat, channel->state_, channel->stop_, channel->lost_,
                                      channel->heartbeat_interval_);
  } catch (const std::system_error&) {
    // Without its heartbeat the camera would drop us without warning: no control is taken.
    return Error("failed to spawn thread").context("taking control of the camera");
  }
  return channel;
}

void gige_release(ControlChannel& channel) {
  {
    std::lock_guard<std::mutex> lock(channel.stop_->mutex);
    channel.stop_->stop = true;
  }
  channel.stop_->wake.notify_all();
  if (channel.heartbeat_.joinable()) channel.heartbeat_.join();
  if (channel.holds_control_ && !channel.lost_->load())
    (void)gige_write_register(channel, reg_ccp, 0);
  channel.holds_control_ = false;
}

void set_control_lost(ControlChannel& channel) {
  channel.lost_->store(true);
}

ControlChannel::~ControlChannel() {
  // Giving control back is a courtesy to the camera, which takes it back itself when the
  // heartbeat stops; a lock or join the system refuses leaves nothing more to undo here.
  try {
    gige_release(*this);
  } catch (...) {
  }
}

}  // namespace velmor::gige
