// The ADS client against a peer the test scripts frame by frame.
#include <gtest/gtest.h>

#include <vector>

#include "comms/ads_link.hpp"
#include "comms_ads/client.hpp"
#include "responder.hpp"

namespace velmor::ads {
namespace {

using test::PeerConnection;
using test::Request;
using test::ScriptedPeer;

// Packs values as 32-bit words, low byte first, the layout of both request fields and result
// codes, so u32_bytes({0x710}) is a complete answer that carries just an error.
Bytes u32_bytes(std::initializer_list<std::uint32_t> values) {
  Bytes out;
  for (std::uint32_t v : values) put_u32(out, v);
  return out;
}

AdsClient connect(const AdsSettings& settings) {
  Result<AdsClient> client = comms::connect_ads_client(settings);
  EXPECT_TRUE(client.ok()) << (client.ok() ? "" : client.error().text());
  return std::move(client).value();
}

// Answers every ReadState with Run and records the invoke ids it saw.
TEST(AdsClient, InvokeIdsCountFromOneAndWrap) {
  // The peer's script writes to these through references, so they are declared outside the block
  // and compared after the client and the peer are gone.
  std::vector<std::uint32_t> seen;
  std::vector<std::uint16_t> flags;
  {
    ScriptedPeer peer([&](PeerConnection& c) {
      while (std::optional<Request> r = c.next()) {
        seen.push_back(r->header.invoke_id);
        flags.push_back(r->header.state_flags);
        // The four bytes are two 16-bit values, low byte first: the ADS state 5, which is Run, and
        // a device state of 0.
        c.answer(*r, PeerConnection::ok_data({5, 0, 0, 0}));
      }
    });
    AdsClient client = connect(peer.settings());
    EXPECT_EQ(client.read_state().value().raw, 5);
    EXPECT_EQ(client.read_state().value().name(), "Run");
    // The counter holds the last id used and is raised before each request, so the next two
    // requests carry 0xFFFFFFFF and then 0. Zero is not skipped after the wrap.
    client.set_invoke_counter(0xFFFFFFFE);
    EXPECT_TRUE(client.read_state().ok());
    EXPECT_TRUE(client.read_state().ok());
  }
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2, 0xFFFFFFFF, 0}));
  EXPECT_EQ(flags, (std::vector<std::uint16_t>(4, kFlagsRequest)));
}

