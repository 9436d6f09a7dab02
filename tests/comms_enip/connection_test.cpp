// Our client against a responder written here from the EtherNet/IP and CIP documents: each test
// scripts what the controller sends back, byte by byte.
#include "comms_enip/connection.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "comms/eip_link.hpp"
#include "comms_enip/encapsulation.hpp"
#include "comms_enip/enip_support.hpp"
#include "comms_enip/wire.hpp"

namespace velmor::enip {
namespace {

using namespace std::chrono_literals;

using test_support::bytes;

// A controller on a loopback port that accepts one connection and runs `script` on it.
class Responder {
 public:
  // The listener is open before the thread starts, so a client may connect right after
  // construction. The accepted socket lives until `script` returns and is closed then, which is
  // how a script hangs up.
  explicit Responder(std::function<void(int)> script)
      : listener_(net::listen(test_support::loopback(0), 1).value()), port_(listener_.port()) {
    thread_ = std::thread([this, script = std::move(script)] {
      std::optional<net::Listener::Accepted> accepted = listener_.accept_within(10s).value();
      if (accepted) script(accepted->socket.fd());
    });
  }
  // Waits for the script to end. The tests declare the connection after the responder, so it is
  // destroyed first; in the other order a script waiting for the client's goodbye would hold up
  // this join.
  ~Responder() { thread_.join(); }

  std::string address() const { return endpoint().text(); }
  comms::TcpEndpoint endpoint() const { return {"127.0.0.1", port_}; }

