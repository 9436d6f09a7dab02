/*
 * Runs the exchange of telegrams with a line over TCP or a serial port. open settles the framing
 * and both telegram halves, then either gets one dedicated stream or starts a listener. After that
 * wait_request and answer alternate, and both ask stream() for the connection to use, which on a
 * listening link may swap in a newer one; stream_, peer_ and buffer_ describe the same connection
 * and must change together. probe_telegram_link tests a profile without a session, and
 * telegram_ask plays the line's side against a listening one.
 */
#include "comms/telegram_session.hpp"

#include <thread>
#include <utility>

#include "base/number_text.hpp"
#include "comms/links_file.hpp"

namespace velmor::comms {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Bounds each read, so that on a quiet connection wait_request comes back to its stop check and
// the listener, and telegram_ask to its deadline, about ten times a second.
constexpr milliseconds kReadTimeout{100};
// The pause between two looks at a listener or two connection attempts, which keeps the polling
// loops from spinning.
constexpr milliseconds kIdleSleep{20};
// The most waiting connections one look at the listener takes.
constexpr int kMostAcceptedAtOnce = 1024;

Error disconnected() {
  return Error("the line disconnected before it could be answered");
}

// The read time-out is set before anyone gets the stream, since the waiting loops depend on reads
// that return.
Result<std::unique_ptr<LineStream>> tcp_stream(TcpSocket socket) {
  auto stream = std::make_unique<TcpLineStream>(std::move(socket));
  VELMOR_CHECK(stream->set_read_timeout(kReadTimeout));
  return std::unique_ptr<LineStream>(std::move(stream));
}

}  // namespace

// A dedicated link must be reachable now: a failed connection or serial port fails open itself. A
// listening link succeeds as soon as the port is bound, before any line has connected.
Result<std::unique_ptr<TelegramSession>> TelegramSession::open(const LinkProfile& profile,
                                                               const Declaration* trigger,
                                                               const Declaration* answer) {
  std::unique_ptr<TelegramSession> session(new TelegramSession());
  VELMOR_TRY_ASSIGN(session->framing_, parse_telegram_framing(profile));
  VELMOR_TRY_ASSIGN(session->request_, telegram_half(profile.protocol, trigger));
  VELMOR_TRY_ASSIGN(session->answer_, telegram_half(profile.protocol, answer));
  VELMOR_TRY_ASSIGN(const milliseconds limit, link_timeout_ms(profile));
  if (profile.protocol == "tcp") {
    VELMOR_TRY_ASSIGN(const TcpRole role, TcpRole::from_params(profile));
    if (role.server) {
      VELMOR_TRY_ASSIGN(TcpListener listener, listen_for_line(role.address));
      session->listener_.emplace(std::move(listener));
      // Returning here skips the assignment of dedicated_ below, which is what makes stream() look
      // at the listener.
      return session;
    }
    VELMOR_TRY_ASSIGN(TcpSocket socket, connect_to_line(role.target, limit));
    VELMOR_TRY_ASSIGN(session->stream_, tcp_stream(std::move(socket)));
  } else {
    VELMOR_TRY_ASSIGN(const SerialSettings settings,
                      SerialSettings::from_params(profile, Parity::None));
    VELMOR_TRY_ASSIGN(session->stream_, open_serial_line(settings, limit));
    VELMOR_CHECK(session->stream_->set_read_timeout(kReadTimeout));
  }
  session->dedicated_ = true;
  return session;
}

// Gives the stream to use now, or null while no line has connected. The session keeps ownership,
// and a later call may replace the stream, so fetch the pointer again for each exchange instead of
// storing it.
Result<LineStream*> TelegramSession::stream() {
  if (dedicated_) return stream_.get();
  // The newest connection wins: of those waiting, the last one to come is kept and the others are
  // closed at once, so that a flood of connections cannot queue up ahead of the line's.
  std::optional<TcpListener::Accepted> newest;
  for (int taken = 0; taken < kMostAcceptedAtOnce; ++taken) {
    Result<std::optional<TcpListener::Accepted>> pending = listener_->accept();
    // An accept error counts only when nothing was taken before it; otherwise the connection
    // already in hand is used.
    if (!pending.ok()) {
      if (!newest) return std::move(pending).error();
      break;
    }
    if (!*pending) break;
    newest = std::move(*pending);
  }
  if (newest) {
    // Accepted sockets start blocking; reads are bounded by the read time-out instead.
    newest->socket.set_no_delay();
    // Wrapped before the old stream is touched, so a failure here leaves the current connection in
    // place.
    VELMOR_TRY_ASSIGN(std::unique_ptr<LineStream> newer, tcp_stream(std::move(newest->socket)));
    // Only the hosts are compared, because a line that reconnects from the same computer usually
    // comes from another port and deserves no note.
    if (stream_ && peer_ && peer_->host_text() != newest->peer.host_text()) {
      line_note("a connection from " + newest->peer.text() + " took over the line from " +
                peer_->text());
    }
    stream_ = std::move(newer);
    peer_ = newest->peer;
    // Half a telegram from the old connection must not run into the new one: a leftover "R,1"
    // followed by "R,2" would read as "R,1R,2".
    buffer_.clear();
  }
  return stream_.get();
}