// How the client reads what comes back for one request: frames it skips, codes, lengths.
TEST(AdsClient, AnswerFrames) {
  struct Case {
    const char* what;
    std::function<void(PeerConnection&, const Request&)> reply;
    std::string expected;  // the error text, or "ok:" and the read bytes' count
  };
  // The client looks at no more than 64 frames per request. The first row sends 62 with a wrong id
  // and one notification, so the answer is the 64th and is still taken. The second sends 32 of
  // each kind, which uses up the limit before the real answer arrives.
  const std::vector<Case> cases = {
      {"63 foreign frames, then the answer",
       [](PeerConnection& c, const Request& r) {
         for (int i = 0; i < 62; ++i)
           c.answer(r, PeerConnection::ok_data(), 0, r.header.invoke_id + 1);
         c.answer(r, PeerConnection::ok_data(), 0, std::nullopt, kCommandNotification);
         c.answer(r, PeerConnection::read_data({1, 2, 3}));
       },
       "ok:3"},
      {"64 foreign or notification frames",
       [](PeerConnection& c, const Request& r) {
         // The id 77 is foreign because each row opens a new connection, whose first request has
         // id 1.
         for (int i = 0; i < 32; ++i) c.answer(r, PeerConnection::ok_data(), 0, 77);
         for (int i = 0; i < 32; ++i) {
           c.answer(r, PeerConnection::ok_data(), 0, std::nullopt, kCommandNotification);
         }
         c.answer(r, PeerConnection::read_data({1}));
       },
       "no ADS response arrived for invoke id 1"},
      {"a header error over a zero result",
       [](PeerConnection& c, const Request& r) {
         // The payload alone would read as a success with one byte; the error code in the AMS
         // header must win over it.
         c.answer(r, PeerConnection::read_data({1}), 0x7);
       },
       "ADS error 0x7: the PLC has no route to this computer, or the route names another AMS Net "
       "ID: add one in TwinCAT under System > Routes"},
      {"a result code",
       [](PeerConnection& c, const Request& r) { c.answer(r, u32_bytes({0x1796})); },
       "ADS error 0x1796"},
      {"a 32-byte answer", [](PeerConnection& c, const Request& r) { c.answer(r, {}); },
       "an ADS response carries a result code; this one was 0 bytes"},
      {"a Read answer without its length",
       [](PeerConnection& c, const Request& r) { c.answer(r, PeerConnection::ok_data({9})); },
       "a Read response carries a length; this one was 1 bytes"},
      {"a header data length past the frame",
       [](PeerConnection& c, const Request& r) {
         // Source and target are swapped to address the answer back to the client. The frame is
         // built by hand because its length field is falsified before sending.
         Bytes frame = build_ams_frame(
             AmsHeader{r.header.source, r.header.source_port, r.header.target, r.header.target_port,
                       kCommandRead, kFlagsResponse, 0, 0, r.header.invoke_id},
             PeerConnection::read_data({1, 2}));
         frame[6 + 20] = 200;  // data length 200, the frame holds 10
         c.send(frame);
       },
       "ok:2"},
      {"a Read length past the data",
       [](PeerConnection& c, const Request& r) {
         // Result 0, a claimed length of 50 and then four bytes of data: the client returns the
         // four that arrived instead of failing.
         c.answer(r, u32_bytes({0, 50, 0x04030201}));
       },
       "ok:4"},
      {"an unknown command",
       [](PeerConnection& c, const Request& r) {
         // A command the client does not know ends the request with an error, unlike a
         // notification, which is skipped.
         c.answer(r, PeerConnection::ok_data(), 0, std::nullopt, 12);
       },
       "the PLC sent ADS command 12, which this client does not know"},
      {"a frame shorter than a header",
       [](PeerConnection& c, const Request&) {
         // Just the 6-byte prefix is sent, with a length of 20. The client must refuse on the
         // length alone, because no body follows and waiting for one would end in a time-out.
         c.send({0, 0, 20, 0, 0, 0});
       },
       "an AMS frame is at least 32 bytes; this one claimed 20"},
      {"a frame above 64 MiB",
       [](PeerConnection& c, const Request&) {
         // The length bytes 1, 0, 0, 4 are 4 * 2^24 + 1 = 67108865, one more than 64 MiB, so this
         // is the smallest length that is refused.
         c.send({0, 0, 1, 0, 0, 4});
       },
       "the PLC announced an AMS frame of 67108865 bytes, more than the 64 MiB this client takes"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.what);
    ScriptedPeer peer([&](PeerConnection& c) {
      if (std::optional<Request> r = c.next()) test_case.reply(c, *r);
      // Keeps taking requests so that the script does not end while the client is still working
      // through the reply.
      while (c.next()) {
      }
    });
    AdsClient client = connect(peer.settings());
    Result<Bytes> read = client.read(0x4020, 0, 4);
    const std::string got = read.ok() ? "ok:" + std::to_string(read->size()) : read.error().text();
    EXPECT_EQ(got, test_case.expected);
    client.close();
  }
}

