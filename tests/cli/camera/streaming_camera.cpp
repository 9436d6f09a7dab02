/*
 * Plays a GigE camera by pairing a GenICam description with hooks on a scripted camera that act on
 * the registers it names. Free-running pictures are sent from the thread running stream(), which
 * idles until a write to the start register sets acquiring_. Software-triggered ones are sent from
 * answer() while it handles the request. Both go through send_next(), which decides whether the
 * first data packet is lost; answer() can later rebuild that packet with data_packet(). The
 * atomics carry state between the threads.
 */
#include "cli/camera/streaming_camera.hpp"

#include <algorithm>
#include <cstdio>

#include "gige/camera.hpp"
#include "gige/gvsp.hpp"

namespace velmor::gige::test {

namespace {

// These addresses are both written into the description and compared in answer(), so a register
// moved here moves in both places.
constexpr std::uint32_t acquisition_reg = 0x3008;
constexpr std::uint32_t stop_reg = 0x3020;
constexpr std::uint32_t mode_reg = 0x3024;
constexpr std::uint32_t source_reg = 0x3028;
constexpr std::uint32_t fire_reg = 0x302C;
// The two trigger sources must equal the values of the Line1 and Software entries in the
// description, which spells them out as text.
constexpr std::uint32_t line1 = 1;
constexpr std::uint32_t software = 7;
constexpr std::uint8_t pixel_value = 7;

std::string int_reg(const char* name, std::uint32_t address) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", address);
  return std::string("<IntReg Name='") + name + "'><Address>" + hex +
         "</Address><Length>4</Length><AccessMode>RW</AccessMode><Endianess>BigEndian</Endianess>"
         "</IntReg>";
}

}  // namespace

std::string streaming_description(const StreamingOptions& options) {
  // One byte per pixel makes the payload width times height: 1024 for the default 32 by 32.
  std::string body = "<Integer Name='PayloadSize'><Value>" +
                     std::to_string(options.width * options.height) +
                     "</Value></Integer><Command Name='AcquisitionStart'><pValue>AcqReg</pValue>"
                     "<CommandValue>1</CommandValue></Command>" +
                     int_reg("AcqReg", acquisition_reg) +
                     "<Command Name='AcquisitionStop'><pValue>StopReg</pValue>"
                     "<CommandValue>1</CommandValue></Command>" +
                     int_reg("StopReg", stop_reg);
  // Either trigger option brings in mode and source, because a software trigger needs them too;
  // the command to fire is added for the software trigger alone.
  if (options.line_trigger || options.software_trigger) {
    body +=
        "<Enumeration Name='TriggerMode'><EnumEntry Name='Off'><Value>0</Value></EnumEntry>"
        "<EnumEntry Name='On'><Value>1</Value></EnumEntry><pValue>ModeReg</pValue>"
        "</Enumeration>" +
        int_reg("ModeReg", mode_reg) +
        "<Enumeration Name='TriggerSource'><EnumEntry Name='Line1'><Value>1</Value>"
        "</EnumEntry><EnumEntry Name='Software'><Value>7</Value></EnumEntry>"
        "<pValue>SourceReg</pValue></Enumeration>" +
        int_reg("SourceReg", source_reg);
  }
  if (options.software_trigger) {
    body +=
        "<Command Name='TriggerSoftware'><pValue>FireReg</pValue><CommandValue>1</CommandValue>"
        "</Command>" +
        int_reg("FireReg", fire_reg);
  }
  return body;
}

StreamingCamera::StreamingCamera(StreamingOptions options)
    : options_(options), camera_(Ipv4(127, 0, 0, 2), streaming_description(options)) {
  camera_.store(0x68, "Model S");
  camera_.store(0xD8, "S1");
  camera_.link_limit = 8192;
  if (options_.line_trigger || options_.software_trigger) {
    // The camera starts with its trigger already on, so a plain AcquisitionStart yields no
    // free-running pictures. With both options set, the source is Software.
    camera_.set_u32(mode_reg, 1);
    camera_.set_u32(source_reg, options_.software_trigger ? software : line1);
  }
  camera_.make_picture = [this](ScriptedCamera&) {
    return ScriptedPicture{options_.width, options_.height, 0x01080001,
                           Bytes(std::size_t{options_.width} * options_.height, pixel_value)};
  };
  // Data packets count from 1, so this drops the first one. send_next() sets losing_now_ before
  // the picture goes out.
  camera_.lose = [this](std::uint32_t id) { return id == 1 && losing_now_; };
  camera_.also = [this](const Received& r) { return answer(r); };
  // Started last, once the hooks that stream() depends on are in place. thread_ is also the last
  // member declared, so the flags it reads already exist.
  thread_ = std::thread([this] { stream(); });
}

