// The open handshake over one link: waiting for the line's request and giving the answer. Links
// that name points (ADS, OPC UA, EtherNet/IP, Modbus, memory) run the four-flag handshake through
// `PointSession`; telegram links have a session of their own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "comms/link.hpp"

namespace velmor::comms {

class LinkSession {
 public:
  virtual ~LinkSession() = default;
  // Blocks until the line asks; the request fields' values in declaration order.
  virtual Result<std::vector<LinkValue>> wait_request() = 0;
  // Value i belongs to answer field i; a missing or absent one goes out as its type's zero.
  virtual Status answer(std::span<const std::optional<LinkValue>> values, bool result_valid) = 0;
};

// The handshake's flag and field points over a `Link`, as connect planned and checked them.
struct PointPlan {
  std::vector<LinkPoint> request_fields;
  std::string busy;
  std::string done;
  std::string result_valid;
  std::vector<LinkPoint> answer_fields;
  std::optional<std::string> trigger;
};

class PointSession final : public LinkSession {
 public:
  PointSession(PointPlan plan, std::unique_ptr<Link> link, bool done_up)
      : plan_(std::move(plan)), link_(std::move(link)), done_up_(done_up) {}

  Result<std::vector<LinkValue>> wait_request() override;
  Status answer(std::span<const std::optional<LinkValue>> values, bool result_valid) override;

  bool done_up() const { return done_up_; }

 private:
  PointPlan plan_;
  std::unique_ptr<Link> link_;
  bool done_up_ = false;
};

// Reads the bool at `address` every 2 ms until it equals `wanted`, with no time limit other
// than a stop of the waits (below).
Status poll_flag(Link& link, std::string_view address, bool wanted);

// Lets another thread end this process's waits for the line's request: while a scope is alive,
// a stop requested on its token makes every such wait fail at its next poll. One scope at a
// time; the scope ends before its token's source is destroyed.
class RequestWaitStop {
 public:
  explicit RequestWaitStop(std::stop_token token);
  ~RequestWaitStop();
  RequestWaitStop(const RequestWaitStop&) = delete;
  RequestWaitStop& operator=(const RequestWaitStop&) = delete;
};
// The failure of a wait that was stopped, or nothing.
Status check_request_wait_stop();

}  // namespace velmor::comms

namespace velmor::comms {

// Where the link code's notes for the operator go: a request answered with no result, an answer
// the line could not be given. The command line sends them to standard error; with no sink set
// they are dropped. Each note is one line without its line break.
using LineNoteSink = std::function<void(const std::string&)>;
void set_line_note_sink(LineNoteSink sink);
void line_note(const std::string& text);

}  // namespace velmor::comms
