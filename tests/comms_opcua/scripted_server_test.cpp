// The client against a server scripted here from the OPC UA TCP and binary rules, for what a good
// server never sends: other protocols, bad sizes, chunked and abandoned answers, faults, silence,
// late answers, secured endpoints, a short token lifetime and continuation points.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "comms/line.hpp"
#include "comms/opcua_link.hpp"
#include "comms_opcua/client.hpp"
#include "comms_opcua/fake_server.hpp"
#include "opcua_support.hpp"

namespace velmor::opcua {
namespace {

using namespace std::chrono_literals;
using comms::FieldType;
using comms::LinkValue;
using test::failure;

// One request as the script received it.
struct Request {
  // The first four come from the chunk's security and sequence headers, the handle from the
  // request header. Answers repeat them so that the client can match an answer to its request.
  std::uint32_t channel = 0, token = 0, sequence = 0, id = 0, handle = 0;
  std::uint32_t type = 0;
  std::string rest;  // the service body after the request header
};

// The defaults describe an endpoint the client can use: no security policy, mode 1 and an
// anonymous token. A case changes just what it wants refused.
struct Endpoint {
  std::string policy = std::string(kSecurityPolicyNone);
  std::uint32_t mode = 1;
  // Each pair is a policy id, which may be null, and a token type, where 0 is the anonymous one.
  std::vector<std::pair<std::optional<std::string>, std::uint32_t>> tokens = {{"anon", 0}};
};

// Ends a script from any depth. ScriptedServer catches the exception on its thread and keeps the
// text for the test to compare.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what);
}

// The server's side of one connection.
class Script {
 public:
  explicit Script(Socket socket) : socket_(std::move(socket)) {}

  // A client that has gone away, or a chunk that cannot be read, ends the script here with the
  // reason.
  Chunk next() {
    Result<Chunk> chunk = read_chunk(socket_.fd());
    if (!chunk) fail("read: " + chunk.error().text());
    return std::move(*chunk);
  }
  // The result is dropped, so a client that has already hung up does not end the script at this
  // point. A later next() would.
  void send_raw(std::string_view bytes) { (void)write_all(socket_.fd(), bytes); }
  void send(std::string_view type, char chunk_type, std::string_view body) {
    send_raw(frame_chunk(type, chunk_type, body));
  }
  // True when the client closed the connection (or reset it, leaving our answer unread) without
  // sending another byte.
  bool closed_silently() {
    // Three outcomes are told apart: a byte that arrives and a time-out both give false, and any
    // other failure of the read counts as closed.
    Result<std::string> byte = read_exact(socket_.fd(), 1);
    return !byte && net::failure_of(byte.error()) != net::IoFailure::TimedOut;
  }

  // The Acknowledge must come before any other answer, as the client opens its channel only after
  // it.
  void hello() {
    if (next().type() != "HEL") fail("no Hello");
    Buffer ack;
    // The five numbers are the protocol version, the receive and send buffer sizes, and the limits
    // on message size and chunk count. Only the two buffer sizes are 65536; a limit of 0 means
    // none.
    for (int i = 0; i < 5; ++i) put_u32(ack, i == 1 || i == 2 ? 65536 : 0);
    send("ACK", 'F', ack);
  }

