// A simulated Logix controller on a TCP port: it answers ListIdentity, RegisterSession and
// SendRRData carrying Read Tag, Write Tag and the tag listing (directly or inside an Unconnected
// Send) over a fixed table of tags, so a link can be tried with no controller attached.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "comms_enip/encapsulation.hpp"
#include "comms_enip/logix_value.hpp"
#include "comms_enip/wire.hpp"

namespace velmor::enip {

// The controller's tags by name (byte order), behind one lock. Writes replace values; tags are
// never added or removed, and an array keeps its number of elements.
struct FakeTags {
  std::mutex lock;
  std::map<std::string, LogixValue, std::less<>> tags;
};

struct FakeState;

// The running controller: a few threads serving a bounded set of connections. Dropping it closes
// the listener and every open connection before it returns.
class FakeLogixController {
 public:
  explicit FakeLogixController(std::shared_ptr<FakeState> state);
  FakeLogixController(const FakeLogixController&) = delete;
  FakeLogixController& operator=(const FakeLogixController&) = delete;
  ~FakeLogixController();

  std::uint16_t port() const;
  // The tag's value now, or none when there is no such tag.
  std::optional<LogixValue> tag(std::string_view name) const;

 private:
  std::shared_ptr<FakeState> state_;
};

// Binds `address` ("127.0.0.1:44818"; port 0 lets the system choose) and starts serving `tags`
// (a name given twice keeps the later value; an array holds at least one element).
Result<std::unique_ptr<FakeLogixController>> start_fake_logix_controller(
    std::string_view address, std::vector<std::pair<std::string, LogixValue>> tags);

// The answer to one encapsulation packet; none for a packet that ends the connection (an
// UnRegisterSession, a command the controller does not know, a SendRRData without its message).
std::optional<std::string> logix_answer(const EncapPacket& request, FakeTags& tags);

// The answer to one CIP message (an Unconnected Send answered with its embedded reply).
std::string fake_cip_answer(std::string_view message, FakeTags& tags);

// The tag name a request path names: "Results[3]", "Program:Main.Counts[2]".
std::optional<std::string> cip_path_tag_name(std::string_view path);

// The tag a name stands for, and the element it starts at: the tag of that whole name, or an
// array tag followed by "[n]".
struct FakeTagHit {
  std::map<std::string, LogixValue, std::less<>>::iterator tag;
  std::size_t index = 0;
};
std::optional<FakeTagHit> fake_tag_lookup(std::map<std::string, LogixValue, std::less<>>& tags,
                                          std::string_view name);

// Whether each new element has the kind of the stored element it would replace.
bool same_element_kinds(const std::vector<LogixValue>& stored, std::size_t start,
                        const std::vector<LogixValue>& incoming);

// A message-router reply: the service with bit 7 set, the status, the extended status if any,
// the data.
std::string cip_reply(std::uint8_t service, std::uint8_t status,
                      std::optional<std::uint16_t> extended = std::nullopt,
                      std::string_view data = {});

}  // namespace velmor::enip
