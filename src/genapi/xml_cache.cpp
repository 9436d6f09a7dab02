/*
 * Gets a camera's feature description through a RegisterPort, unpacks it when its file name ends
 * in ".zip", and keeps the result on disk for later calls. genapi_xml_cache leads: the port's
 * location string is split into file, address and length, and the location with a digest of the
 * first stored bytes names the cache file. A cached file that cannot be read or parsed is passed
 * over and the description is fetched again. Failing to write the cache does not fail the call.
 */
#include "genapi/xml_cache.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "base/zip_read.hpp"
#include "os/file_system.hpp"

namespace velmor::genapi {

namespace {

// Shared by the parser and the cache name, so trailing NULs lead to neither a bad length nor a
// second cache file.
std::string normalised_location(std::string_view location) {
  std::string text = trim(location);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// An unsigned 64-bit hexadecimal number: an optional "+", then hexadecimal digits only.
Result<std::uint64_t> parse_hex(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return Error("the number is empty");
  std::uint64_t value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return Error("`" + std::string(1, c) + "` is not a hexadecimal digit");
    }
    // Tested before the shift, which would push any of the top four bits out. Sixteen F digits
    // pass, a seventeenth is refused, and leading zeros cost nothing.
    if (value > (~std::uint64_t{0} >> 4)) return Error("the number is too large");
    value = (value << 4) | digit;
  }
  return value;
}

// A variable that is not valid UTF-8 counts as unset, but one set to an empty string counts as
// set.
std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !utf8_valid(value)) return std::nullopt;
  return std::string(value);
}

std::string too_big_unpacked() {
  return "the camera's feature description unpacks to more than the 64 MiB Velmor reads";
}

}  // namespace

Result<XmlLocation> parse_xml_location(std::string_view location) {
  XmlLocation out;
  out.normalised = normalised_location(location);
  const std::string& text = out.normalised;
  if (text.rfind("local:", 0) != 0 && text.rfind("Local:", 0) != 0)
    return Error("the camera keeps its feature description at '" + text +
                 "', and Velmor reads only one stored in the camera itself (an address starting "
                 "`local:`)");
  std::vector<std::string_view> pieces;
  std::string_view rest = std::string_view(text).substr(6);
  for (;;) {
    const std::size_t semicolon = rest.find(';');
    // The last piece has no semicolon after it; substr then takes the whole rest.
    pieces.push_back(rest.substr(0, semicolon));
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  // Pieces after the third are ignored. "local:Cam.zip;1A000;2F4?v=1" gives the file Cam.zip,
  // address 0x1A000 and length 0x2F4, which is 756 bytes; both numbers are hexadecimal without a
  // prefix.
  if (pieces.size() < 3)
    return Error("the camera gives its feature description's location as '" + text +
                 "', which is not the `local:file;address;length` it should be");
  out.file = std::string(pieces[0]);
  auto address = parse_hex(trim(pieces[1]));
  if (!address.ok())
    return Error::caused_by("reading the address '" + std::string(pieces[1]) +
                                "' in the camera's feature-description location '" + text + "'",
                            address.error());
  // Whatever follows a "?" is cut off before the length is read.
  const std::string length_text = trim(pieces[2].substr(0, pieces[2].find('?')));
  auto length = parse_hex(length_text);
  if (!length.ok())
    return Error::caused_by("reading the length '" + length_text +
                                "' in the camera's feature-description location '" + text + "'",
                            length.error());
  out.address = *address;
  out.length = *length;
  // Refused here, before any caller passes the length on to read_memory.
  if (out.length > kMaxStoredDescription)
    return Error("the camera says its feature description is " + std::to_string(out.length) +
                 " bytes, more than the 16 MiB Velmor reads");
  return out;
}

Result<Bytes> unzip_first_entry(std::span<const std::uint8_t> archive, std::uint64_t limit) {
  const std::string_view bytes(reinterpret_cast<const char*>(archive.data()), archive.size());
  auto members = zip_members(bytes);
  if (!members.ok()) return std::move(members).error().context("opening camera XML zip");
  const char* unpacking = "unpacking the camera's feature description (a zip file)";
  if (members->empty()) return Error("the archive holds no file").context(unpacking);
  // Only the first member is used; further files in the archive are ignored.
  const ZipMember& first = members->front();
  auto data = zip_member_data(bytes, first);
  if (!data.ok()) return std::move(data).error().context(unpacking);
  const char* decompressing = "decompressing camera XML";
  // In a zip, method 0 is stored and method 8 is deflate. A stored member is already in memory, so
  // its size can be compared directly.
  if (first.method == 0) {
    if (data->size() > limit) return Error(too_big_unpacked()).context(decompressing);
    return Bytes(data->begin(), data->end());
  }
  if (first.method != 8)
    return Error("compression method " + std::to_string(first.method) + " is not one Velmor reads")
        .context(decompressing);
  // The limit goes into the unpacking itself, so a small archive cannot swell to any size before
  // it is checked.
  auto inflated = unpack_bounded(*data, Compression::deflate, static_cast<std::size_t>(limit));
  if (!inflated.ok()) return std::move(inflated).error().context(decompressing);
  if (inflated->over_limit) return Error(too_big_unpacked()).context(decompressing);
  // 0xFFFFFFFF is the zip format's sign that the real size stands in a zip64 field, so there is
  // nothing to compare with.
  if (inflated->bytes.size() != first.unpacked && first.unpacked != 0xFFFFFFFFu)
    return Error("the file unpacks to " + std::to_string(inflated->bytes.size()) +
                 " bytes where the archive says " + std::to_string(first.unpacked))
        .context(decompressing);
  return Bytes(inflated->bytes.begin(), inflated->bytes.end());
}

Result<Bytes> genapi_fetch_xml(RegisterPort& port, std::string_view location) {
  VELMOR_TRY_ASSIGN(const XmlLocation where, parse_xml_location(location));
  auto stored = port.read_memory(where.address, where.length);
  if (!stored.ok())
    return std::move(stored).error().context(
        "reading the camera's feature description out of the camera");
  // Lower case makes "CAM.ZIP" count as a zip too; any other name is returned as stored.
  const std::string lower = to_lower(where.file);
  if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".zip") == 0)
    return unzip_first_entry(*stored, kMaxUnpackedDescription);
  return std::move(*stored);
}