  // Answers an OpenSecureChannel; the request type it asked for.
  std::uint32_t open(std::uint32_t token = 1, std::uint32_t lifetime = 3600000) {
    const Chunk chunk = next();
    if (chunk.type() != "OPN") fail("no OpenSecureChannel but " + std::string(chunk.type()));
    // The fields have to be read in the order they were sent, so the ones the script has no use
    // for are still decoded and thrown away.
    OpcuaReader reader(chunk.body);
    const std::uint32_t channel = read_u32(reader).value();
    (void)read_string(reader).value();
    (void)read_byte_string(reader).value();
    (void)read_byte_string(reader).value();
    const std::uint32_t sequence = read_u32(reader).value();
    const std::uint32_t id = read_u32(reader).value();
    (void)read_node_id(reader).value();
    const std::uint32_t handle = read_request_header(reader).value();
    (void)read_u32(reader).value();
    const std::uint32_t request_type = read_u32(reader).value();
    // Request type 1 is a renewal, which must name the channel 5 that this script handed out. A
    // first request has no such id yet and is not checked.
    if (request_type == 1 && channel != 5) fail("a renewal on another channel");
    Buffer body;
    // The channel id appears twice in the answer, here in the chunk's header and again in the
    // security token below. Both must be the 5 that the renewal check expects.
    put_u32(body, 5);
    put_string(body, kSecurityPolicyNone);
    put_string(body, std::nullopt);
    put_string(body, std::nullopt);
    // Sequence number and request id are echoed from the request.
    put_u32(body, sequence);
    put_u32(body, id);
    encode_node_id(body, NodeId::numeric(0, type_ids::kOpenSecureChannelResponse));
    put_response_header(body, handle, 0);
    put_u32(body, 0);
    put_u32(body, 5);
    put_u32(body, token);
    put_now_datetime(body);
    // The lifetime is in milliseconds, and the client times its next renewal by it.
    put_u32(body, lifetime);
    put_string(body, "");
    send("OPN", 'F', body);
    return request_type;
  }

  // Takes the next message apart as far as the request header and leaves the service's own fields
  // in `rest`, for the tests that look into them.
  Request request() {
    const Chunk chunk = next();
    if (chunk.type() != "MSG") fail("expected a request, got " + std::string(chunk.type()));
    OpcuaReader reader(chunk.body);
    Request r;
    r.channel = read_u32(reader).value();
    r.token = read_u32(reader).value();
    r.sequence = read_u32(reader).value();
    r.id = read_u32(reader).value();
    // Only the number of the type id is kept, which is what the type_ids constants are compared
    // with.
    r.type = read_node_id(reader).value().number;
    r.handle = read_request_header(reader).value();
    r.rest = std::string(reader.rest());
    return r;
  }

  // The answer's bytes after the chunk header: the echoed header, type id, ResponseHeader, body.
  static Buffer answer_body(const Request& r, std::uint32_t type, std::string_view body,
                            std::uint32_t id = 0) {
    // The first 16 bytes are these four numbers. The tests on chunked answers cut at that offset
    // to repeat them in every chunk.
    Buffer out;
    put_u32(out, r.channel);
    put_u32(out, r.token);
    put_u32(out, r.sequence);
    put_u32(out, id == 0 ? r.id : id);
    if (type == type_ids::kServiceFault) {
      // For a fault the body is the status code as decimal text, so 0x80250000 arrives as
      // "2149908480" and is parsed back here.
      put_service_fault(out, r.handle, static_cast<std::uint32_t>(std::stoul(std::string(body))));
      return out;
    }
    encode_node_id(out, NodeId::numeric(0, type));
    put_response_header(out, r.handle, 0);
    out.append(body);
    return out;
  }
  void answer(const Request& r, std::uint32_t type, std::string_view body = {}) {
    send("MSG", 'F', answer_body(r, type, body));
  }

