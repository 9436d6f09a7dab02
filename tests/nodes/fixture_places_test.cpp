/*
 * Checks how `places` entries decode and how fixtures are built onto a shared parent. Settings
 * text goes through the TOML parser and then `fixture_source_places_decode`, so both table and
 * array forms are judged by the places or refusal that come out. The second test skips the text
 * and calls `fixture_source_place_fixtures` directly, appending to an output vector that the test
 * clears between calls.
 */
#include "nodes/fixture_places.hpp"

#include <gtest/gtest.h>

#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

// Decodes the `places` array of a settings text: the places, or "message @ key.path".
std::string decode(std::string_view places, std::vector<Place>* out = nullptr) {
  // The array literal is put behind a key because the parser takes a whole settings text, and the
  // list is then looked up under that same key.
  Result<toml::Value> root = toml::parse_value("places = " + std::string(places));
  EXPECT_TRUE(root.ok()) << root.error().root();
  const toml::Value* list = root->as_table().find("places");
  auto decoded = fixture_source_places_decode(list->as_array(), toml::Source::Settings);
  // `out` is written on success alone, so after a refusal the caller still holds the places of the
  // previous decode.
  if (decoded.ok()) {
    if (out != nullptr) *out = decoded.value();
    return "";
  }
  std::string path;
  // Keys are joined with dots. A refusal with no key path leaves the message ending in " @ ", as
  // the missing-field cases below expect.
  for (const std::string& key : decoded.error().key_path()) path += (path.empty() ? "" : ".") + key;
  return decoded.error().root() + " @ " + path;
}

TEST(FixturePlaces, Decoding) {
  std::vector<Place> places;
  EXPECT_EQ(decode("[{ x = 10, y = 20 }]", &places), "");
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].x, 10.0);
  EXPECT_EQ(places[0].angle, 0.0);
  EXPECT_EQ(decode("[[10, 20], [30, 40, 90]]", &places), "");
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[1].angle, 90.0);
  EXPECT_EQ(decode("[{ angle = -400.5, y = 2, x = -1 }]", &places), "");
  EXPECT_EQ(places[0].angle, -400.5);
  EXPECT_EQ(decode("[]", &places), "");
  EXPECT_TRUE(places.empty());

  // `[[true, 2, 3, 4]]` is refused for its first element and not for its length, so elements are
  // read before surplus ones are counted. The path names the field but not the index of the place:
  // the second entry's bad `x` is reported as plain `x`.
  const std::pair<std::string, std::string> refusals[] = {
      {"[{ x = 1, y = 2, ambiguous = true }]",
       "unknown field `ambiguous`, expected one of `x`, `y`, `angle` @ "},
      {"[{ y = 2, angle = true }]", "invalid type: boolean `true`, expected f64 @ angle"},
      {"[{ y = 2 }]", "missing field `x` @ "},
      {"[{ x = 2 }]", "missing field `y` @ "},
      {"[{ x = 1, y = 2 }, { x = true, y = 2 }]", "invalid type: boolean `true`, expected f64 @ x"},
      {"[[1]]", "invalid length 1, expected struct Place with 3 elements @ "},
      {"[[1, 2, 3, 4]]", "invalid length 4, expected fewer elements in array @ "},
      {"[[true, 2, 3, 4]]", "invalid type: boolean `true`, expected f64 @ "},
      {"[5]", "invalid type: integer `5`, expected struct Place @ "},
  };
  for (const auto& [text, message] : refusals) EXPECT_EQ(decode(text), message) << text;
}

TEST(FixturePlaces, EachFixtureOwnsItsParentChain) {
  Fixture grandparent{1, 2, 0, false, {}};
  Fixture parent{5, 6, 30, true, Boxed<Fixture>(grandparent)};
  // This one arrives with a parent already set, which has to be replaced by `parent`.
  Fixture stale{0, 0, 0, false, Boxed<Fixture>(grandparent)};
  const std::vector<Fixture> kept = {Fixture{10, 20, 0, false, {}}, stale};

  std::vector<Value> out;
  fixture_source_place_fixtures(kept, parent, out);
  ASSERT_EQ(out.size(), 2u);
  for (const Value& v : out) {
    const Fixture& f = std::get<Fixture>(v.variant());
    ASSERT_TRUE(f.parent.has_value());
    EXPECT_EQ(*f.parent, parent);  // the kept fixture's own parent is not carried
    EXPECT_FALSE(f.ambiguous);     // the parent's flag stays with the parent
  }
  // Equal parents must still sit in separate boxes, so that no two output fixtures share one
  // parent object.
  EXPECT_NE(std::get<Fixture>(out[0].variant()).parent.get(),
            std::get<Fixture>(out[1].variant()).parent.get());

  out.clear();
  fixture_source_place_fixtures({Fixture{1, 1, 0, true, {}}}, std::nullopt, out);
  const Fixture& alone = std::get<Fixture>(out.at(0).variant());
  EXPECT_FALSE(alone.parent.has_value());
  EXPECT_TRUE(alone.ambiguous);
}

}  // namespace
}  // namespace velmor::nodes
