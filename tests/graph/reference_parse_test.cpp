/*
 * Follows a reference from text to value: parsing it into a node id and path segments, settling it
 * on an output port, finding the type its path gives, and reading it out of a frame's answers.
 * Parsing leaves the port unset, with a port name still at the front of the path. resolve_port
 * then edits the reference in place, either moving that name into the port or filling in a main
 * port and leaving the path alone. The read test sets port and path by hand, so it does not depend
 * on resolve_port.
 */
#include <gtest/gtest.h>

#include "flow_fixture.hpp"
#include "graph/reference.hpp"

namespace velmor {
namespace {

// The type matters here, because resolve_port decides by it whether a path can be read from the
// main port.
PortDecl out(std::string name, ValueType type) {
  PortDecl decl;
  decl.name = std::move(name);
  decl.port_type = std::move(type);
  return decl;
}

using flow_fixture::of;

std::string parse_message(const std::string& text) {
  Result<Reference> r = parse_reference(text);
  return r.ok() ? "ok" : r.error().text();
}

TEST(ReferenceParse, SplitsIntoNodeAndSegmentsAndPrintsBack) {
  Result<Reference> list = parse_reference("blob.blobs[].area");
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->node, "blob");
  // The brackets become a segment of their own, so 'blobs[]' gives two entries, and printing joins
  // them again without a dot.
  EXPECT_EQ(list->path, (std::vector<std::string>{"blobs", "[]", "area"}));
  EXPECT_FALSE(list->port);
  EXPECT_EQ(reference_text(*list), "blob.blobs[].area");

