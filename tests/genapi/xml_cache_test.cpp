/*
 * Exercises the fetching, unpacking and caching of a camera's XML description against an in-memory
 * port, so no device is needed. A location string such as `Local:cam.xml;8000;1F40` gives the file
 * name, the hexadecimal address and the hexadecimal length, and the tests store matching bytes at
 * 0x8000 before asking for them. The port's running count of reads shows which path was taken: a
 * refusal before any access, a full fetch, or a cache hit. The cache tests share a fixture that
 * points the cache at a temporary folder through environment variables, which must be set before
 * the first opening.
 */
#include "genapi/xml_cache.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "camera.hpp"
#include "os/build_target.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::genapi {
namespace {

// The two descriptions differ in their feature name, so `has_feature` tells which text a parsed
// tree came from.
const std::string kXml = description("<Integer Name='Width'><Value>640</Value></Integer>");
const std::string kOtherXml = description("<Integer Name='Height'><Value>480</Value></Integer>");

// Appends the low `bytes` bytes of `value`, lowest first: `put_le(zip, 20, 2)` adds 0x14 then
// 0x00. `bytes` must not exceed 4, since shifting a 32-bit value by 32 or more is undefined.
void put_le(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A zip archive of one deflated file.
Bytes make_zip(const std::string& name, const std::string& content) {
  z_stream z{};
  // Negative window bits ask zlib for a raw deflate stream. A zip entry holds no zlib header or
  // checksum trailer, so a positive value would give data that a zip reader cannot inflate.
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The bound is the largest size the packed data can take, so the single `deflate` call with
  // `Z_FINISH` has room to end the stream; the buffer is then cut to the bytes really written.
  Bytes packed(deflateBound(&z, content.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  // The checksum is taken over the unpacked content, not the packed bytes, as the zip format
  // requires.
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  Bytes zip;
  // The local and the central header share most of their fields in the same order, so one lambda
  // writes both. The central one has an extra version field in front and five more fields before
  // the name.
  auto header = [&](bool central) {
    put_le(zip, central ? 0x02014b50 : 0x04034b50, 4);
    if (central) put_le(zip, 20, 2);
    put_le(zip, 20, 2);
    put_le(zip, 0, 2);
    put_le(zip, 8, 2);
    put_le(zip, 0, 4);
    put_le(zip, crc, 4);
    put_le(zip, static_cast<std::uint32_t>(packed.size()), 4);
    put_le(zip, static_cast<std::uint32_t>(content.size()), 4);
    put_le(zip, static_cast<std::uint32_t>(name.size()), 2);
    put_le(zip, 0, 2);
    if (central) {
      put_le(zip, 0, 2);
      put_le(zip, 0, 2);
      put_le(zip, 0, 2);
      put_le(zip, 0, 4);
      put_le(zip, 0, 4);  // the local header's offset
    }
    zip.insert(zip.end(), name.begin(), name.end());
  };
  header(false);
  zip.insert(zip.end(), packed.begin(), packed.end());
  // The closing record needs the directory's offset and size, so the offset is noted before the
  // central header is appended and the size is worked out after it.
  const auto directory = static_cast<std::uint32_t>(zip.size());
  header(true);
  const auto directory_size = static_cast<std::uint32_t>(zip.size()) - directory;
  put_le(zip, 0x06054b50, 4);
  put_le(zip, 0, 4);
  put_le(zip, 1, 2);
  put_le(zip, 1, 2);
  put_le(zip, directory_size, 4);
  put_le(zip, directory, 4);
  put_le(zip, 0, 2);
  return zip;
}

// Writes the number as the location strings do, in upper-case hexadecimal without a `0x` prefix:
// 8000 becomes `1F40`.
std::string hex(std::size_t n) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%zX", n);
  return buffer;
}

// A camera holding `stored` at 0x8000 and giving `location` for it.
struct StoredCamera {
  StoredCamera(const std::string& location, std::span<const std::uint8_t> stored) : port(location) {
    port.store(0x8000, stored);
  }
  MemoryPort port;
};

// A view, not a copy: the string must outlive the span.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(XmlFetch, Locations) {
  const std::string n = hex(kXml.size());
  struct Case {
    std::string location;
    std::string outcome;  // "xml" when the description comes back
  };
  // The accepted forms show the tolerance: `Local:` or `local:`, spaces around the whole or a
  // field, a leading `+`, a `?` tail and a surplus field. In `8000; ?x` the tail is dropped first,
  // which leaves an empty length. The address of 17 hexadecimal digits is 2^64, one more than 64
  // bits can hold, and the length 80000000 is 2147483648 bytes, far over 16 MiB.
  const Case cases[] = {
      {"Local:cam.xml;8000;" + n, "xml"},
      {"local:cam.xml;8000;" + n, "xml"},
      {" Local:cam.xml;8000;" + n + " ", "xml"},
      {"Local:cam.xml;8000;" + n + "?SchemaVersion=1.1.0", "xml"},
      {"Local:cam.xml;+8000; " + n + " ;extra", "xml"},
      {"LOCAL:cam.xml;8000;" + n,
       "the camera keeps its feature description at 'LOCAL:cam.xml;8000;" + n +
           "', and Velmor reads only one stored in the camera itself (an address starting "
           "`local:`)"},
      {"File:cam.xml",
       "the camera keeps its feature description at 'File:cam.xml', and Velmor reads only one "
       "stored in the camera itself (an address starting `local:`)"},
      {"",
       "the camera keeps its feature description at '', and Velmor reads only one stored in "
       "the camera itself (an address starting `local:`)"},
      {"Local:cam.xml;8000",
       "the camera gives its feature description's location as 'Local:cam.xml;8000', which is "
       "not the `local:file;address;length` it should be"},
      {"Local:cam.xml;0x8000;1F40",
       "reading the address '0x8000' in the camera's feature-description location "
       "'Local:cam.xml;0x8000;1F40': `x` is not a hexadecimal digit"},
      {"Local:cam.xml;8000; ?x",
       "reading the length '' in the camera's feature-description location 'Local:cam.xml;8000; "
       "?x': the number is empty"},
      {"Local:cam.xml;10000000000000000;10",
       "reading the address '10000000000000000' in the camera's feature-description location "
       "'Local:cam.xml;10000000000000000;10': the number is too large"},
      {"Local:cam.xml;8000;80000000",
       "the camera says its feature description is 2147483648 bytes, more than the 16 MiB Velmor "
       "reads"},
  };
  for (const Case& c : cases) {
    StoredCamera cam(c.location, bytes_of(kXml));
    auto xml = genapi_fetch_xml(cam.port, c.location);
    const std::string got = xml.ok() ? std::string(xml->begin(), xml->end()) : xml.error().text();
    EXPECT_EQ(got, c.outcome == "xml" ? kXml : c.outcome) << c.location;
    // Each refusal must come from the location text alone, before the camera's memory is touched.
    if (!xml.ok()) {
      EXPECT_EQ(cam.port.reads(), 0) << c.location;
    }
  }
}

// The file name's ending, in either case, decides whether the bytes are unpacked; their content
// does not.
TEST(XmlFetch, ZipArchivesAreUnpacked) {
  const Bytes zip = make_zip("inside.xml", kXml);
  for (const char* file : {"Cam.ZIP", "cam.zip"}) {
    const std::string location = std::string("Local:") + file + ";8000;" + hex(zip.size());
    StoredCamera cam(location, zip);
    auto xml = genapi_fetch_xml(cam.port, location);
    ASSERT_TRUE(xml.ok()) << xml.error().text();
    EXPECT_EQ(std::string(xml->begin(), xml->end()), kXml);
  }
  // The same bytes named .xml are taken as they are.
  const std::string plain = "Local:cam.xml;8000;" + hex(zip.size());
  StoredCamera cam(plain, zip);
  EXPECT_EQ(*genapi_fetch_xml(cam.port, plain), zip);

  EXPECT_EQ(failure(unzip_first_entry(bytes_of(kXml), 1000)),
            "opening camera XML zip: no end of the archive's directory was found");
  // The local header takes 30 bytes and the name `inside.xml` 10, so bytes 40 to 49 are the first
  // ten of the packed data. The directory at the end stays whole, so the failure comes later than
  // the one above. Only the mention of the camera is checked, not the full wording.
  Bytes cut = zip;
  cut.erase(cut.begin() + 40, cut.begin() + 50);
  EXPECT_NE(failure(unzip_first_entry(cut, 1000)).find("camera"), std::string::npos);

  // A small archive that unpacks to more than the limit stops at the limit.
  const Bytes bomb = make_zip("bomb.xml", std::string(1 << 20, 'a'));
  EXPECT_LT(bomb.size(), 8192u);
  EXPECT_EQ(failure(unzip_first_entry(bomb, 64 * 1024)),
            "decompressing camera XML: the camera's feature description unpacks to more than the "
            "64 MiB Velmor reads");
  // The limit is inclusive: content of exactly 1048576 bytes passes a limit of 1 << 20.
  EXPECT_TRUE(unzip_first_entry(bomb, 1 << 20).ok());

  // A stored archive of some kilobytes that would unpack past 64 MiB is stopped there.
  const Bytes big = make_zip("big.xml", std::string((64u << 20) + 1, ' '));
  const std::string location = "Local:big.zip;8000;" + hex(big.size());
  StoredCamera cam_big(location, big);
  EXPECT_EQ(failure(genapi_fetch_xml(cam_big.port, location)),
            "decompressing camera XML: the camera's feature description unpacks to more than the "
            "64 MiB Velmor reads");
}

TEST(XmlCache, FileNames) {
  const Bytes head{1, 2, 3};
  const std::string name = xml_cache_file_name("Local:cam_v2.zip;8000;1F40", head);
  // The 26 characters of the location, with `:` and `;` turned into `_`, and a dash make 27.
  // Twelve characters that depend on the head bytes and `.xml` follow, 43 in all.
  EXPECT_EQ(name.substr(0, 27), "Local_cam_v2.zip_8000_1F40-");
  EXPECT_EQ(name.size(), 27u + 12 + 4);
  EXPECT_EQ(name.substr(name.size() - 4), ".xml");
  // The location has 26 characters, so a length of 28 takes in two trailing NULs. Like surrounding
  // white space, they must not lead to a second cache file for the same description.
  EXPECT_EQ(xml_cache_file_name(std::string("Local:cam_v2.zip;8000;1F40\0\0", 28), head), name);
  EXPECT_EQ(xml_cache_file_name(" Local:cam_v2.zip;8000;1F40\n", head), name);
  EXPECT_NE(xml_cache_file_name("Local:cam_v2.zip;8000;1F40", Bytes{1, 2, 4}), name);
  // The two UTF-8 bytes of the accented letter become a single underscore and the slash becomes
  // another, so no path separator reaches the file name.
  EXPECT_EQ(xml_cache_file_name("Local:c\xC3\xA9/x;1;2", head).substr(0, 15), "Local_c__x_1_2-");
}

// Gives each test an empty cache home of its own. `VELMOR_NO_XML_CACHE` is unset first, as a value
// inherited from the machine running the tests would turn the cache off. `env_` is declared after
// `home_` and so is destroyed before it.
class XmlCacheHome : public testing::Test {
 protected:
  void SetUp() override {
    env_.unset("VELMOR_NO_XML_CACHE");
    env_.set("VELMOR_HOME", home_.path().string());
  }
  std::vector<std::filesystem::path> cached() const {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With the error code, a folder that does not exist yields an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(home_ / "genapi", ec))
      files.push_back(entry.path());
    return files;
  }
  test::TempFolder home_;
  test::ScopedEnv env_;
};

TEST_F(XmlCacheHome, SecondOpeningReadsTheFile) {
  const std::string location = "Local:cam.xml;8000;" + hex(kXml.size());
  StoredCamera cam(location, bytes_of(kXml));
  auto first = genapi_xml_cache(cam.port);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_TRUE(first->has_feature("Width"));
  EXPECT_EQ(cam.port.reads(), 2);  // the key's first bytes, then the whole file
  const auto files = cached();
  ASSERT_EQ(files.size(), 1u);
  const std::string prefix = "Local_cam.xml_8000_" + hex(kXml.size()) + "-";
  EXPECT_EQ(files[0].filename().string().substr(0, prefix.size()), prefix);
  auto second = genapi_xml_cache(cam.port);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(cam.port.reads(), 3);  // only the key's first bytes

  // A damaged cache file costs one fetch and is replaced.
  { std::ofstream(files[0]) << "<RegisterDescription"; }
  ASSERT_TRUE(genapi_xml_cache(cam.port).ok());
  // Three reads so far, then one for the key and one for the whole description make 5. The next
  // opening adds only the key read, which proves that the replaced file is usable.
  EXPECT_EQ(cam.port.reads(), 5);
  EXPECT_EQ(*read_file(files[0]), kXml);
  ASSERT_TRUE(genapi_xml_cache(cam.port).ok());
  EXPECT_EQ(cam.port.reads(), 6);
}

TEST_F(XmlCacheHome, TwoDescriptionsBehindOneLocationKeepTwoFiles) {
  // Padding both texts with spaces to one size makes the two locations identical, so only the part
  // of the file name drawn from the content can keep them apart. Without it the second camera
  // would be given the first one's `Width`.
  const std::size_t size = std::max(kXml.size(), kOtherXml.size());
  const std::string location = "Local:GenICam.xml;8000;" + hex(size);
  std::string a = kXml, b = kOtherXml;
  a.resize(size, ' ');
  b.resize(size, ' ');
  StoredCamera first(location, bytes_of(a));
  StoredCamera second(location, bytes_of(b));
  auto tree_a = genapi_xml_cache(first.port);
  auto tree_b = genapi_xml_cache(second.port);
  ASSERT_TRUE(tree_a.ok() && tree_b.ok());
  EXPECT_TRUE(tree_a->has_feature("Width"));
  EXPECT_TRUE(tree_b->has_feature("Height"));
  EXPECT_FALSE(tree_b->has_feature("Width"));
  EXPECT_EQ(cached().size(), 2u);
}

TEST_F(XmlCacheHome, NoCacheWhenTurnedOffOrNoHome) {
  const std::string location = "Local:cam.xml;8000;" + hex(kXml.size());
  StoredCamera cam(location, bytes_of(kXml));
  // Set, even empty, it turns the cache off; Windows keeps no empty variable, so there it holds 1.
  env_.set("VELMOR_NO_XML_CACHE", os::built_for_windows() ? "1" : "");
  ASSERT_TRUE(genapi_xml_cache(cam.port).ok());
  ASSERT_TRUE(genapi_xml_cache(cam.port).ok());
  // One read per opening: with the cache off there is no key to work out, so the first bytes are
  // not read separately.
  EXPECT_EQ(cam.port.reads(), 2);
  EXPECT_FALSE(std::filesystem::exists(home_ / "genapi"));

  // With none of these variables set there is no cache folder, yet opening must still work by
  // fetching. The steps below then show the order of choice: `USERPROFILE` serves when `HOME` is
  // unset, and `HOME` wins when both are set.
  env_.unset("VELMOR_NO_XML_CACHE");
  env_.unset("VELMOR_HOME");
  env_.unset("HOME");
  env_.unset("USERPROFILE");
  EXPECT_EQ(xml_cache_folder(), std::nullopt);
  ASSERT_TRUE(genapi_xml_cache(cam.port).ok());
  env_.set("USERPROFILE", home_.path().string());
  EXPECT_EQ(xml_cache_folder(), home_ / ".velmor" / "genapi");
  env_.set("HOME", (home_ / "h").string());
  EXPECT_EQ(xml_cache_folder(), home_ / "h" / ".velmor" / "genapi");
}

TEST_F(XmlCacheHome, TypeDeclarationsAreRefusedFetchedOrCached) {
  // The text of `kXml` is taken from its root element on, because the new prolog replaces whatever
  // stood before it.
  const std::string doctype = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"e\">]>" +
                              kXml.substr(kXml.find("<RegisterDescription"));
  const std::string location = "Local:cam.xml;8000;" + hex(doctype.size());
  StoredCamera cam(location, bytes_of(doctype));
  EXPECT_FALSE(genapi_xml_cache(cam.port).ok());

  // A cached file holding one is passed over and the camera's own description read instead.
  const std::string good_text = kXml + std::string(doctype.size() - kXml.size(), ' ');
  StoredCamera good(location, bytes_of(good_text));
  // The name made here from the whole text must equal the one the cache makes from the first bytes
  // it reads. Otherwise the planted file would not be looked up, and the last check would find it
  // unchanged.
  const auto file = home_ / "genapi" / xml_cache_file_name(location, bytes_of(good_text));
  { std::ofstream(file) << doctype; }
  auto tree = genapi_xml_cache(good.port);
  ASSERT_TRUE(tree.ok()) << tree.error().text();
  EXPECT_TRUE(tree->has_feature("Width"));
  EXPECT_EQ(*read_file(file), good_text);
}

}  // namespace
}  // namespace velmor::genapi
