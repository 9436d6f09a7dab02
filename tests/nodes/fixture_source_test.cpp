// The fixture source: typed poses and places, the refusals of its settings, and fixtures measured
// from an earlier node's fixture.
#include "nodes/fixture_source_node.hpp"

#include <gtest/gtest.h>

#include "node_test_support.hpp"
#include "toml/parse.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {
namespace {

// The parent is left empty, so a pose stands alone until a test gives it one.
Fixture pose(double x, double y, double angle, bool ambiguous = false) {
  return Fixture{x, y, angle, ambiguous, {}};
}

// The list is taken by value so that its fixtures can be moved into the array.
Value fixtures(std::vector<Fixture> list) {
  Array array;
  for (Fixture& f : list) array.items.push_back(Value(std::move(f)));
  return array;
}

// The name in `output` carries two expectations: which port is declared and which name the answer
// uses. A missing or empty `places` gives one `fixture`, and a list with entries gives `fixtures`.
// `ambiguous` is written once and applies to every place in the list.
TEST(FixtureSource, Answers) {
  struct Case {
    std::string settings;
    NamedValue output;
  };
  const Case cases[] = {
      {"x = 60.3\ny = 150.6\nangle = 25.0", {"fixture", pose(60.3, 150.6, 25.0)}},
      {"", {"fixture", pose(0, 0, 0)}},
      {"x = 4\ny = -2", {"fixture", pose(4, -2, 0)}},   // integers are read as numbers
      {"angle = 400.0", {"fixture", pose(0, 0, 400)}},  // used as written, not normalised
      {"places = []\nx = 5.0", {"fixture", pose(5, 0, 0)}},
      {"ambiguous = true", {"fixture", pose(0, 0, 0, true)}},
      {"image = \"cam.image\"\nzeta = 1", {"fixture", pose(0, 0, 0)}},  // passed over
      {"places = [{ x = 1, y = 2, angle = 30 }, { x = 3.5, y = 4 }, [5, 6], [7, 8, -90]]",
       {"fixtures", fixtures({pose(1, 2, 30), pose(3.5, 4, 0), pose(5, 6, 0), pose(7, 8, -90)})}},
      {"places = [[1, 2], [3, 4]]\nambiguous = true",
       {"fixtures", fixtures({pose(1, 2, 0, true), pose(3, 4, 0, true)})}},
  };
  // A fresh node per case keeps the settings of one case from reaching the next.
  for (const Case& c : cases) {
    FixtureSourceNode node;
    Result<NodePorts> ports = node.configure(params(c.settings));
    ASSERT_TRUE(ports.ok()) << c.settings << ": " << ports.error().text();
    // With no `relative_to` written, the node declares no inputs, which is why it can be run below
    // with empty ones.
    EXPECT_TRUE(ports->inputs.empty());
    ASSERT_EQ(ports->outputs.size(), 1u);
    EXPECT_EQ(ports->outputs[0].name, c.output.name);
    EXPECT_EQ(value_type_name(ports->outputs[0].port_type),
              c.output.name == "fixture" ? "fixture" : "array<fixture>");
    Result<NodeAnswer> got = node.run(NodeInputs{});
    ASSERT_TRUE(got.ok()) << got.error().text();
    // The whole answer is compared, so an extra output would fail here as well as a wrong name or
    // value.
    EXPECT_EQ(*got, NodeAnswer{c.output}) << c.settings;
  }
}

// Messages are compared in full. The key path is part of them: a wrong field inside a place reads
// `places.x`, while a wrong length or a missing field stops at `places`.
TEST(FixtureSource, Refusals) {
  const std::string both =
      "this fixture source has both `places` and a single pose (`x`, `y`, `angle`). Write every "
      "place in `places`, or drop `places` for one fixture.";
  // The first three cases write `angle`, `x` and `y` in turn beside a filled `places`. Two of them
  // write zero, the value an omitted field would have, so the clash cannot be detected by
  // comparing against the default. An empty `places` beside `x` is accepted, as the answers above
  // show.
  const std::pair<std::string, std::string> cases[] = {
      {"places = [[1, 2]]\nangle = 0", both},  // written counts, not the value
      {"places = [[1, 2]]\nx = 1", both},
      {"places = [[1, 2]]\ny = 0.0", both},
      {"places = [{ x = 1, y = 2, z = 3 }]",
       "parsing fixture_source params: unknown field `z`, expected one of `x`, `y`, `angle`\nin "
       "`places`"},
      {"places = [{ x = 1 }]", "parsing fixture_source params: missing field `y`\nin `places`"},
      {"places = [[1]]",
       "parsing fixture_source params: invalid length 1, expected struct Place with 3 "
       "elements\nin `places`"},
      {"places = [[]]",
       "parsing fixture_source params: invalid length 0, expected struct Place with 3 "
       "elements\nin `places`"},
      {"places = [[1, 2, 3, 4]]",
       "parsing fixture_source params: invalid length 4, expected fewer elements in array\nin "
       "`places`"},
      {"places = [{ x = \"1\", y = 2 }]",
       "parsing fixture_source params: invalid type: string \"1\", expected f64\nin `places.x`"},
      {"places = 5",
       "parsing fixture_source params: invalid type: integer `5`, expected a sequence\nin "
       "`places`"},
      {"x = true",
       "parsing fixture_source params: invalid type: boolean `true`, expected f64\nin `x`"},
      {"ambiguous = 1",
       "parsing fixture_source params: invalid type: integer `1`, expected a boolean\nin "
       "`ambiguous`"},
      {"relative_to = 3",
       "parsing fixture_source params: invalid type: integer `3`, expected a string\nin "
       "`relative_to`"},
  };
  for (const auto& [text, message] : cases) {
    FixtureSourceNode node;
    Result<NodePorts> ports = node.configure(params(text));
    // A configure that wrongly succeeds becomes an empty string, which matches no expected
    // message. The case then fails with its settings printed, and `error()` is not called on a
    // success.
    EXPECT_EQ(ports.ok() ? std::string() : ports.error().text(), message) << text;
  }
}

TEST(FixtureSource, ARefusalKeepsTheFixturesBefore) {
  FixtureSourceNode node;
  ASSERT_TRUE(node.configure(params("x = 1.0")).ok());
  // The refused settings carry x = 2, so an answer of x = 1 below proves that nothing of them was
  // stored before the refusal.
  EXPECT_FALSE(node.configure(params("places = [[1, 2]]\nx = 2.0")).ok());
  EXPECT_EQ(*node.run(NodeInputs{}), (NodeAnswer{{"fixture", pose(1, 0, 0)}}));
  // A reconfigure replaces both the fixtures and the declared output.
  Result<NodePorts> ports = node.configure(params("places = [[3, 4]]"));
  ASSERT_TRUE(ports.ok());
  EXPECT_EQ(ports->outputs.at(0).name, "fixtures");
  EXPECT_EQ(*node.run(NodeInputs{}), (NodeAnswer{{"fixtures", fixtures({pose(3, 4, 0)})}}));
}

// The parent comes from the input at run time and not from the settings, so one configured node
// can answer differently from frame to frame.
TEST(FixtureSource, MeasuredFromAnEarlierFixture) {
  const Fixture grandparent = pose(100, 50, 10, true);
  // The nonzero angle makes a wrong combination visible. Moving 5 along x from this fixture would
  // end near (23.5, 33.5), since 5 x cos 45° is about 3.54, while the expected pose stays at (5,
  // 0).
  Fixture found = pose(20, 30, 45);
  found.parent = Boxed<Fixture>(grandparent);
  // Builds an expected fixture whose parent is `found`, which in turn holds `grandparent`.
  // Comparing against it therefore covers both levels of the chain.
  auto placed = [&](Fixture f) {
    f.parent = Boxed<Fixture>(found);
    return f;
  };
  // The input is named after the setting, `relative_to`, and not after the reference
  // `locate.fixture` that the setting holds.
  const NodeInputs given{{{"relative_to", Value(found)}}, {}};

  FixtureSourceNode single;
  Result<NodePorts> ports = single.configure(params("relative_to = \"locate.fixture\"\nx = 5.0"));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  // Writing `relative_to` is what makes this port appear. It is required and typed as a fixture,
  // and it keeps the written reference.
  ASSERT_EQ(ports->inputs.size(), 1u);
  EXPECT_EQ(ports->inputs[0].name, "relative_to");
  EXPECT_EQ(ports->inputs[0].reference, std::optional<std::string>("locate.fixture"));
  EXPECT_TRUE(ports->inputs[0].required);
  EXPECT_EQ(value_type_name(ports->inputs[0].port_type), "fixture");
  // The parent is the delivered fixture with its own chain; the typed pose is not combined.
  EXPECT_EQ(*single.run(given), (NodeAnswer{{"fixture", placed(pose(5, 0, 0))}}));
  // A value of another kind is dropped: no parent.
  EXPECT_EQ(*single.run(NodeInputs{{{"relative_to", Value(std::int64_t{1})}}, {}}),
            (NodeAnswer{{"fixture", pose(5, 0, 0)}}));

  // Both places receive the same parent, and the second keeps its own angle of 90 beside the
  // parent's 45.
  FixtureSourceNode places;
  ASSERT_TRUE(
      places.configure(params("relative_to = \"locate.fixture\"\nplaces = [[1, 2], [3, 4, 90]]"))
          .ok());
  Result<NodeAnswer> got = places.run(given);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got,
            (NodeAnswer{{"fixtures", fixtures({placed(pose(1, 2, 0)), placed(pose(3, 4, 90))})}}));
  // Nothing carries over: the next frame's parent is that frame's fixture.
  EXPECT_EQ(*places.run(NodeInputs{{{"relative_to", Value(pose(0, 0, 0))}}, {}}),
            (NodeAnswer{{"fixtures",
                         fixtures({Fixture{1, 2, 0, false, Boxed<Fixture>(pose(0, 0, 0))},
                                   Fixture{3, 4, 90, false, Boxed<Fixture>(pose(0, 0, 0))}})}}));

  // Without `relative_to` written an input of that name is not read.
  FixtureSourceNode typed;
  // The same inputs are delivered as before, but the setting is absent, so the answer must have no
  // parent.
  ASSERT_TRUE(typed.configure(params("x = 5.0")).ok());
  EXPECT_EQ(*typed.run(given), (NodeAnswer{{"fixture", pose(5, 0, 0)}}));
}

}  // namespace
}  // namespace velmor::nodes
