// A scripted GigE camera on 127.0.0.2 that streams Mono8 pictures while acquiring, for the
// camera doctor's tests and benchmark: test packets up to 8192 bytes, AcquisitionStart and
// AcquisitionStop, optionally a trigger on Line1 (then it sends nothing) or a software trigger
// (then it sends one picture each time TriggerSoftware is executed), and chosen pictures whose
// first data packet is left out and, when asked, sent again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gige/gige_support.hpp"

namespace velmor::gige::test {

struct StreamingOptions {
  bool line_trigger = false;
  // Each picture waits for the receiver's TriggerSoftware: a receiver that is slow to take a
  // picture, as on a loaded machine, never finds a second one queued behind it, so the cases that
  // count every frame lose none but those the camera leaves out.
  bool software_trigger = false;
  std::uint32_t width = 32;
  std::uint32_t height = 32;
  // Between pictures: slow enough that a loaded test machine takes each picture before the
  // receiver's two-picture queue overflows, which would count as a lost frame.
  std::chrono::microseconds period{12000};
};

// The camera's description: PayloadSize of width x height, AcquisitionStart and -Stop, and with
// `line_trigger` TriggerMode and TriggerSource.
std::string streaming_description(const StreamingOptions& options);

class StreamingCamera {
 public:
  explicit StreamingCamera(StreamingOptions options = {});
  ~StreamingCamera();
  StreamingCamera(const StreamingCamera&) = delete;
  StreamingCamera& operator=(const StreamingCamera&) = delete;

  bool ready() const { return camera_.ready(); }
  ScriptedCamera& scripted() { return camera_; }
  // Tells the receiver it may ask for lost packets again.
  void accept_resends();
  void report_source_port(std::uint16_t port);

  // The first data packet of every `lose_every`-th picture is left out (0: none); with `resend`
  // it is sent once asked for again.
  std::atomic<int> lose_every{0};
  std::atomic<bool> resend{false};
  std::atomic<int> resend_requests{0};

 private:
  std::optional<std::vector<Responder::Reply>> answer(const Received& r);
  void stream();
  Bytes data_packet(std::uint16_t block, std::uint32_t id);
  void send_next(std::uint16_t& block);

  StreamingOptions options_;
  ScriptedCamera camera_;
  std::atomic<bool> acquiring_{false};
  std::atomic<bool> losing_now_{false};
  std::atomic<bool> quit_{false};
  std::uint16_t triggered_block_ = 1;  // used on the camera's thread only
  std::thread thread_;
};

}  // namespace velmor::gige::test