  Result<Reference> bare = parse_reference("cam");
  ASSERT_TRUE(bare.ok());
  EXPECT_TRUE(bare->path.empty());
}

TEST(ReferenceParse, RefusalsNameTheFault) {
  const std::string picks =
      "'blob.blobs[0].area' picks one item out of a list, and a reference can only name a "
      "member, or every item with `[]`. Name the list, 'blob.blobs', and pick the item where it "
      "is used, as in `name[0]`, read a total of it, such as 'blob.stats.area.max', or read it "
      "from each item, as in 'blob.blobs[].area'";
  // With nothing between the dot and the brackets, 'a.[]' gets the refusal for picking an item,
  // not the one for an empty segment.
  const std::string empty_list =
      "'a.[]' picks one item out of a list, and a reference can only name a member, or every "
      "item with `[]`. Name the list, 'a.', and pick the item where it is used, as in `name[0]`, "
      "read a total of it, such as 'a.stats.area.max', or read it from each item, as in "
      "'a.[].area'";
  const std::pair<const char*, std::string> cases[] = {
      {"", "'' is not a valid reference"},
      {".a", "'.a' is not a valid reference"},
      {"a..b", "'a..b' has an empty path segment"},
      {"a.", "'a.' has an empty path segment"},
      {"blob[].x",
       "'blob[].x' starts with a node id, and a node is not a list. Name the list after it, as "
       "in 'blob.blobs[].fixture'"},
      {"blob.blobs[0].area", picks},
      {"a.[]", empty_list},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(parse_message(text), message) << text;
  EXPECT_NE(parse_message("a.b[][]"), "ok");  // one list read per segment
  EXPECT_EQ(parse_message("a b.c d"), "ok");  // white space is not special
}

TEST(ReferencePort, SettlesOnTheNamedMainOrStatusPort) {
  const std::vector<PortDecl> cam = {out("image", of(ValueTypeKind::Image)),
                                     out("count", of(ValueTypeKind::Int))};
  // With no path to go by, the port becomes 'image', the first one declared here, and the printed
  // form now names it.
  Reference r = *parse_reference("cam");
  ASSERT_TRUE(resolve_port(r, cam).ok());
  EXPECT_EQ(r.port, std::optional<std::string>("image"));
  EXPECT_EQ(reference_text(r), "cam.image");

  // 'count' matches a declared port, so it moves from the path into the port and leaves the path
  // empty.
  r = *parse_reference("cam.count");
  ASSERT_TRUE(resolve_port(r, cam).ok());
  EXPECT_TRUE(r.path.empty());
  EXPECT_EQ(reference_text(r), "cam.count");

  r = *parse_reference("blob.status");
  ASSERT_TRUE(resolve_port(r, {}).ok());  // status needs no declaration
  EXPECT_EQ(r.port, std::optional<std::string>("status"));

  const std::vector<PortDecl> blob = {out("blobs", ValueType::array(ValueType::record()))};
  r = *parse_reference("blob.blobs[].area");
  ASSERT_TRUE(resolve_port(r, blob).ok());
  // Parsing gave blobs, [], area; the first segment became the port and the other two remain to be
  // read from it.
  EXPECT_EQ(r.path, (std::vector<std::string>{"[]", "area"}));
  EXPECT_EQ(reference_text(r), "blob.blobs[].area");
  r = *parse_reference("blob.area");  // a list main port keeps the whole path
  ASSERT_TRUE(resolve_port(r, blob).ok());
  EXPECT_EQ(r.port, std::optional<std::string>("blobs"));
  EXPECT_EQ(r.path, (std::vector<std::string>{"area"}));
}

TEST(ReferencePort, RefusalsListWhatThereIs) {
  Reference r = *parse_reference("cam");
  EXPECT_EQ(resolve_port(r, {}).error().text(), "node 'cam' has no output ports");
  // Without any ports the message is the same whether or not the reference names one.
  r = *parse_reference("cam.x");
  EXPECT_EQ(resolve_port(r, {}).error().text(), "node 'cam' has no output ports");

  // 'area' names no port, and the fallback to the main port fails too, since an int has no
  // members.
  const std::vector<PortDecl> counted = {out("count", of(ValueTypeKind::Int))};
  r = *parse_reference("blob.area");
  Status failed = resolve_port(r, counted);
  EXPECT_EQ(failed.error().text(),
            "'area' is not an output port, and 'count' is int so it has no fields to read. "
            "Available ports: count");
  EXPECT_FALSE(r.port);  // untouched on failure
  EXPECT_EQ(r.path, (std::vector<std::string>{"area"}));

  // A fixture has a fixed set of members, so an unknown one is refused here and the known ones are
  // listed.
  const std::vector<PortDecl> located = {out("fixture", of(ValueTypeKind::Fixture)),
                                         out("score", ValueType::f32())};
  r = *parse_reference("find.z");
  EXPECT_EQ(resolve_port(r, located).error().text(),
            "'z' is not an output port. 'fixture' is fixture and its members are x, y, angle, "
            "ambiguous -- name the port as well if you meant one of those, as in "
            "'find.fixture.z'. Available ports: fixture, score");
}

TEST(ReferencePathType, KeepsListStructureOnly) {
  const ValueType records = ValueType::array(ValueType::record());
  const ValueType run_status = of(ValueTypeKind::RunStatus);
  // The prefix keeps a refusal from being mistaken for a type name.
  auto type_of = [](const ValueType& t, std::vector<std::string> path) {
    Result<ValueType> r = path_type(t, path);
    return r.ok() ? value_type_name(*r) : "error: " + r.error().text();
  };
  // The member itself becomes any, while the brackets keep the list around it, hence array<any>.
  EXPECT_EQ(type_of(records, {"[]", "area"}), "array<any>");
  EXPECT_EQ(type_of(records, {}), "array<record>");
  // A member read from something that is not a list gives any, without a check that 'x' exists.
  EXPECT_EQ(type_of(run_status, {"x"}), "any");
  EXPECT_EQ(type_of(run_status, {"[]"}),
            "error: `[]` reads each item of a list, and this is run_status");
  EXPECT_EQ(type_of(records, {"area"}),
            "error: this is a list, so `area` is not one of its fields. Write `[]` after the list "
            "to read `area` from each item");
  const ValueType nested =
      ValueType::record({{"edges", ValueType::array(of(ValueTypeKind::Point))}});
  // The declared type of 'edges' has to be used for this: had it been taken as any, the brackets
  // would give plain any, as in the next check.
  EXPECT_EQ(type_of(nested, {"edges", "[]", "x"}), "array<any>");
  EXPECT_EQ(type_of(of(ValueTypeKind::Any), {"[]"}), "any");
}

TEST(ReferenceRead, ReadsAnswersAndIsAbsentWithoutThem) {
  FrameAnswers answers;
  Record item1{{{"area", std::int64_t{4}}}};
  Record item2{{{"area", std::int64_t{9}}}};
  answers.set("blob", "blobs", Array{{item1, item2}});
  Reference r = *parse_reference("blob.blobs[].area");
  r.port = "blobs";
  r.path = {"[]", "area"};
  // The brackets apply the rest of the path to each item in order, so areas 4 and 9 come back as a
  // list of two.
  EXPECT_EQ(read_reference(answers, r), Value(Array{{std::int64_t{4}, std::int64_t{9}}}));

  Reference missing = *parse_reference("cam.image");
  missing.port = "image";
  missing.path.clear();
  // No answer was set for 'cam', and that reads as an absent value, not as an error.
  EXPECT_EQ(read_reference(answers, missing), Value(Absence{}));

  answers.set("blob", "blobs", std::int64_t{1});  // a later entry replaces
  // The stored value is now a plain integer, so the path through the list has to go before reading
  // it.
  r.path.clear();
  EXPECT_EQ(read_reference(answers, r), Value(std::int64_t{1}));
}

}  // namespace
}  // namespace velmor
