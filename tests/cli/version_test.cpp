/*
 * Checks the texts and the JSON made from a BuildInfo, mostly on a fixed record that the tests
 * copy and change, so those expected strings do not depend on the build that runs them.
 */
#include "base/build_info.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmor::cli {
namespace {

BuildInfo release_build() {
  return BuildInfo{"0.1.0-beta.2", "0c14f24", true, "2026-11-30T18:11:26Z", 1};
}

TEST(BuildInfoText, TextFormsAndJson) {
  const BuildInfo dirty = release_build();
  EXPECT_EQ(version_text(dirty), "velmor 0.1.0-beta.2 (0c14f24-dirty, 2026-11-30, protocol 1)");
  EXPECT_EQ(build_text_short(dirty), "0c14f24-dirty, 2026-11-30");
  EXPECT_EQ(build_info_to_json(dirty),
            R"({"built":"2026-11-30T18:11:26Z","commit":"0c14f24","dirty":true,"protocol":1,)"
            R"("version":"0.1.0-beta.2"})");

  BuildInfo clean = dirty;
  clean.dirty = false;
  // The largest 32-bit unsigned value: a conversion to a signed 32-bit type would print -1.
  clean.protocol = 4294967295u;
  EXPECT_EQ(version_text(clean), "velmor 0.1.0-beta.2 (0c14f24, 2026-11-30, protocol 4294967295)");
  EXPECT_NE(build_info_to_json(clean).find(R"("dirty":false,"protocol":4294967295,)"),
            std::string::npos);

  BuildInfo odd = dirty;
  odd.commit = "a\"b\n";
  EXPECT_NE(build_info_to_json(odd).find(R"("commit":"a\"b\n")"), std::string::npos);
}

TEST(BuildInfoText, DateIsTheFirstTenBytesOnlyWhenTheCutFallsBetweenCharacters) {
  struct Case {
    std::string built;
    std::string date;
  };
  // The cut is after ten bytes. "2026-11-3" is nine, so the two-byte é takes bytes ten and eleven;
  // cutting would split it, and the whole text stays.
  const Case cases[] = {
      {"2026-11-30T18:11:26Z", "2026-11-30"},
      {"2026-11-30T", "2026-11-30"},
      {"2026-11-30", "2026-11-30"},
      {"unknown", "unknown"},
      {"", ""},
      {"2026-11-3\xc3\xa9x", "2026-11-3\xc3\xa9x"},  // byte 11 is inside "é"
      {"2026-11-30\xc3\xa9", "2026-11-30"},          // byte 11 begins "é"
  };
  for (const Case& c : cases) {
    BuildInfo info = release_build();
    info.built = c.built;
    info.dirty = false;
    EXPECT_EQ(build_text_short(info), "0c14f24, " + c.date) << c.built;
  }
}

TEST(BuildInfoText, ThisBuildSpeaksProtocolOne) {
  const BuildInfo info = build_info();
  EXPECT_EQ(info.protocol, 1u);
  // The real version and commit change from build to build, so they are only required to be
  // present.
  EXPECT_FALSE(info.version.empty());
  EXPECT_FALSE(info.commit.empty());
}

}  // namespace
}  // namespace velmor::cli