StreamingCamera::~StreamingCamera() {
  // The flag has to be set before the join, or the loop would never end. Destroying a std::thread
  // that is still joinable would terminate the program.
  quit_ = true;
  thread_.join();
}

void StreamingCamera::accept_resends() {
  camera_.set_u32(reg_gvcp_capability, 0x4);
}

void StreamingCamera::report_source_port(std::uint16_t port) {
  camera_.set_u32(reg_gvsp_capability, 0x80000000u);
  camera_.set_u32(reg_scsp0, port);
}

// Data packet `id` of a picture, as send_picture cuts it.
Bytes StreamingCamera::data_packet(std::uint16_t block, std::uint32_t id) {
  const std::uint32_t packet = camera_.get_u32(reg_scps0) & 0xFFFF;
  // The 36 bytes are the IP, UDP and GVSP headers. With a packet size of 576 a chunk is 540 bytes:
  // for 1024 pixels packet 1 carries 540, packet 2 the remaining 484, and packet 3 starts at the
  // clamped end and carries none. Without the clamp, size - at would wrap round. id must be at
  // least 1.
  const std::size_t chunk = packet > 36 ? packet - 36 : 1;
  const std::size_t size = std::size_t{options_.width} * options_.height;
  const std::size_t at = std::min(size, (id - 1) * chunk);
  Bytes data = gvsp_header(block, 3, id);
  data.insert(data.end(), std::min(chunk, size - at), pixel_value);
  return data;
}

// An empty list means the request is dealt with and gets no reply, as for a resend request.
// nullopt leaves it to the scripted camera, so register writes are noticed here and still handled
// there.
std::optional<std::vector<Responder::Reply>> StreamingCamera::answer(const Received& r) {
  const std::uint16_t command = request_command(r);
  if (command == cmd_packetresend) {
    ++resend_requests;
    // An 8-byte header and 12 bytes of payload make 20, just enough for the last packet id read
    // below. Shorter requests are counted but not served.
    if (resend && r.bytes.size() >= 20) {
      const auto block = static_cast<std::uint16_t>((r.bytes[10] << 8) | r.bytes[11]);
      const std::uint32_t first = payload_u32(r, 4);
      const std::uint32_t last = payload_u32(r, 8);
      GvspSender sender(Ipv4(127, 0, 0, 2), static_cast<std::uint16_t>(camera_.get_u32(reg_scp0)),
                        0, Ipv4(camera_.get_u32(reg_scda0)));
      for (std::uint32_t id = std::max(first, 1u); id <= last; ++id)
        sender.send(data_packet(block, id));
    }
    return std::vector<Responder::Reply>{};
  }
  if (command == cmd_writereg || command == cmd_writemem) {
    const std::uint32_t address = payload_u32(r, 0);
    // The mode is looked at when acquisition starts: with the trigger off pictures run freely,
    // with it on stream() stays idle.
    if (address == acquisition_reg) acquiring_ = camera_.get_u32(mode_reg) != 1;
    if (address == stop_reg) acquiring_ = false;
    if (address == fire_reg && options_.software_trigger) send_next(triggered_block_);
  }
  return std::nullopt;
}

// Sends the picture of `block`, leaving out its first data packet when it is one of those lost,
// and moves `block` on.
void StreamingCamera::send_next(std::uint16_t& block) {
  // Read once into a local: a test may set lose_every to 0 at any moment, and a second read could
  // then divide by zero. With 3, blocks 3, 6, 9 and so on lose their packet.
  const int every = lose_every;
  losing_now_ = every > 0 && block % every == 0;
  camera_.send_picture(block);
  // Block 0 is not a valid picture number in GVSP, so 65535 is followed by 1.
  block = block == 0xFFFF ? 1 : block + 1;
}

void StreamingCamera::stream() {
  std::uint16_t block = 1;
  auto next = std::chrono::steady_clock::now();
  while (!quit_) {
    if (!acquiring_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Keeps the schedule at the present while idle. Otherwise a start after a pause would find
      // many deadlines past and send a burst of pictures.
      next = std::chrono::steady_clock::now();
      continue;
    }
    send_next(block);
    // Counts from the last deadline rather than from now, so the time spent sending does not
    // stretch the period.
    next += options_.period;
    std::this_thread::sleep_until(next);
  }
}

}  // namespace velmor::gige::test
