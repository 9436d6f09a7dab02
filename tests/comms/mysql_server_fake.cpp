/*
 * Plays the server side of the MySQL protocol so that client tests can script every byte. A
 * background thread accepts connections on loopback and hands each to the test's script, along
 * with a running number. The script talks through a peer that frames and unframes packets, using
 * the builders here for greetings, results, errors and prepare replies. Further helpers check a
 * SHA-2 login response and hold an RSA key for decrypting what a client encrypts with its public
 * half.
 */
#include "comms/mysql_server_fake.hpp"

#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <chrono>
#include <stdexcept>

#include "net/address.hpp"

namespace velmor::comms::testing {

namespace {

// Appends the low `bytes` bytes of `v`, lowest first: 300 in two bytes becomes 0x2C 0x01.
void put_le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string sha256(const std::string& data) {
  unsigned char out[32];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), out, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(out), size);
}

// Reads exactly `count` bytes, waiting at most 5 s for each piece.
bool read_all(const net::Socket& socket, char* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const Result<std::size_t> n =
        socket.read_within(into + done, count - done, std::chrono::seconds(5));
    // Zero bytes means the client closed the connection, which counts as a failure because the
    // requested count was not reached.
    if (!n.ok() || *n == 0) return false;
    done += *n;
  }
  return true;
}

}  // namespace

// Reads one packet: three length bytes, a sequence number, then the payload. After any failure ok_
// stays false and later reads return empty at once, so a script need not check each step.
std::string FakePeer::read(std::uint8_t* sequence) {
  char header[4];
  if (!ok_ || !read_all(socket_, header, 4)) {
    ok_ = false;
    return {};
  }
  // The casts matter where char is signed: a length byte of 0x80 or more would otherwise turn
  // negative and spoil the sum. Bytes 05 01 00 give 261.
  const std::size_t length = static_cast<unsigned char>(header[0]) |
                             (static_cast<unsigned char>(header[1]) << 8) |
                             (static_cast<unsigned char>(header[2]) << 16);
  if (sequence) *sequence = static_cast<std::uint8_t>(header[3]);
  std::string payload(length, '\0');
  if (!read_all(socket_, payload.data(), length)) ok_ = false;
  return payload;
}

// The payload goes out as one packet, so it must stay below the 16 MB that three length bytes can
// express.
void FakePeer::write(std::uint8_t sequence, const std::string& payload) {
  std::string packet;
  put_le(packet, payload.size(), 3);
  packet.push_back(static_cast<char>(sequence));
  packet += payload;
  if (!socket_.write_all(packet).ok()) ok_ = false;
}

FakeMysqlServer::FakeMysqlServer(Script script) : script_(std::move(script)) {
  Result<net::Listener> listener = net::listen(net::ipv4_address(0x7F000001, 0), 8);
  if (!listener.ok())
    throw std::runtime_error("the fake MySQL server could not listen on loopback");
  listener_ = std::move(*listener);
  port_ = listener_.port();
  // Started last, because serve() uses the listener and the script at once. The port is already
  // known and open when the constructor returns.
  thread_ = std::thread([this] { serve(); });
}

// The loop sees the flag within about 20 ms when idle, but a script still running is waited for;
// one blocked in a read can hold this up for 5 s.
FakeMysqlServer::~FakeMysqlServer() {
  stopping_ = true;
  thread_.join();
}

void FakeMysqlServer::serve() {
  while (!stopping_) {
    Result<std::optional<net::Listener::Accepted>> accepted =
        listener_.accept_within(std::chrono::milliseconds(20));
    if (!accepted.ok() || !accepted->has_value()) continue;
    FakePeer peer(std::move((*accepted)->socket));
    // Runs on the server thread, so connections are served one after another. The first gets
    // number 0, which lets a script behave differently on a reconnect.
    script_(peer, connections_++);
  }
}

// Builds a version 10 handshake, which splits two values: the nonce into its first 8 bytes and the
// rest, and the capabilities into a low and a high half. The nonce needs at least 8 bytes, or
// substr(8) throws.
std::string fake_greeting(std::uint32_t capabilities, const std::string& nonce,
                          const std::string& plugin) {
  std::string g(1, '\x0a');
  g += "8.0.36-fake";
  g.push_back('\0');
  put_le(g, 7, 4);  // connection id
  g += nonce.substr(0, 8);
  g.push_back('\0');
  put_le(g, capabilities & 0xFFFF, 2);
  g.push_back(45);
  put_le(g, 2, 2);  // status
  put_le(g, capabilities >> 16, 2);
  // The length includes the closing zero byte: a 20-byte nonce is announced as 21.
  g.push_back(static_cast<char>(nonce.size() + 1));
  g.append(10, '\0');
  g += nonce.substr(8);
  g.push_back('\0');
  g += plugin;
  g.push_back('\0');
  return g;
}