// Sends the answer with its flag false and a zero for each field, so the line gets a telegram of
// the usual shape even though its request could not be read.
Status TelegramSession::answer_no_result() {
  VELMOR_TRY_ASSIGN(const std::string telegram,
                    encode_answer_telegram(framing_, answer_.root, answer_.field_types, {}, false));
  VELMOR_TRY_ASSIGN(LineStream * line, stream());
  if (line == nullptr) return disconnected();
  VELMOR_CHECK(line->write_all(telegram));
  return line->flush();
}

// Returns only with a request that decodes, or with an error. Each turn checks for a stop, picks
// the connection and reads for a limited time, so neither a silent line nor an absent one blocks a
// stop for long.
Result<std::vector<LinkValue>> TelegramSession::wait_request() {
  for (;;) {
    VELMOR_CHECK(check_request_wait_stop());
    VELMOR_TRY_ASSIGN(LineStream * line, stream());
    if (line == nullptr) {
      std::this_thread::sleep_for(kIdleSleep);
      continue;
    }
    Result<std::optional<std::string>> frame =
        telegram_read_frame(buffer_, *line, framing_.terminator);
    if (!frame.ok()) {
      // A dedicated stream has no listener behind it to bring a new connection, so the wait ends
      // here. On a listening link any read error, an overlong telegram included, drops just the
      // connection.
      if (dedicated_) {
        return Error("the line closed the connection").cause(frame.error().text());
      }
      // The line dropped its connection: listen again and wait for it to come back.
      stream_.reset();
      // With no peer remembered, the next connection is not noted as a takeover.
      peer_.reset();
      buffer_.clear();
      continue;
    }
    // No whole telegram yet; its first bytes wait in buffer_ for the next turn.
    if (!*frame) continue;
    Result<std::vector<LinkValue>> values =
        decode_telegram(framing_, **frame, request_.root, request_.field_types);
    if (values.ok()) return values;
    line_note("answered no result to a request that is not one: " + values.error().text());
    VELMOR_CHECK(answer_no_result());
  }
}

// Encoding comes first, so a value that holds a delimiter fails the call before a single byte is
// sent. Absent values go out as zeros, whatever result_valid says.
Status TelegramSession::answer(std::span<const std::optional<LinkValue>> values,
                               bool result_valid) {
  VELMOR_TRY_ASSIGN(
      const std::string telegram,
      encode_answer_telegram(framing_, answer_.root, answer_.field_types, values, result_valid));
  VELMOR_TRY_ASSIGN(LineStream * line, stream());
  if (line == nullptr) return disconnected();
  VELMOR_CHECK(line->write_all(telegram));
  return line->flush();
}

namespace {

char parity_char(Parity parity) {
  switch (parity) {
    case Parity::Even:
      return 'E';
    case Parity::Odd:
      return 'O';
    case Parity::None:
      break;
  }
  return 'N';
}

double seconds_of(milliseconds limit) {
  // The conversion comes before the division, so 1500 ms gives 1.5 and not 1.
  return static_cast<double>(limit.count()) / 1000.0;
}

}  // namespace