 private:
  // Must stay ahead of `port_`, which is initialised from it.
  net::Listener listener_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// A read that fails gives command 0xFFFF, so a script's comparison fails plainly, and a script can
// also expect it as the sign that the connection ended.
EncapPacket next(int fd) {
  PacketRead read = read_encap_packet(fd);
  return read.packet.value_or(EncapPacket{0xFFFF, 0, 0, {}, {}});
}

void answer(int fd, std::uint16_t command, std::uint32_t session, std::string_view data,
            std::uint32_t status = 0) {
  std::string packet = encap_packet(command, session, kVelmorContext, data);
  // `encap_packet` is given no status, so it is written over the finished header, least
  // significant byte first, at bytes 8 to 11: after command (2), length (2) and session (4).
  // Status 0x65 becomes 65 00 00 00.
  for (int i = 0; i < 4; ++i) packet[8 + i] = static_cast<char>((status >> (8 * i)) & 0xFF);
  (void)write_all(fd, packet);
}

// The 51-byte identity item of a controller called `name`, as ListIdentity carries it.
std::string identity(std::string_view name) {
  // One item of type 0x0C, then its length. The body has 32 zero bytes, the name's length, the
  // name and a state byte, so for the 11 characters of 1756-L83E/B it is 45 bytes long, and 51
  // with the 6 before it. The name's length is always at offset 38.
  std::string data = bytes({1, 0, 0x0C, 0});
  std::string body(32, '\0');
  body.push_back(static_cast<char>(name.size()));
  body.append(name);
  body.push_back(3);
  put_le16(data, static_cast<std::uint16_t>(body.size()));
  return data + body;
}

constexpr std::uint32_t kSession = 0x00C0FFEE;

// ListIdentity and RegisterSession answered as a controller does.
void open_session(int fd, std::string_view identity_data = identity("1756-L83E/B")) {
  // The client asks for the identity before it has a session, hence session 0 in the answer.
  EXPECT_EQ(next(fd).command, kListIdentity);
  answer(fd, kListIdentity, 0, identity_data);
  const EncapPacket registering = next(fd);
  EXPECT_EQ(registering.command, kRegisterSession);
  // Protocol version 1 and no options; the answer repeats them and gives the session in its
  // header.
  EXPECT_EQ(registering.data, bytes({1, 0, 0, 0}));
  answer(fd, kRegisterSession, kSession, registering.data);
}

// The CIP message of a SendRRData request.
std::string cip_of(const EncapPacket& packet) {
  // Scripts use this after `open_session`, since the request must carry the session number handed
  // out there. An answer without the unconnected item gives an empty text.
  EXPECT_EQ(packet.command, kSendRRData);
  EXPECT_EQ(packet.session, kSession);
  return cpf_unconnected_data(packet.data).value_or("");
}

void reply_cip(int fd, std::string_view cip) {
  answer(fd, kSendRRData, kSession, cpf_wrap_unconnected(cip));
}

// Without a slot the message goes to the device itself; with one it is wrapped for routing, as the
// test for slot three shows.
Result<EipConnection> open(const Responder& responder, std::optional<std::uint8_t> slot = {},
                           std::chrono::milliseconds timeout = 2000ms) {
  return comms::open_eip_connection(responder.endpoint(), slot, timeout);
}

TEST(EipOpen, ProductNameFromListIdentity) {
  // The length byte says 40, while the 6 letters and the state byte, 7 bytes, are what follows it.
  std::string overrun = identity("Velmor");
  overrun[38] = 40;  // a name length past the data
  struct Case {
    std::string data;
    std::string name;
  };
  // An unreadable name does not stop the connection from opening. The 38 zeros end just before the
  // name's length, which gives an empty name, as does the overrun. The lone 0xC3 starts a two-byte
  // UTF-8 character that never ends and becomes U+FFFD, bytes EF BF BD.
  const Case cases[] = {{identity("1756-L83E/B"), "1756-L83E/B"},
                        {std::string(38, '\0'), ""},
                        {overrun, ""},
                        {identity(bytes({'A', 0xC3})), "A\xEF\xBF\xBD"}};
  for (const Case& c : cases) {
    // Set on the responder's thread and read after the inner block. That block first destroys the
    // connection, which sends UnRegisterSession, and then joins the thread, so the value is final
    // when it is checked.
    std::uint32_t unregistered = 0;
    {
      Responder responder([&](int fd) {
        open_session(fd, c.data);
        const EncapPacket bye = next(fd);
        EXPECT_EQ(bye.command, kUnRegisterSession);
        unregistered = bye.session;
      });
      Result<EipConnection> connection = open(responder);
      ASSERT_TRUE(connection) << connection.error().text();
      EXPECT_EQ(connection->product_name(), c.name);
      EXPECT_EQ(connection->session(), kSession);
    }
    EXPECT_EQ(unregistered, kSession);
  }
}

TEST(EipOpen, RegisterSessionRefused) {
  struct Case {
    std::uint16_t command;
    std::uint32_t status;
    std::string shown;
  };
  // Two ways to be refused: the right command with an error status, and an answer to some other
  // command although its status is 0.
  const Case cases[] = {{kRegisterSession, 0x69, "0x69"}, {kListIdentity, 0, "0x0"}};
  for (const Case& c : cases) {
    // Starts at 1 so that the 0 expected below can come only from the script.
    std::uint32_t unregistered = 1;
    std::string address;
    {
      Responder responder([&](int fd) {
        EXPECT_EQ(next(fd).command, kListIdentity);
        answer(fd, kListIdentity, 0, identity("x"));
        EXPECT_EQ(next(fd).command, kRegisterSession);
        answer(fd, c.command, kSession, bytes({1, 0, 0, 0}), c.status);
        const EncapPacket bye = next(fd);
        EXPECT_EQ(bye.command, kUnRegisterSession);
        unregistered = bye.session;
      });
      address = responder.address();
      Result<EipConnection> connection = open(responder);
      ASSERT_FALSE(connection);
      EXPECT_EQ(
          connection.error().text(),
          "the device at " + address + " would not register a session (status " + c.shown + ")");
    }
    // The refusing answer did name a session, but the client does not adopt it: its goodbye
    // carries 0.
    EXPECT_EQ(unregistered, 0U);
  }
}

TEST(EipSendCip, RepliesReadAndRefused) {
  // Six bytes of interface handle and timeout, then a count of three items. The client has to find
  // the unconnected data by its type 0xB2, because here it is third and not second.
  const std::string cpf_b2_after_others = [] {
    std::string cpf = bytes({0, 0, 0, 0, 0, 0, 3, 0});
    cpf += bytes({0x00, 0x01, 2, 0, 9, 9});                    // another item first
    cpf += bytes({0x00, 0x00, 0, 0});                          // null address
    cpf += bytes({0xB2, 0x00, 6, 0, 0xCC, 0, 0, 0, 0xC1, 0});  // then the unconnected data
    return cpf;
  }();
  // The answers are given in the order of the sends below, so a call added or moved there needs
  // the same change here. The last `next` takes what the client sends on leaving.
  Responder responder([&](int fd) {
    open_session(fd);
    (void)next(fd);
    answer(fd, kSendRRData, kSession, cpf_wrap_unconnected(bytes({0xCC, 0, 0, 0})), 0x65);
    (void)next(fd);
    answer(fd, kSendRRData, kSession, cpf_b2_after_others);
    (void)next(fd);
    // A valid list with one null address item and no unconnected data.
    answer(fd, kSendRRData, kSession, bytes({0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    (void)next(fd);
    // Status 0xFF with two extended words, 0x2105 and 0x1234. The first is the one reported, and
    // the data starts after both, at byte 4 + 2 * 2 = 8, which is 0xAA.
    reply_cip(fd, bytes({0xCC, 0, 0xFF, 2, 0x05, 0x21, 0x34, 0x12, 0xAA}));
    (void)next(fd);
    // Two bytes, where a CIP reply needs at least four: service, reserved, status and the size of
    // the extended status.
    reply_cip(fd, bytes({0xCC, 0}));
    (void)next(fd);
    reply_cip(fd, bytes({0xCC, 0, 0xFF, 0}));
    (void)next(fd);
  });
  Result<EipConnection> connection = open(responder);
  ASSERT_TRUE(connection) << connection.error().text();
  const std::string message = bytes({0x4C, 0});

  EXPECT_EQ(connection->send_cip(message).error().text(),
            "the device refused the message (encapsulation status 0x65)");
  Result<CipReply> after_others = connection->send_cip(message);
  ASSERT_TRUE(after_others) << after_others.error().text();
  EXPECT_EQ(after_others->data, bytes({0xC1, 0}));
  EXPECT_EQ(connection->send_cip(message).error().text(), "the answer is not a CIP common packet");

  Result<CipReply> two_words = connection->send_cip(message);
  ASSERT_TRUE(two_words);
  EXPECT_TRUE(two_words->has_extended);
  EXPECT_EQ(two_words->extended_status, 0x2105);
  EXPECT_EQ(two_words->data, bytes({0xAA}));
  EXPECT_EQ(cip_status_text(0xFF, true, 0x2105),
            "the tag has fewer elements than asked for (status 0xFF, extended 0x2105)");

  EXPECT_EQ(connection->send_cip(message).error().text(),
            "the controller's reply is too short to be CIP");
  // `send_cip` hands a refusal by the controller back as a reply with its status, as the two-word
  // case shows, while `request` turns the same status into an error.
  EXPECT_EQ(connection->request(message).error().text(), "it refused (status 0xFF)");
  // These answers were bad in content but arrived as whole packets, so the stream is still in step
  // and the connection stays usable.
  EXPECT_FALSE(connection->is_closed());
}

TEST(EipSendCip, StatusTexts) {
  struct Case {
    std::uint8_t general;
    bool has_extended;
    std::uint16_t extended;
    const char* text;
  };
  // An extended code is shown when there is one. 0x2107 has a text of its own, while 0x0001 falls
  // back to the general refusal.
  const Case cases[] = {
      {0x04, false, 0, "it has no such tag (status 0x04)"},
      {0x05, false, 0, "it has no such tag (status 0x05)"},
      {0x06, false, 0, "only part of it fitted (status 0x06)"},
      {0xFF, true, 0x2107, "the type does not match the tag's (status 0xFF, extended 0x2107)"},
      {0xFF, true, 0x0001, "it refused (status 0xFF, extended 0x0001)"},
      {0x26, false, 0, "the path is the wrong length (status 0x26)"},
      {0x02, false, 0, "it refused (status 0x02)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cip_status_text(c.general, c.has_extended, c.extended), c.text);
  }
}

TEST(EipSendCip, RoutedToSlotThree) {
  std::vector<std::string> seen;
  Responder responder([&](int fd) {
    open_session(fd);
    for (int i = 0; i < 2; ++i) {
      seen.push_back(cip_of(next(fd)));
      reply_cip(fd, bytes({0xCC, 0, 0, 0}));
    }
  });
  Result<EipConnection> connection = open(responder, 3);
  ASSERT_TRUE(connection) << connection.error().text();
  const std::string odd = bytes({0x4C, 1, 0x91, 0, 0x01});  // five bytes
  const std::string even = bytes({0x4C, 1, 0x91, 0});
  ASSERT_TRUE(connection->send_cip(odd));
  ASSERT_TRUE(connection->send_cip(even));
  // The script stores a request before it replies, so after two finished sends both are here.
  ASSERT_EQ(seen.size(), 2U);
  // Unconnected Send (0x52) to the Connection Manager, class 6 instance 1, followed by the two
  // timing bytes.
  const std::string head = bytes({0x52, 0x02, 0x20, 0x06, 0x24, 0x01, 0x0A, 0x0E});
  // The length counts the five bytes of the message without the zero that pads it to an even size.
  // The route ends the request: one word, a reserved byte, port 1, slot 3.
  EXPECT_EQ(seen[0], head + bytes({5, 0}) + odd + bytes({0}) + bytes({1, 0, 1, 3}));
  EXPECT_EQ(seen[1], head + bytes({4, 0}) + even + bytes({1, 0, 1, 3}));
}

TEST(EipSendCip, TimeOutClosesTheConnection) {
  // With a time-out of 100 ms the first read gives up before the reply goes out at 300 ms. Replies
  // are not awaited after that, so a connection left open could hand the old one to the next
  // request.
  Responder responder([&](int fd) {
    open_session(fd);
    (void)next(fd);
    std::this_thread::sleep_for(300ms);
    reply_cip(fd, bytes({0xCC, 0, 0, 0, 0xC4, 0, 1, 0, 0, 0}));  // late
    EXPECT_EQ(next(fd).command, 0xFFFF);  // nothing more comes, not even UnRegisterSession
  });
  Result<EipConnection> connection = open(responder, std::nullopt, 100ms);
  ASSERT_TRUE(connection) << connection.error().text();
  Result<LogixValue> first = connection->read_tag("A");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().text(), "the controller did not answer within the link's timeout");
  EXPECT_TRUE(connection->is_closed());
  // The second read starts about 450 ms after the first request, when the late reply has already
  // been sent. Without this pause the test could pass without ever meeting it.
  std::this_thread::sleep_for(350ms);
  Result<LogixValue> second = connection->read_tag("B");
  ASSERT_FALSE(second) << "the late reply to the first request was taken as the second's";
  EXPECT_EQ(second.error().text(),
            "the connection failed: it was closed after an earlier failure (the controller did "
            "not answer within the link's timeout); open the link again");
}

TEST(EipSendCip, ReplyBrokenOffMidPacket) {
  // The packet announces 10 bytes of data, but 30 bytes in total are 24 of header and 6 of data.
  // The script then returns, which closes the socket in the middle of the packet.
  Responder responder([&](int fd) {
    open_session(fd);
    (void)next(fd);
    (void)write_all(
        fd, encap_packet(kSendRRData, kSession, kVelmorContext, "0123456789").substr(0, 30));
  });
  Result<EipConnection> connection = open(responder);
  ASSERT_TRUE(connection) << connection.error().text();
  EXPECT_EQ(connection->read_tag("A").error().text(),
            "the connection failed: the other end closed the connection");
  EXPECT_TRUE(connection->is_closed());
  EXPECT_TRUE(connection->read_tag("A").error().text().starts_with("the connection failed: "));
}

// One entry of a tag listing: a 4-byte instance id, a 2-byte name length, the name and a 2-byte
// type, so Alpha takes 13 bytes.
std::string entry(std::uint32_t id, std::string_view name, std::uint16_t type) {
  std::string out;
  put_le32(out, id);
  put_le16(out, static_cast<std::uint16_t>(name.size()));
  out.append(name);
  put_le16(out, type);
  return out;
}

TEST(EipListTags, ContinuesAfterPartialReplies) {
  std::vector<std::uint16_t> starts;
  Responder responder([&](int fd) {
    open_session(fd);
    // Checks the fixed parts of a listing request: service 0x55 on class 0x6B, and two attributes
    // asked for, numbers 1 and 2. The start instance lies between them, at bytes 6 and 7, and is
    // recorded.
    const auto request = [&] {
      const std::string cip = cip_of(next(fd));
      EXPECT_EQ(cip.substr(0, 6), bytes({0x55, 3, 0x20, 0x6B, 0x25, 0x00}));
      EXPECT_EQ(cip.substr(8), bytes({2, 0, 1, 0, 2, 0}));
      starts.push_back(le16(cip, 6));
    };
    request();
    // Status 0x06 says there is more. The highest id here is 7, so the next request has to start
    // at 8.
    reply_cip(fd, bytes({0xD5, 0, 0x06, 0}) + entry(1, "Alpha", 0x00C4) + entry(7, "Beta", 0x8FCE));
    request();
    reply_cip(fd, bytes({0xD5, 0, 0x06, 0}));  // nothing: the next request starts one further on
    request();
    reply_cip(fd, bytes({0xD5, 0, 0x06, 0}) + entry(2, "Gamma", 0x00C1));  // below the start: done
  });
  Result<EipConnection> connection = open(responder);
  ASSERT_TRUE(connection) << connection.error().text();
  Result<std::vector<SymbolEntry>> tags = connection->list_tags();
  ASSERT_TRUE(tags) << tags.error().text();
  // From 0 the ids reach 7, so the listing goes on at 8; the empty reply moves it to 9. Gamma's id
  // 2 lies below 9, which ends the listing even though the status still says more, so a device
  // that repeats itself cannot keep it going forever. Gamma is kept in the result.
  EXPECT_EQ(starts, (std::vector<std::uint16_t>{0, 8, 9}));
  EXPECT_EQ(*tags, (std::vector<SymbolEntry>{
                       {1, "Alpha", 0x00C4}, {7, "Beta", 0x8FCE}, {2, "Gamma", 0x00C1}}));
}

TEST(EipListTags, RefusalAndTruncatedEntry) {
  Responder responder([&](int fd) {
    open_session(fd);
    (void)next(fd);
    reply_cip(fd, bytes({0xD5, 0, 0x08, 0}));
    (void)next(fd);
    // The full entry has 12 bytes. Nine leave the id, the name length 4 and three letters, so the
    // name cannot be read whole: the entry keeps its id, with an empty name and type 0, and the
    // listing still succeeds.
    std::string cut = entry(3, "Long", 0x00C4);
    reply_cip(fd, bytes({0xD5, 0, 0, 0}) + cut.substr(0, 9));
  });
  Result<EipConnection> connection = open(responder);
  ASSERT_TRUE(connection) << connection.error().text();
  EXPECT_EQ(connection->list_tags().error().text(),
            "listing tags: it does not support that service (status 0x08)");
  Result<std::vector<SymbolEntry>> tags = connection->list_tags();
  ASSERT_TRUE(tags);
  EXPECT_EQ(*tags, (std::vector<SymbolEntry>{{3, "", 0}}));
}

TEST(EipReadTag, RepliesOfTheController) {
  std::vector<std::string> requests;
  Responder responder([&](int fd) {
    open_session(fd);
    const auto serve = [&](const std::string& reply) {
      requests.push_back(cip_of(next(fd)));
      reply_cip(fd, reply);
    };
    // A structure (0x02A0) with handle 0x0FCE, the string type: a length of 100, then 82
    // characters and 2 bytes of padding. The length is more than the string can hold, so 82
    // characters are taken.
    std::string string_reply = bytes({0xCC, 0, 0, 0, 0xA0, 0x02, 0xCE, 0x0F, 100, 0, 0, 0});
    string_reply.append(84, 'z');
    serve(string_reply);
    // Thirty-six bytes are nine DINTs where ten are asked for, which the client reports instead of
    // returning a short list.
    std::string ten = bytes({0xCC, 0, 0, 0, 0xC4, 0});
    ten.append(36, '\0');
    serve(ten);
    serve(bytes({0xCD, 0, 0, 0}));
    serve(bytes({0xCD, 0, 0, 0}));
  });
  Result<EipConnection> connection = open(responder);
  ASSERT_TRUE(connection) << connection.error().text();
  EXPECT_EQ(connection->read_tag("Text")->text, std::string(82, 'z'));
  EXPECT_EQ(connection->read_elements("Results[50]", 10).error().text(),
            "the controller sent 36 bytes for 10 elements of DINT");
  ASSERT_TRUE(connection->write_tag("Count", LogixValue::of_integer(LogixKind::Dint, 7)));
  ASSERT_TRUE(connection->write_tag("Flag", LogixValue::boolean(true)));
  // The script has four replies and the count below is four, so an empty list has to succeed
  // without a request.
  EXPECT_TRUE(connection->write_elements("Results[0]", {}));  // nothing sent

  ASSERT_EQ(requests.size(), 4U);
  // Service 0x4C, a path of 3 words holding the symbol segment 0x91 with its length and name, then
  // one element.
  EXPECT_EQ(requests[0], bytes({0x4C, 3, 0x91, 4, 'T', 'e', 'x', 't', 1, 0}));
  // The index in brackets becomes an element segment, 0x28 and 50, followed by the count of 10.
  EXPECT_EQ(requests[1].substr(requests[1].size() - 4), bytes({0x28, 50, 10, 0}));
  // Count has five letters, so its segment is padded to 8 bytes and the type begins at byte 10. It
  // is DINT (0xC4), one element, value 7.
  EXPECT_EQ(requests[2].substr(10), bytes({0xC4, 0, 1, 0, 7, 0, 0, 0}));
  // Flag has an even length and needs no padding, so the type begins at byte 8. A true BOOL is
  // sent as 0xFF.
  EXPECT_EQ(requests[3].substr(8), bytes({0xC1, 0, 1, 0, 0xFF}));
}

}  // namespace
}  // namespace velmor::enip

namespace velmor::enip {
namespace {

TEST(EipLinkPieces, ListOf120IntsInRequestsOf50And50And20) {
  std::vector<std::string> requests;
  Responder responder([&](int fd) {
    open_session(fd);
    for (int i = 0; i < 3; ++i) {
      const std::string cip = cip_of(next(fd));
      requests.push_back(cip);
      // The element count is the last two bytes of a read request, so each reply fits the piece
      // asked for: 50 elements give 200 zero bytes.
      const std::uint16_t count = le16(cip, cip.size() - 2);
      std::string reply = bytes({0xCC, 0, 0, 0, 0xC4, 0});
      reply.append(std::size_t{count} * 4, '\0');
      reply_cip(fd, reply);
    }
  });
  Result<EipConnection> connection = open(responder);
  ASSERT_TRUE(connection) << connection.error().text();
  // The link takes the connection over and, declared after the responder, is destroyed before it.
  comms::EipLink link(std::move(*connection));
  Result<comms::LinkValue> read =
      link.read("Ints", comms::FieldType::list_of(comms::FieldType::integer(), 120).value());
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->as_list().size(), 120U);
  ASSERT_EQ(requests.size(), 3U);
  const std::string ints = bytes({0x4C, 4, 0x91, 4, 'I', 'n', 't', 's'});
  // The first piece names element 0 explicitly; the next ones start where the piece before ended,
  // at 50 and 100, and the last asks for the 20 that remain of 120.
  EXPECT_EQ(requests[0], ints + bytes({0x28, 0, 50, 0}));
  EXPECT_EQ(requests[1], ints + bytes({0x28, 50, 50, 0}));
  EXPECT_EQ(requests[2], ints + bytes({0x28, 100, 20, 0}));
}

}  // namespace
}  // namespace velmor::enip