  // Plays the server through CreateSession and the request that follows it, which is
  // ActivateSession or CloseSession depending on the endpoints offered. It must come after open().
  void session(const std::vector<Endpoint>& endpoints = {Endpoint{}}) {
    const Request create = request();
    if (create.type != type_ids::kCreateSessionRequest) fail("no CreateSession");
    // Kept so that a test can check its counters once the session stands.
    create_request = create;
    Buffer body;
    encode_node_id(body, NodeId::numeric(1, 1));
    encode_node_id(body, NodeId::numeric(1, 99));
    put_f64(body, 60000.0);
    put_string(body, std::nullopt);
    put_string(body, std::nullopt);
    put_u32(body, static_cast<std::uint32_t>(endpoints.size()));
    for (const Endpoint& e : endpoints) {
      // This address differs from the one the client dialled, so a link that took it over would
      // show it in describe().
      put_string(body, "opc.tcp://elsewhere:1");
      put_string(body, "urn:x");
      put_string(body, std::nullopt);
      put_u8(body, 0x00);  // an ApplicationName without text
      put_u32(body, 0);
      put_string(body, std::nullopt);
      put_string(body, std::nullopt);
      // An array length of 0xFFFFFFFF is -1, which the binary encoding uses for a null array.
      put_u32(body, 0xFFFFFFFF);
      put_string(body, std::nullopt);
      put_u32(body, e.mode);
      put_string(body, e.policy);
      put_u32(body, static_cast<std::uint32_t>(e.tokens.size()));
      for (const auto& [id, type] : e.tokens) {
        put_string(body, id);
        put_u32(body, type);
        put_string(body, std::nullopt);
        put_string(body, std::nullopt);
        put_string(body, std::nullopt);
      }
      put_string(body, kTransportProfileBinary);
      put_u8(body, 0);
    }
    answer(create, type_ids::kCreateSessionResponse, body);
    // The script works out for itself whether the client can accept any endpoint. One endpoint
    // must meet all three conditions: mode 1, exactly the None policy and a token of type 0.
    const auto usable = std::find_if(endpoints.begin(), endpoints.end(), [](const Endpoint& e) {
      return e.mode == 1 && e.policy == kSecurityPolicyNone &&
             std::any_of(e.tokens.begin(), e.tokens.end(), [](auto& t) { return t.second == 0; });
    });
    const Request next_request = request();
    if (usable == endpoints.end()) {
      // The request is stored and answered without a look at its type, so the test has to check
      // that it was a CloseSession.
      closing = next_request;
      answer(next_request, type_ids::kCloseSessionResponse);
      return;
    }
    if (next_request.type != type_ids::kActivateSessionRequest) fail("no ActivateSession");
    activate_request = next_request;
    // The eight zero bytes are two lengths of 0, for an empty nonce and an empty list of results.
    answer(next_request, type_ids::kActivateSessionResponse, std::string(8, '\0'));
  }

  // The order is fixed by the protocol: Hello, then the channel, then the session. Afterwards the
  // next message is the first request of the test itself.
  void handshake(std::uint32_t lifetime = 3600000) {
    hello();
    open(1, lifetime);
    session();
  }

  // A Read answer with one Int32.
  static Buffer int_result(std::int32_t value) {
    Buffer body;
    put_u32(body, 1);
    // This mask says which parts of the result follow. 0x01 means a value alone, with no status
    // and no timestamps.
    put_u8(body, 0x01);
    encode_variant(body, Variant::of(value));
    put_u32(body, 0);
    return body;
  }

  // Filled by session(). `closing` is set only when no endpoint was usable and otherwise keeps the
  // type 0.
  Request create_request, activate_request, closing;

 private:
  Socket socket_;
};

// Runs `script` on the first connection to a loopback port, on a thread of its own.
class ScriptedServer {
 public:
  // Listening starts on the calling thread, so endpoint() is valid at once and a client that
  // connects early waits in the queue. A failure here throws into the test.
  explicit ScriptedServer(std::function<void(Script&)> script) {
    Result<Listener> listener = listen_on("127.0.0.1:0");
    if (!listener) fail(listener.error().text());
    listener_ = std::move(*listener);
    endpoint_ = "opc.tcp://127.0.0.1:" + std::to_string(listener_.port) + "/UA/Test";
    thread_ = std::thread([this, script = std::move(script)] {
      // The limit of 5 s ends the thread when no client ever connects. Without it the join would
      // wait for good.
      if (!net::wait_readable(listener_.socket.fd(), net::Clock::now() + std::chrono::seconds(5))) {
        return;
      }
      std::optional<Socket> accepted = accept_connection(listener_);
      if (!accepted) return;
      Script s(std::move(*accepted));
      try {
        script(s);
      } catch (const std::exception& e) {
        // An exception that left the thread's function would end the whole test program, so it is
        // turned into text.
        problem_ = e.what();
      }
    });
  }
  // A std::thread destroyed while still joinable ends the program, so the destructor joins even
  // when a test has failed early.
  ~ScriptedServer() { join(); }
  // May be called more than once, as problem() and the destructor both do.
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  const std::string& endpoint() const { return endpoint_; }
  // What went wrong on the server's side; empty when the script ran through.
  const std::string& problem() {
    // The join comes first because the script's thread writes problem_. It also means this call
    // waits for the script to end, so a test must drop its link before it if the script expects a
    // close.
    join();
    return problem_;
  }