// Tests the link by using it the way a session would: a serial line is opened and closed again, a
// client connects once, and a server listens until a line connects or the profile's time-out
// passes. The port must be free for this, so a session listening on it has to be closed first.
Result<std::string> probe_telegram_link(const LinkProfile& profile) {
  VELMOR_CHECK(check_telegram_params(profile));
  VELMOR_TRY_ASSIGN(const milliseconds limit, link_timeout_ms(profile));
  if (profile.protocol != "tcp") {
    VELMOR_TRY_ASSIGN(const SerialSettings settings,
                      SerialSettings::from_params(profile, Parity::None));
    {
      VELMOR_TRY_ASSIGN(const std::unique_ptr<LineStream> line, open_serial_line(settings, limit));
      (void)line;
    }
    constexpr std::string_view kDeviceServer = "tcp://";
    std::string name;
    if (settings.port.starts_with(kDeviceServer)) {
      name = "serial device server " + settings.port.substr(kDeviceServer.size());
    } else {
      // Data bits, parity and stop bits run together in the usual short form, such as 9600 8N1.
      name = settings.port + " at " + std::to_string(settings.baud) + " " +
             std::to_string(settings.data_bits) + parity_char(settings.parity) +
             std::to_string(settings.stop_bits);
    }
    return name + " is open";
  }
  VELMOR_TRY_ASSIGN(const TcpRole role, TcpRole::from_params(profile));
  if (!role.server) {
    VELMOR_TRY_ASSIGN(const TcpSocket socket, connect_to_line(role.target, limit));
    (void)socket;
    return "the line is listening at " + role.target;
  }
  VELMOR_TRY_ASSIGN(TcpListener listener, listen_for_line(role.address));
  const std::string port = std::to_string(role.address.port());
  const steady_clock::time_point deadline = steady_clock::now() + limit;
  for (;;) {
    if (steady_clock::now() >= deadline) {
      return Error("listening on port " + port + ", and nothing connected within " +
                   number_text(seconds_of(limit)) +
                   " s. Point the line's client at this computer's address, port " + port + ".");
    }
    Result<std::optional<TcpListener::Accepted>> pending = listener.accept();
    // An accept error is not reported but tried again after the pause, until the deadline ends the
    // loop.
    if (pending.ok() && *pending) {
      return "listening on port " + port + ", and the line connected from " +
             (*pending)->peer.host_text();
    }
    std::this_thread::sleep_for(kIdleSleep);
  }
}

Result<TelegramAnswer> telegram_ask(const LinkProfile& profile, std::string_view request_root,
                                    std::span<const LinkValue> request_values,
                                    std::string_view answer_root,
                                    std::span<const FieldType> answer_types, milliseconds limit) {
  VELMOR_TRY_ASSIGN(const TelegramFraming framing, parse_telegram_framing(profile));
  VELMOR_TRY_ASSIGN(const TcpRole role, TcpRole::from_params(profile));
  if (!role.server) {
    return Error("link '" + profile.name +
                 "' is a client here, so the line is the server and only it can ask");
  }
  const std::string target = dial_address(role.address).text();
  // One deadline covers both connecting and waiting for the answer, so time spent on the first is
  // lost to the second.
  const steady_clock::time_point deadline = steady_clock::now() + limit;
  std::optional<TcpSocket> connected;
  // The listener may not be up yet, so refused attempts are repeated. The deadline is looked at
  // only after a failure, which means at least one attempt is made even with a limit of zero.
  while (!connected) {
    Result<TcpSocket> attempt = connect_to_line(target, milliseconds(200));
    if (attempt.ok()) {
      connected.emplace(std::move(attempt).value());
    } else if (steady_clock::now() >= deadline) {
      return Error("the inspection did not start listening").cause(attempt.error().text());
    } else {
      std::this_thread::sleep_for(kIdleSleep);
    }
  }
  TcpLineStream line(std::move(*connected));
  VELMOR_TRY_ASSIGN(const std::string telegram,
                    encode_telegram(framing, request_root, request_values));
  VELMOR_CHECK(line.write_all(telegram));
  VELMOR_CHECK(line.set_read_timeout(kReadTimeout));
  std::string buffer;
  std::string received;
  for (;;) {
    VELMOR_TRY_ASSIGN(std::optional<std::string> frame,
                      telegram_read_frame(buffer, line, framing.terminator));
    if (frame) {
      received = std::move(*frame);
      break;
    }
    // Checked only when a read timed out without a full telegram. The message counts whole
    // seconds, so a limit of 1500 ms is reported as 1 s.
    if (steady_clock::now() >= deadline) {
      const auto whole = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
      return Error("no answer within " + std::to_string(whole) + " s");
    }
  }
  // The flag that encode_answer_telegram puts first is no declared field, so its type is added
  // here; without it the field count would be one short.
  std::vector<FieldType> types{FieldType::boolean()};
  types.insert(types.end(), answer_types.begin(), answer_types.end());
  VELMOR_TRY_ASSIGN(std::vector<LinkValue> values,
                    decode_telegram(framing, received, answer_root, types));
  TelegramAnswer answer;
  const bool* valid = std::get_if<bool>(&values.front().data);
  answer.result_valid = valid != nullptr && *valid;
  // Everything after the flag is moved out, leaving the values in the order of answer_types.
  // Decoding checked the count, so the flag at the front is sure to exist.
  answer.values.assign(std::make_move_iterator(values.begin() + 1),
                       std::make_move_iterator(values.end()));
  return answer;
}

}  // namespace velmor::comms