// The same time-out gets two explanations. Before any answer on a connection the client suspects a
// missing route; after one answer the route is known to work, so it says the PLC stopped
// answering.
TEST(AdsClient, SilenceIsExplainedByWhetherTheConnectionAnsweredBefore) {
  {
    ScriptedPeer peer([](PeerConnection& c) {
      while (c.next()) {
      }
    });
    // A time-out of 100 ms keeps the test quick, since the client has to wait it out in full.
    AdsClient client = connect(peer.settings(40000, std::chrono::milliseconds(100)));
    const Error error = client.read_state().error();
    EXPECT_EQ(error.message(),
              "the PLC accepted the connection and then closed it or did not answer. That is what "
              "a TwinCAT PLC does with a computer it has no ADS route to: add a route to this "
              "computer, AMS Net ID 10.1.2.3.1.1, in TwinCAT under System > Routes, and check "
              "that the link's AMS Net ID is the PLC's");
    // The advice is the message, while the root keeps the plain cause underneath it.
    EXPECT_EQ(error.root(), "nothing arrived within the time-out");
  }
  {
    ScriptedPeer peer([](PeerConnection& c) {
      // Answers one request and swallows the rest, so the second ReadState times out on a
      // connection that has already worked.
      if (std::optional<Request> r = c.next()) c.answer(*r, PeerConnection::ok_data({5, 0, 0, 0}));
      while (c.next()) {
      }
    });
    AdsClient client = connect(peer.settings(40000, std::chrono::milliseconds(100)));
    ASSERT_TRUE(client.read_state().ok());
    EXPECT_EQ(client.read_state().error().message(),
              "the PLC stopped answering: check that it is still on the network and in Run");
    // A failed request leaves the connection as it was: the next one takes the next id.
    EXPECT_EQ(client.last_invoke_id(), 2u);
  }
}

TEST(AdsClient, RouterAssignsTheSourceAndTakesThePortBack) {
  std::vector<Request> frames;
  {
    ScriptedPeer peer([&](PeerConnection& c) {
      while (std::optional<Request> r = c.next()) {
        frames.push_back(*r);
        // The first field of a frame tells router traffic from ADS traffic: it is 0 for a frame
        // with an AMS header and a router command otherwise.
        if (r->first == kRouterPortRequest) {
          // Command 0x1000 and a length of 8, then the six bytes of the Net ID 10.0.0.9.1.1 and
          // the port 0x8084, which is 32900, low byte first.
          c.send({0x00, 0x10, 8, 0, 0, 0, 10, 0, 0, 9, 1, 1, 0x84, 0x80});
        } else if (r->first == 0) {
          c.answer(*r, PeerConnection::ok_data({5, 0, 0, 0}));
        }
      }
    });
    // A source port of 0 makes the client ask the router for its address while connecting, before
    // any ADS request goes out.
    AdsClient client = connect(peer.settings(0));
    EXPECT_EQ(net_id_text(client.settings().source), "10.0.0.9.1.1");
    EXPECT_EQ(client.settings().source_port, 32900);
    ASSERT_TRUE(client.read_state().ok());
  }
  // The three frames are the port request, the ReadState and the port release sent when the client
  // is destroyed at the end of the block.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].body, (Bytes{0, 0}));
  EXPECT_EQ(frames[1].header.source, (NetId{10, 0, 0, 9, 1, 1}));
  EXPECT_EQ(frames[1].header.source_port, 32900);
  EXPECT_EQ(frames[2].first, kRouterPortRelease);
  // The release hands back the same two port bytes that the router assigned.
  EXPECT_EQ(frames[2].body, (Bytes{0x84, 0x80}));

  // The assigned Net ID is the one the route hint names.
  ScriptedPeer silent([](PeerConnection& c) {
    c.next();
    c.send({0x00, 0x10, 8, 0, 0, 0, 10, 0, 0, 9, 1, 1, 0x84, 0x80});
    while (c.next()) {
    }
  });
  // The peer answers the router request and nothing after it. That answer does not count as one
  // from the PLC, so the time-out still gives the route hint.
  AdsClient routed = connect(silent.settings(0, std::chrono::milliseconds(100)));
  EXPECT_NE(routed.read_state().error().message().find("AMS Net ID 10.0.0.9.1.1, in TwinCAT"),
            std::string::npos);
  routed.close();

  // A router that answers something else.
  ScriptedPeer odd([](PeerConnection& c) {
    c.next();
    // Command 0x1002 with 2 bytes, where an assignment has 8. Connecting must fail here instead of
    // going on without a source address.
    c.send({0x02, 0x10, 2, 0, 0, 0, 1, 2});
    while (c.next()) {
    }
  });
  Result<AdsClient> refused = comms::connect_ads_client(odd.settings(0));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "the AMS router answered command 0x1002 with 2 bytes; expected an assigned NetId and "
            "port");
}