// The first variable that is set decides: VELMOR_HOME is used directly, the two home folders get a
// ".velmor" level. Without a folder genapi_xml_cache works without a cache.
std::optional<std::filesystem::path> xml_cache_folder() {
  if (unicode_env("VELMOR_NO_XML_CACHE")) return std::nullopt;
  if (const auto home = unicode_env("VELMOR_HOME")) return utf8_path(*home) / "genapi";
  if (const auto home = unicode_env("HOME")) return utf8_path(*home) / ".velmor" / "genapi";
  if (const auto home = unicode_env("USERPROFILE")) return utf8_path(*home) / ".velmor" / "genapi";
  return std::nullopt;
}

// "local:Cam.zip;1A000;2F4" becomes "local_Cam.zip_1A000_2F4-", then twelve digits of the digest
// and ".xml". The digits also part locations that differ only in replaced characters, as long as
// their heads differ.
std::string xml_cache_file_name(std::string_view location, std::span<const std::uint8_t> head) {
  const std::string text = normalised_location(location);
  std::string name;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.';
    name += kept ? c : '_';
    (void)utf8_next(text, pos);  // one `_` for a whole character, however many bytes
  }
  auto digest =
      sha256_digest(std::string_view(reinterpret_cast<const char*>(head.data()), head.size()));
  std::string hex = digest.ok() ? *digest : std::string();
  if (hex.rfind("sha256:", 0) == 0) hex.erase(0, 7);
  return name + "-" + hex.substr(0, 12) + ".xml";
}

Result<NodeMap> genapi_xml_cache(RegisterPort& port) {
  VELMOR_TRY_ASSIGN(const std::string location, port.xml_location());
  std::optional<std::filesystem::path> file;
  if (const auto folder = xml_cache_folder()) {
    // Cameras with different descriptions may give the same location, so the file's first bytes
    // are part of its key.
    VELMOR_TRY_ASSIGN(const XmlLocation where, parse_xml_location(location));
    // Read on every call, even when the cache then hits; a description shorter than 512 bytes is
    // read whole.
    auto head = port.read_memory(where.address, std::min<std::uint64_t>(where.length, 512));
    if (!head.ok())
      return std::move(head).error().context(
          "reading the camera's feature description out of the camera");
    file = *folder / utf8_path(xml_cache_file_name(location, *head));
    if (auto cached = read_file(*file); cached.ok()) {
      if (auto tree = genapi_parse_xml(utf8_lossy(*cached)); tree.ok()) return tree;
    }
  }
  VELMOR_TRY_ASSIGN(const Bytes xml, genapi_fetch_xml(port, location));
  const std::string_view text(reinterpret_cast<const char*>(xml.data()), xml.size());
  if (file) {
    std::error_code ec;
    os::create_directories(file->parent_path(), ec);
    if (!ec) {
      // Written under another name and then renamed, so an interrupted write leaves no half file
      // where the next call looks. Errors of either step are dropped, since the text is already in
      // hand.
      std::filesystem::path part = *file;
      part.replace_extension("part");
      if (write_file(part, text).ok()) os::rename(part, *file, ec);
    }
  }
  // The cache holds the fetched bytes unchanged, so a cached copy goes through the same utf8_lossy
  // step and gives the same tree.
  return genapi_parse_xml(utf8_lossy(text));
}

}  // namespace velmor::genapi
