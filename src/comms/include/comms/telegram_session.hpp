// The handshake of a telegram link (protocol `tcp` or `serial`): a request telegram is the line
// asking, the answer telegram the whole answer. A TCP server keeps its listener for its whole
// life and the newest connection always wins; a client or a serial line has one stream, and
// fails when that stream does. Also the two tools that try a telegram link by hand.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms/line.hpp"
#include "comms/session.hpp"
#include "comms/telegram.hpp"

namespace velmor::comms {

class TelegramSession final : public LinkSession {
 public:
  // Opens the line from the link's settings: connects a client or a serial line, or binds a
  // server's listener without waiting for the line. Nothing stays open on a failure.
  static Result<std::unique_ptr<TelegramSession>> open(const LinkProfile& profile,
                                                       const Declaration* trigger,
                                                       const Declaration* answer);

  Result<std::vector<LinkValue>> wait_request() override;
  Status answer(std::span<const std::optional<LinkValue>> values, bool result_valid) override;

  // The stream to use now: a server takes the newest pending connection first, closing the
  // others and the one it had. None while a server has nobody connected.
  Result<LineStream*> stream();

 private:
  TelegramSession() = default;

  Status answer_no_result();

  TelegramFraming framing_;
  TelegramHalf request_;
  TelegramHalf answer_;
  std::string buffer_;
  std::optional<TcpListener> listener_;
  std::unique_ptr<LineStream> stream_;  // the accepted or dedicated stream
  std::optional<SocketAddress> peer_;   // where the accepted stream comes from
  bool dedicated_ = false;
};

// One sentence saying whether the link reaches the line; whatever was opened is closed again.
Result<std::string> probe_telegram_link(const LinkProfile& profile);

struct TelegramAnswer {
  bool result_valid = false;
  std::vector<LinkValue> values;
};

// Plays the line against an inspection serving the link on this computer: connects to
// 127.0.0.1 at the link's port, sends one request and waits for the answer within `limit`.
Result<TelegramAnswer> telegram_ask(const LinkProfile& profile, std::string_view request_root,
                                    std::span<const LinkValue> request_values,
                                    std::string_view answer_root,
                                    std::span<const FieldType> answer_types,
                                    std::chrono::milliseconds limit);

}  // namespace velmor::comms