// A PLC that serves one symbol table and one handle; what the client sent is kept.
TEST(AdsClient, HandlesAreResolvedOnceAndReleasedOnClose) {
  std::vector<Request> frames;
  {
    ScriptedPeer peer([&](PeerConnection& c) {
      while (std::optional<Request> r = c.next()) {
        frames.push_back(*r);
        // ReadWrite turns a name into a handle, Read fetches a value by that handle, and the Write
        // that releases it needs just a zero result code.
        if (r->header.command == kCommandReadWrite) {
          c.answer(*r, PeerConnection::read_data(u32_bytes({0x1234})));
        } else if (r->header.command == kCommandRead) {
          c.answer(*r, PeerConnection::read_data({7, 0, 0, 0}));
        } else {
          c.answer(*r, PeerConnection::ok_data());
        }
      }
    });
    AdsClient client = connect(peer.settings());
    EXPECT_EQ(client.read_symbol("MAIN.nCount", 4).value(), (Bytes{7, 0, 0, 0}));
    EXPECT_EQ(client.read_symbol("MAIN.nCount", 4).value(), (Bytes{7, 0, 0, 0}));
  }
  // Four frames for two reads: one resolve, two reads by handle and one release. The second
  // read_symbol reuses the handle the client kept, and destroying the client sends the release.
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].header.command, kCommandReadWrite);
  // Index group, index offset 0, 4 bytes to read for the handle and 11 to write, the length of
  // "MAIN.nCount". The name follows without a terminating zero.
  Bytes resolve = u32_bytes({kGroupHandleByName, 0, 4, 11});
  for (char c : std::string("MAIN.nCount")) resolve.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(frames[0].data, resolve);
  EXPECT_EQ(frames[1].data, u32_bytes({kGroupValueByHandle, 0x1234, 4}));
  EXPECT_EQ(frames[2].data, u32_bytes({kGroupValueByHandle, 0x1234, 4}));
  EXPECT_EQ(frames[3].header.command, kCommandWrite);
  // Releasing is a write of 4 bytes whose data is the handle itself.
  EXPECT_EQ(frames[3].data, u32_bytes({kGroupReleaseHandle, 0, 4, 0x1234}));
}

// Both failures happen on one connection: a result code from the PLC, then a success whose 2 bytes
// are too few for a 4-byte handle. The first must not stop the second request from being sent.
TEST(AdsClient, ResolveFailuresNameTheSymbol) {
  ScriptedPeer peer([](PeerConnection& c) {
    if (std::optional<Request> r = c.next()) c.answer(*r, u32_bytes({0x710}));
    if (std::optional<Request> r = c.next()) c.answer(*r, PeerConnection::read_data({1, 2}));
    while (c.next()) {
    }
  });
  AdsClient client = connect(peer.settings());
  EXPECT_EQ(client.resolve_handle("MAIN.x").error().text(),
            "resolving PLC symbol 'MAIN.x': ADS error 0x710: symbol not found: the PLC has no "
            "variable by that name");
  EXPECT_EQ(client.resolve_handle("MAIN.y").error().text(),
            "resolving 'MAIN.y' returned 2 bytes, not a handle");
}

