// The byte streams HTTP requests are read from and answers written to: a plain TCP connection
// here, a TLS connection or a WebSocket's binary messages elsewhere. The reader and the writers
// see only these interfaces, so one procedure serves every kind of connection.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.hpp"
#include "net/socket.hpp"

namespace velmor::net {

// Where an answer's bytes go. Each call hands over bytes in order; the peer reads them as one
// stream, however the writer cuts them.
class HttpWriter {
 public:
  HttpWriter() = default;
  HttpWriter(const HttpWriter&) = delete;
  HttpWriter& operator=(const HttpWriter&) = delete;
  virtual ~HttpWriter() = default;
  virtual Status write_all(std::string_view bytes) = 0;
  // Sends on at once what was written so far, for a writer that holds bytes back (TLS); the
  // others send every write as it comes and have nothing to do.
  virtual Status flush() { return ok(); }
};

// A two-way stream: the writer above and reads that wait at most until a given time.
class HttpStream : public HttpWriter {
 public:
  // One read of at most `size` bytes: the count, 0 at the end of the stream. It waits no longer
  // than `until` (then a TimedOut failure), nor longer than the stream's own read time-out.
  virtual Result<std::size_t> read_some(char* data, std::size_t size, Clock::time_point until) = 0;
};

// The stream of a blocking TCP socket the caller keeps.
class SocketHttpStream final : public HttpStream {
 public:
  explicit SocketHttpStream(const Socket& socket) : socket_(socket) {}
  Status write_all(std::string_view bytes) override { return socket_.write_all(bytes); }
  Result<std::size_t> read_some(char* data, std::size_t size, Clock::time_point until) override;

 private:
  const Socket& socket_;
};

// A stream with bytes already read from it put back in front: reads give `start` first, then
// what `rest` gives; writes go to `rest`.
class PrefixedHttpStream final : public HttpStream {
 public:
  PrefixedHttpStream(std::string_view start, HttpStream& rest) : start_(start), rest_(rest) {}
  Status write_all(std::string_view bytes) override { return rest_.write_all(bytes); }
  Status flush() override { return rest_.flush(); }
  Result<std::size_t> read_some(char* data, std::size_t size, Clock::time_point until) override;

 private:
  std::string_view start_;
  HttpStream& rest_;
};

}  // namespace velmor::net