std::string fake_ok(std::uint64_t insert_id) {
  std::string p(1, '\0');
  p.push_back(1);  // affected rows
  // MySQL's length-encoded integer: up to 250 the byte is the value itself, and larger ids take
  // the marker 0xFE and eight bytes. An id of 300 becomes FE 2C 01 and six zeros.
  if (insert_id <= 250) {
    p.push_back(static_cast<char>(insert_id));
  } else {
    p.push_back(static_cast<char>(0xFE));
    put_le(p, insert_id, 8);
  }
  put_le(p, 2, 2);
  put_le(p, 0, 2);
  return p;
}

std::string fake_err(std::uint16_t code, const std::string& message) {
  std::string p(1, '\xff');
  put_le(p, code, 2);
  // '#' introduces the five-character SQLSTATE; it is the same for every code.
  p += "#23000";
  p += message;
  return p;
}

void fake_answer_prepare(FakePeer& peer, std::uint32_t id, std::uint16_t parameters) {
  std::string ok(1, '\0');
  put_le(ok, id, 4);
  put_le(ok, 0, 2);  // columns
  put_le(ok, parameters, 2);
  ok.push_back('\0');
  put_le(ok, 0, 2);  // warnings
  // The client's command was packet 0, so the reply starts at 1. With two parameters the
  // definitions are 2 and 3 and the end packet is 4.
  std::uint8_t sequence = 1;
  peer.write(sequence++, ok);
  if (parameters == 0) return;
  // The literal is split because "\x03def" would be read as one long hex escape.
  for (int i = 0; i < parameters; ++i)
    peer.write(sequence++, std::string("\x03"
                                       "def",
                                       4));
  // The explicit length keeps the zero bytes, at which a plain literal would be cut off.
  peer.write(sequence++, std::string("\xfe\0\0\2\0", 5));
}

// The client sends SHA256(password) XOR SHA256(stored + nonce), where `stored` is the password
// hashed twice. XOR with the same mask brings back the single hash, and hashing that once more
// must give `stored`.
bool fake_sha2_response_matches(const std::string& password, const std::string& nonce,
                                const std::string& response) {
  const std::string stored = sha256(sha256(password));
  if (response.size() != 32) return false;
  std::string candidate = sha256(stored + nonce);
  for (int i = 0; i < 32; ++i) candidate[i] ^= response[i];
  return sha256(candidate) == stored;
}

FakeRsaKey::FakeRsaKey() {
  key_ = EVP_RSA_gen(2048);
}
FakeRsaKey::~FakeRsaKey() {
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

// `structure` selects the PEM layout of the same public key. A failure gives an empty string; both
// frees accept null, so they run on every path.
static std::string encode_public(void* key, const char* structure) {
  OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(
      static_cast<EVP_PKEY*>(key), EVP_PKEY_PUBLIC_KEY, "PEM", structure, nullptr);
  unsigned char* data = nullptr;
  size_t size = 0;
  std::string out;
  if (ctx && OSSL_ENCODER_to_data(ctx, &data, &size) == 1) {
    out.assign(reinterpret_cast<char*>(data), size);
  }
  OPENSSL_free(data);
  OSSL_ENCODER_CTX_free(ctx);
  return out;
}

std::string FakeRsaKey::public_pem_spki() const {
  return encode_public(key_, "SubjectPublicKeyInfo");
}
std::string FakeRsaKey::public_pem_pkcs1() const {
  return encode_public(key_, "type-specific");
}

// Undoes RSA with OAEP padding. The first decrypt call only reports the room needed, 256 bytes for
// this key; the second sets the true length, hence the second resize. Any failure returns an empty
// string.
std::string FakeRsaKey::decrypt(const std::string& cipher) const {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(key_), nullptr);
  std::string out;
  size_t size = 0;
  if (ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
      EVP_PKEY_decrypt(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(cipher.data()),
                       cipher.size()) == 1) {
    out.resize(size);
    if (EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &size,
                         reinterpret_cast<const unsigned char*>(cipher.data()),
                         cipher.size()) == 1) {
      out.resize(size);
    } else {
      out.clear();
    }
  }
  EVP_PKEY_CTX_free(ctx);
  return out;
}

}  // namespace velmor::comms::testing