// Symbol uploads: the info read and its fall-back, the table's parse, and an empty table.
TEST(AdsClient, SymbolUpload) {
  // The array entry has 192 bytes, 24 elements of 8 bytes each, and starts at offset 8, so size
  // and offset can be told apart in the checks below.
  Bytes table;
  append_symbol_entry(table, {"MAIN.Trigger", "BOOL", "", 0x4040, 0, 1});
  append_symbol_entry(table, {"MAIN.afX", "ARRAY [0..23] OF LREAL", "x positions", 0x4040, 8, 192});
  Bytes short_entry = table;
  Bytes tail;
  append_symbol_entry(tail, {"MAIN.Done", "BOOL", "", 0x4040, 0, 1});
  // Changing the lowest byte is enough because the whole entry is shorter than 256 bytes, which
  // leaves the upper length bytes at zero.
  tail[0] = 29;  // an entry length under 30 ends the table there
  short_entry.insert(short_entry.end(), tail.begin(), tail.end());

  struct Case {
    const char* what;
    Bytes info;   // the answer to the 24-byte info read; empty: refused with 0x701
    Bytes table;  // the table served
    std::string expected;
    int reads;  // Read requests the client makes
  };
  // An info answer starts with the symbol count and the table size. A count of 3 with two readable
  // entries still succeeds; it is an error when symbols are announced and none can be parsed. A
  // table size of 0 saves the second read.
  const std::vector<Case> cases = {
      {"two entries", u32_bytes({2, static_cast<std::uint32_t>(table.size())}), table,
       "MAIN.Trigger BOOL;MAIN.afX ARRAY [0..23] OF LREAL;", 2},
      {"an info read refused, then 8 bytes",
       {},
       table,
       "MAIN.Trigger BOOL;MAIN.afX ARRAY [0..23] OF LREAL;",
       3},
      {"an entry length under 30", u32_bytes({3, static_cast<std::uint32_t>(short_entry.size())}),
       short_entry, "MAIN.Trigger BOOL;MAIN.afX ARRAY [0..23] OF LREAL;", 2},
      {"a count with an unreadable table", u32_bytes({3, 10}), Bytes(10, 0),
       "the PLC said it has 3 symbols and the upload parsed none. The table format may be one "
       "this client does not read.",
       2},
      {"nothing at all", u32_bytes({0, 0}), {}, "", 1},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.what);
    int reads = 0;
    {
      ScriptedPeer peer([&](PeerConnection& c) {
        while (std::optional<Request> r = c.next()) {
          ++reads;
          // A Read request starts with its index group, which tells the info read from the table
          // read.
          const std::uint32_t group = get_u32(r->data, 0);
          // The counter is raised before this check, so just the first info read is refused. The
          // client then asks again for the shorter form, which makes three reads with the table.
          if (group == kGroupSymbolUploadInfo && test_case.info.empty() && reads == 1) {
            c.answer(*r, u32_bytes({0x701}));
          } else if (group == kGroupSymbolUploadInfo) {
            c.answer(*r,
                     PeerConnection::read_data(
                         test_case.info.empty()
                             ? u32_bytes({2, static_cast<std::uint32_t>(test_case.table.size())})
                             : test_case.info));
          } else {
            c.answer(*r, PeerConnection::read_data(test_case.table));
          }
        }
      });
      AdsClient client = connect(peer.settings());
      Result<std::vector<AdsSymbol>> symbols = client.upload_symbols();
      std::string got;
      if (!symbols.ok()) {
        got = symbols.error().text();
      } else {
        for (const AdsSymbol& s : *symbols) got += s.name + " " + s.type + ";";
        // The rows that yield two symbols serve the same two entries, so these details hold for
        // each of them.
        if (symbols->size() == 2) {
          EXPECT_EQ((*symbols)[1].comment, "x positions");
          EXPECT_EQ((*symbols)[1].size, 192u);
          EXPECT_EQ((*symbols)[1].index_offset, 8u);
        }
      }
      EXPECT_EQ(got, test_case.expected);
    }
    // Checked after the block, when the client and the peer are gone, so a surplus read sent late
    // would be counted as well.
    EXPECT_EQ(reads, test_case.reads);
  }
}

}  // namespace
}  // namespace velmor::ads
