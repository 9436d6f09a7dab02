// The accept loop of a server that gives every connection a thread of its own, with its places
// counted two ways. A connection that has sent nothing yet takes neither: it waits in a room of the
// accept loop's own, without a thread, until its first bytes come; the room holds a bounded number
// and closes the one held longest past it (or when the system has no descriptor left), and one
// silent for longer than a connection may be. So peers that connect and say nothing, however many,
// never take a place from one that speaks. A connection that has spoken is a stranger until the
// server has judged its first request's head and trusted it: strangers have places of their own,
// and when they are all taken a stranger is put out to let the newest in. Which one goes is ranked
// by what each has shown: first those whose request was refused, then the oldest of those that
// have waited silent for their next request for longer than a peer's first bytes take to come,
// then the stalest of those that sent a fragment and nothing that makes sense of it, then, the
// stalest first, those that have shown they speak the protocol (a whole first record, a finished
// handshake, a well-formed head; each step made makes one fresh again), each given half a second
// after a step for its next one before a newcomer may put it out, so that a flood of peers that
// take one step and then trickle cannot put out a client between its steps. One whose next bytes
// seem not to have come is looked at again before it goes, as its thread may not have run yet.
// Those the server knows (a resumed session, a head the judge trusted), which also have a few
// places of their own beyond the strangers', and, where a whole head is all the judge needs, those
// whose head is being judged, are not put out, nor those in the half second after a step: a
// newcomer waits for a stranger it may put out for a second at most; then the lowest ranked of all
// goes. When places run out and one source address holds more than half of them, the one put out is
// that source's. So peers that send slowly or send a fragment and stop, from one address or many,
// never keep a trusted client out. Trusted connections have the other places; one that finds them
// all taken waits, as a stranger, for one to be given back. A connection kept open for its client's
// next request gives its trusted place back while it waits, and waits in a stranger's place as one
// that has sent nothing, so an idle kept-alive connection is put out like any silent one when
// places run out.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

#include "net/socket.hpp"

namespace velmor::net {

struct PlaceLimits {
  // Connections trusted by the server's judge, open at once.
  std::size_t trusted = 64;
  // Connections not yet trusted, open at once.
  std::size_t strangers = 64;
  // How long a connection may send nothing at all before it is closed unserved.
  std::chrono::nanoseconds first_byte_time = std::chrono::seconds(30);
  // Places beyond the strangers' for strangers the server knows.
  std::size_t known = 8;
  // Connections that have sent nothing yet, held without a place or a thread until their first
  // bytes come; past it the one held longest is closed.
  std::size_t waiting = 512;
  // Whether the first bytes a connection sent, as far as they came, are a whole start of its
  // protocol (a whole first record, a whole head); none: no connection is judged by its first
  // bytes.
  bool (*whole_start)(std::string_view first_bytes) = nullptr;
  // Whether a whole start is all the server needs to judge a connection, with nothing more from
  // its peer (a whole HTTP head): while its thread judges it, the connection is not put out.
  bool judged_from_whole_start = false;
};

// Judges of a connection's first bytes for PlaceLimits::whole_start. A whole TLS handshake record:
// its five-byte header and as many bytes as it gives.
bool whole_tls_record(std::string_view first_bytes);
// A whole HTTP head: a request line naming HTTP/1, and the headers up to the empty line.
bool whole_http_head(std::string_view first_bytes);

// One connection's place, as its thread sees it.
class ConnectionPlace {
 public:
  ConnectionPlace() = default;
  ConnectionPlace(const ConnectionPlace&) = delete;
  ConnectionPlace& operator=(const ConnectionPlace&) = delete;
  virtual ~ConnectionPlace() = default;

  // Moves the connection to a trusted place, waiting while every one is taken. False when the
  // connection was put out meanwhile, to make room for a newer stranger: it is to be closed.
  virtual bool trust() = 0;

  // Waits, after an answer, for the first bytes of the connection's next request on `socket`,
  // for no longer than a new connection is given to send its first ones. True when they came;
  // false when nothing came in that time, the peer closed its side, or the connection was put
  // out meanwhile: it is to be closed. The next request is trusted again like the first.
  virtual bool await_next_request(const Socket& socket) = 0;

  // The connection has shown it speaks the protocol (a handshake finished, a well-formed head):
  // when a place is wanted it goes after every stranger that has not.
  virtual void progressed() {}
  // The connection has shown the server knows its peer (a session resumed from the server's
  // ticket): it goes last of all, in a place kept for such.
  virtual void known() {}
  // The connection's request was refused or dropped, and it is only being let go: it goes first
  // of all.
  virtual void refused() {}
};

// The place of a connection served outside any accept loop: always trusted at once, and waiting
// for a next request as long as the accept loop's default lets a connection be silent.
class UncountedPlace final : public ConnectionPlace {
 public:
  bool trust() override { return true; }
  bool await_next_request(const Socket& socket) override;
};

// What one connection's thread does with its socket and its place; it must not throw.
using ServePlacedConnection = std::function<void(Socket socket, ConnectionPlace& place)>;

// Accepts connections on `listener` for ever, running `serve` for each on a thread of its own
// within `limits`; a thread whose connection has closed waits a while to serve the next one, as
// many waiting as there are places. A stranger put out has its socket shut down, so that a read
// of its thread ends at once. A failed accept is ignored; a connection no thread can be started
// for is closed unanswered.
[[noreturn]] void accept_on_threads(const Listener& listener, PlaceLimits limits,
                                    const ServePlacedConnection& serve);

}  // namespace velmor::net