 private:
  Listener listener_;
  std::string endpoint_;
  std::string problem_;
  std::thread thread_;
};

// Each case fails while the link is being opened. It checks the exact message and also that the
// script saw what it expected of the client.
TEST(OpcuaScripted, PeersThatAreNoGoodServers) {
  const struct {
    std::string name;
    std::function<void(Script&)> script;
    std::string expected;
  } cases[] = {
      {"HTTP to Hello",
       [](Script& s) {
         (void)s.next();
         // The client takes the first three letters as a message type, hence the HTT in the
         // message.
         s.send_raw("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
         if (!s.closed_silently()) fail("bytes after a failed Hello");
       },
       "the far side answered Hello with HTT, so it is not an OPC UA server"},
      {"another message type to Hello",
       [](Script& s) {
         (void)s.next();
         s.send("OPN", 'F', "");
         if (!s.closed_silently()) fail("bytes after a failed Hello");
       },
       "the far side answered Hello with OPN, so it is not an OPC UA server"},
      {"chunk of 7 bytes",
       [](Script& s) {
         s.hello();
         (void)s.next();
         // The size in a chunk header counts the header's own 8 bytes, so 7 can never be right.
         Buffer head = "OPNF";
         put_u32(head, 7);
         s.send_raw(head);
         if (!s.closed_silently()) fail("bytes after a failed OpenSecureChannel");
       },
       "the connection failed: a message of 7 bytes"},
      {"chunk of 16 MiB and one byte",
       [](Script& s) {
         s.hello();
         (void)s.next();
         Buffer head = "OPNF";
         // 16 x 1024 x 1024 is 16777216, and this is one more. No body follows, so the client has
         // to refuse on the size alone and not wait for the data.
         put_u32(head, 16777217);
         s.send_raw(head);
       },
       "the connection failed: a message of 16777217 bytes"},
      {"3-byte ERR",
       [](Script& s) {
         (void)s.next();
         // An ERR body starts with a status code of 4 bytes, so three letters leave it 1 byte
         // short.
         s.send("ERR", 'F', "abc");
       },
       "the message ends 1 bytes early; is this an OPC UA server?"},
      {"ERR with a reason",
       [](Script& s) {
         (void)s.next();
         Buffer body;
         put_u32(body, 0x80550000);
         put_string(body, "no such policy");
         s.send("ERR", 'F', body);
       },
       "the server refused: BadSecurityPolicyRejected no such policy"},
      {"OpenSecureChannel answered with MSG",
       [](Script& s) {
         s.hello();
         (void)s.next();
         s.send("MSG", 'F', std::string(20, '\0'));
       },
       "the server answered OpenSecureChannel with MSG"},
      {"16-byte MSG",
       [](Script& s) {
         s.hello();
         s.open();
         const Request r = s.request();
         Buffer body;
         // The body is just the four header numbers. The message ends where the type id should
         // start, so its first byte is the one missing.
         for (const std::uint32_t v : {r.channel, r.token, r.sequence, r.id}) put_u32(body, v);
         s.send("MSG", 'F', body);
       },
       "the message ends 1 bytes early; is this an OPC UA server?"},
      {"ServiceFault",
       [](Script& s) {
         s.hello();
         s.open();
         const Request r = s.request();
         s.answer(r, type_ids::kServiceFault, std::to_string(0x80250000));
       },
       "the server refused: BadSessionIdInvalid"},
      {"secured endpoints only",
       [](Script& s) {
         s.hello();
         s.open();
         // Each entry misses in a way of its own. "Nonex" starts like None but is another policy,
         // None with mode 2 asks for signing, and "plain" has no '#', so the message shows it
         // whole.
         s.session({Endpoint{"http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256", 3},
                    Endpoint{"http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256", 2},
                    Endpoint{std::string(kSecurityPolicyNone) + "x", 1},
                    Endpoint{std::string(kSecurityPolicyNone), 2}, Endpoint{"plain", 7}});
         // The session the server made is closed again, with the token it gave.
         if (s.closing.type != type_ids::kCloseSessionRequest) fail("no CloseSession");
       },
       "the server offers only secured endpoints (Basic256Sha256 SignAndEncrypt, Basic256Sha256 "
       "Sign, Nonex None, None Sign, plain an unknown mode), and this build speaks OPC UA without "
       "security. Turn on a None endpoint on the server for this link; signed and encrypted "
       "channels are not built yet."},
      {"no anonymous token",
       [](Script& s) {
         s.hello();
         s.open();
         // Policy and mode fit here, but the token types are 1 and 2 and none is 0, which leads to
         // a different message from that of the secured endpoints.
         s.session({Endpoint{std::string(kSecurityPolicyNone), 1, {{"user", 1}, {"cert", 2}}}});
       },
       "the server's unsecured endpoint lets nobody in anonymously, and this build signs in "
       "anonymously only. Allow anonymous access on the server for this link."},
  };
  for (const auto& c : cases) {
    // Each case has a server of its own, since a ScriptedServer takes a single connection.
    ScriptedServer server(c.script);
    EXPECT_EQ(failure(test::open_endpoint(server.endpoint())), c.expected) << c.name;
    EXPECT_EQ(server.problem(), "") << c.name;
  }
}

TEST(OpcuaScripted, CountersHeadersAndTheAnonymousPolicy) {
  ScriptedServer server([](Script& s) {
    s.hello();
    s.open();
    s.session({Endpoint{std::string(kSecurityPolicyNone), 1, {{std::nullopt, 0}}}});
    const Request& create = s.create_request;
    // OpenSecureChannel used up the first sequence number, request id and handle, so CreateSession
    // carries 2 in all three.
    if (create.sequence != 2 || create.id != 2 || create.handle != 2)
      fail("CreateSession counters");
    // The anonymous token carries the policy id the server gave: null reads as empty.
    OpcuaReader reader(s.activate_request.rest);
    (void)read_string(reader).value();
    (void)read_byte_string(reader).value();
    (void)read_array_length(reader).value();
    (void)read_array_length(reader).value();
    // The identity token comes after the client's signature, which is a string and bytes, and two
    // arrays. These are read first to reach it.
    const ExtensionObject token = read_extension_object(reader).value();
    // An anonymous token has type id 321 in namespace 0, and its body is only the policy id.
    if (!token.type.is_numeric(0, 321) || string_from_body(*token.body) != "") fail("token");
    // Before the session's token, requests carry the null token; later ones the server's.
    const Request close = s.request();
    if (close.type != type_ids::kCloseSessionRequest) fail("no CloseSession on drop");
    s.answer(close, type_ids::kCloseSessionResponse);
    // Dropping the link has to close in this order, as CloseSession still needs the channel.
    if (s.next().type() != "CLO") fail("no CloseSecureChannel after CloseSession");
  });
  {
    // The inner block drops the link before problem() is called. The script waits for the close
    // messages, so the other order would leave both sides waiting.
    std::unique_ptr<comms::Link> link = test::open_endpoint(server.endpoint()).value();
    // The text names the address that was dialled, not the one the server listed for its endpoint.
    EXPECT_EQ(link->describe(), "an OPC UA server at " + server.endpoint() + ", without security");
  }
  EXPECT_EQ(server.problem(), "");
}

TEST(OpcuaScripted, ChunkedAndAbandonedAnswers) {
  // A Read answer of one Int32 42, cut into three chunks after its 16-byte header.
  const auto chunked = [](std::string letters, std::size_t short_last = 16) {
    // The letters are copied into the returned function, because it runs later on the server's
    // thread when the call to `chunked` is long over.
    return [letters, short_last](Script& s) {
      s.handshake();
      const Request r = s.request();
      const Buffer whole = Script::answer_body(r, type_ids::kReadResponse, Script::int_result(42));
      // Every chunk of a message repeats this header, and the client must strip it from the later
      // ones before joining the parts.
      const std::string header = whole.substr(0, 16);
      const std::string rest = whole.substr(16);
      // The division may leave a remainder, which goes into the last chunk because that one takes
      // everything from 2 * third on.
      const std::size_t third = rest.size() / 3;
      s.send("MSG", letters[0], header + rest.substr(0, third));
      s.send("MSG", letters[1], header + rest.substr(third, third));
      s.send("MSG", letters[2], header.substr(0, short_last) + rest.substr(2 * third));
    };
  };
  // C stands for a chunk with more to follow, F for the last one and A for an answer given up. An
  // A must end the read wherever it comes, even in place of the F.
  const struct {
    std::string name;
    std::function<void(Script&)> script;
    std::string expected;
  } cases[] = {
      {"C C F", chunked("CCF"), "(ok)"},
      {"A first", chunked("ACF"), "the server abandoned its answer part way"},
      {"A in the middle", chunked("CAF"), "the server abandoned its answer part way"},
      {"A last", chunked("CCA"), "the server abandoned its answer part way"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.script);
    // The link is declared after the server and so is destroyed first, before the server's
    // destructor joins the script.
    std::unique_ptr<comms::Link> link = test::open_endpoint(server.endpoint()).value();
    const Result<LinkValue> read = link->read("ns=1;i=5", FieldType::integer());
    EXPECT_EQ(failure(read), c.expected) << c.name;
    if (read) {
      EXPECT_EQ(*read, LinkValue::integer(42));
    }
  }
  // A continuation too short for its own security and sequence header is refused.
  ScriptedServer tiny([](Script& s) {
    s.handshake();
    const Request r = s.request();
    const Buffer whole = Script::answer_body(r, type_ids::kReadResponse, Script::int_result(42));
    // This first chunk is a valid one that holds the complete answer, so what gets refused is the
    // 10-byte chunk after it, shorter than the 16 bytes of header.
    s.send("MSG", 'C', whole);
    s.send("MSG", 'F', std::string(10, '\0'));
  });
  std::unique_ptr<comms::Link> link = test::open_endpoint(tiny.endpoint()).value();
  EXPECT_EQ(failure(link->read("ns=1;i=5", FieldType::integer())),
            "the server sent a continuation of 10 bytes, too short for its security and sequence "
            "header");
  // Chunks of a legal size that join into more than 16 MiB are refused.
  ScriptedServer huge([](Script& s) {
    s.handshake();
    const Request r = s.request();
    const Buffer whole = Script::answer_body(r, type_ids::kReadResponse, Script::int_result(42));
    // The padding brings the chunk to exactly kMaxChunkSize with its 8-byte header, so it passes
    // the check on a single chunk.
    s.send("MSG", 'C', whole + std::string(kMaxChunkSize - 8 - whole.size(), '\0'));
    // Only the 9 bytes after the header are joined on: kMaxChunkSize - 8 + 9 is one byte more than
    // kMaxChunkSize.
    s.send("MSG", 'F', whole.substr(0, 16) + std::string(9, '\0'));
  });
  link = test::open_endpoint(huge.endpoint()).value();
  EXPECT_EQ(failure(link->read("ns=1;i=5", FieldType::integer())),
            "the server's answer grows past 16 MiB, more than a link reads");
}

TEST(OpcuaScripted, WrongAnswersSilenceAndLateAnswers) {
  // The steps of this script pair up with the link calls below in the same order, so a call added
  // or moved there needs its step here.
  ScriptedServer server([](Script& s) {
    s.handshake();
    // A write answered with a Read response.
    Request r = s.request();
    // The link has to learn which type the server holds before it can encode a value, so the first
    // write of a point starts with a Read. The answer makes it an Int32.
    if (r.type != type_ids::kReadRequest) fail("the first write does not read the type first");
    s.answer(r, type_ids::kReadResponse, Script::int_result(1));
    r = s.request();
    if (r.type != type_ids::kWriteRequest) fail("no Write");
    s.answer(r, type_ids::kReadResponse, Script::int_result(1));
    // The second write of the point needs no read.
    r = s.request();
    // The type learned earlier is kept, although the Write that followed it failed.
    if (r.type != type_ids::kWriteRequest) fail("the second write read again");
    Buffer ok_write;
    put_u32(ok_write, 0);  // an empty Results array counts as success
    put_u32(ok_write, 0);
    s.answer(r, type_ids::kWriteResponse, ok_write);
    // A read left unanswered past the time-out, then answered late, right before the answer to
    // the next read.
    const Request late = s.request();
    // The link waits 250 ms and then sends its next read, which lies here until 400 ms. That read
    // is then about 150 ms old and still within its own time limit.
    std::this_thread::sleep_for(400ms);
    r = s.request();
    // This answer carries the id of the request already given up. The client has to pass over it,
    // or the next read would return 1 instead of 2.
    s.send("MSG", 'F', Script::answer_body(late, type_ids::kReadResponse, Script::int_result(1)));
    s.answer(r, type_ids::kReadResponse, Script::int_result(2));
    // A value without a status or a value.
    r = s.request();
    Buffer empty;
    put_u32(empty, 1);
    // With a mask of 0 neither a value nor a status follows, and the client reports that as status
    // 0x80000000.
    put_u8(empty, 0x00);
    put_u32(empty, 0);
    s.answer(r, type_ids::kReadResponse, empty);
    // No results at all.
    r = s.request();
    // Two zero lengths, for no results and no diagnostics, although one node was asked for.
    s.answer(r, type_ids::kReadResponse, std::string(8, '\0'));
    r = s.request();
    s.answer(r, type_ids::kCloseSessionResponse);
  });
  std::unique_ptr<comms::Link> link = test::open_endpoint(server.endpoint(), 250).value();
  EXPECT_EQ(failure(link->write("ns=1;i=5", LinkValue::integer(3))),
            "the server answered with i=634, not the expected i=676");
  EXPECT_TRUE(link->write("ns=1;i=5", LinkValue::integer(4)).ok());
  EXPECT_EQ(failure(link->read("ns=1;i=5", FieldType::integer())),
            "the OPC UA server did not answer within the link's timeout");
  EXPECT_EQ(link->read("ns=1;i=5", FieldType::integer()).value(), LinkValue::integer(2));
  EXPECT_EQ(failure(link->read("ns=1;i=5", FieldType::integer())),
            "the server would not give 'ns=1;i=5': status 0x80000000");
  EXPECT_EQ(failure(link->read("ns=1;i=5", FieldType::integer())),
            "the server answered a read of 'ns=1;i=5' with nothing");
  // The script's last step waits for CloseSession, which dropping the link sends. It must happen
  // before problem() joins the thread.
  link.reset();
  EXPECT_EQ(server.problem(), "");
}

TEST(OpcuaScripted, RenewsTheChannelBeforeItsTokenEnds) {
  ScriptedServer server([](Script& s) {
    s.hello();
    // A lifetime of 1000 ms makes the renewal due after 750 ms.
    s.open(1, 1000);
    s.session();
    Request r = s.request();
    if (r.token != 1) fail("first token");
    s.answer(r, type_ids::kReadResponse, Script::int_result(1));
    // 750 ms is three quarters of the lifetime: the next request comes after a renewal.
    if (s.open(2, 1000) != 1) fail("not a renewal");
    r = s.request();
    // Renewing changes the token but not the channel.
    if (r.token != 2 || r.channel != 5) fail("the renewed token is not used");
    s.answer(r, type_ids::kReadResponse, Script::int_result(2));
  });
  std::unique_ptr<comms::Link> link = test::open_endpoint(server.endpoint()).value();
  EXPECT_EQ(link->read("ns=1;i=5", FieldType::integer()).value(), LinkValue::integer(1));
  // 800 ms is past the renewal point at 750 ms and before the token's end at 1000 ms. The second
  // read therefore has to renew first, while the old token still holds.
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(link->read("ns=1;i=5", FieldType::integer()).value(), LinkValue::integer(2));
  link.reset();
  EXPECT_EQ(server.problem(), "");
}

// A Browse answer with the given variables of namespace 1 and a continuation point.
Buffer browse_answer(std::initializer_list<const char*> names, std::optional<std::string> point) {
  // The answer has one result: a good status, the continuation point, then the references. A null
  // point tells the client that nothing more is to come.
  Buffer body;
  put_u32(body, 1);
  put_u32(body, 0);
  put_string(body, point);
  put_u32(body, static_cast<std::uint32_t>(names.size()));
  for (const char* name : names) {
    encode_node_id(body, NodeId::numeric(0, 47));
    put_u8(body, 1);
    encode_node_id(body, NodeId::string(1, name));
    put_u16(body, 1);
    put_string(body, name);
    put_localized_text(body, name);
    put_u32(body, 2);
    encode_node_id(body, NodeId::numeric(0, 63));
  }
  put_u32(body, 0);
  return body;
}

TEST(OpcuaScripted, BrowseFollowsAndReleasesContinuationPoints) {
  ScriptedServer server([](Script& s) {
    s.handshake();
    Request r = s.request();
    s.answer(r, type_ids::kBrowseResponse, browse_answer({"a", "b"}, "cp1"));
    r = s.request();
    OpcuaReader next(r.rest);
    // The flag at the start of BrowseNext tells its two uses apart: false asks for the next
    // references, true only gives the point back.
    if (r.type != type_ids::kBrowseNextRequest || read_bool(next).value()) fail("no BrowseNext");
    if (read_string_array(next).value() != std::vector<std::optional<std::string>>{"cp1"}) {
      fail("another continuation point");
    }
    s.answer(r, type_ids::kBrowseNextResponse, browse_answer({"c"}, std::nullopt));
    // A caller that wants no more gives the point back.
    r = s.request();
    // This answers the second browse below, which wants two references. Two arrive together with a
    // point, so the client has enough while the server still holds its place.
    s.answer(r, type_ids::kBrowseResponse, browse_answer({"a", "b"}, "cp2"));
    r = s.request();
    OpcuaReader release(r.rest);
    if (r.type != type_ids::kBrowseNextRequest || !read_bool(release).value()) fail("no release");
    s.answer(r, type_ids::kBrowseNextResponse, browse_answer({}, std::nullopt));
    r = s.request();
    s.answer(r, type_ids::kCloseSessionResponse);
  });
  // The client is used directly here because the test needs browse() with a limit. It gets its
  // connection from the function passed in, which hands the descriptor over with release().
  std::unique_ptr<OpcuaClient> client =
      OpcuaClient::connect(
          server.endpoint(), 2000ms,
          [](const std::string& host_port, std::chrono::milliseconds limit) -> Result<Socket> {
            VELMOR_TRY_ASSIGN(comms::TcpSocket socket,
                              comms::connect_host_port(host_port, limit, "OPC UA server"));
            return Socket(socket.release());
          })
          .value();
  const auto names = [](const std::vector<BrowseReference>& refs) {
    std::string out;
    for (const BrowseReference& ref : refs) out += format_node_id(ref.node) + " ";
    return out;
  };
  // The references of both answers come back as one list in the order they were sent, with "c"
  // from the BrowseNext at the end.
  EXPECT_EQ(names(client->browse(NodeId::numeric(0, 85)).value()), "ns=1;s=a ns=1;s=b ns=1;s=c ");
  EXPECT_EQ(names(client->browse(NodeId::numeric(0, 85), 2).value()), "ns=1;s=a ns=1;s=b ");
  // Destroying the client sends the CloseSession that the script still waits for.
  client.reset();
  EXPECT_EQ(server.problem(), "");
}

}  // namespace
}  // namespace velmor::opcua
