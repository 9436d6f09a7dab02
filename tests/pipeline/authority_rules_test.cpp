// Operator authority: collecting the grants, the rules against the type's parameters, and the
// test of one operator value.
#include <gtest/gtest.h>

#include <cmath>

#include "pipeline/authority.hpp"
#include "toml/parse.hpp"

namespace velmor {
namespace {

// Parses the text of an authority block. Bad TOML fails the test at this point and hands on an
// empty value, so what follows does not read a result that is not there.
toml::Value authority(const std::string& text) {
  auto root = toml::parse_value(text);
  EXPECT_TRUE(root.ok()) << root.error().root();
  return root ? *root : toml::Value();
}

ParamDecl param(std::string path, std::string type) {
  ParamDecl p;
  p.path = std::move(path);
  p.type = std::move(type);
  return p;
}

// Each parameter stands for one thing the rules look at: a limit, declared values, a file role,
// the expression type and a stored tally. `exposure` and `label` have none of these. A parameter
// added here also changes the sorted list in the message for an unknown name.
Manifest gauge() {
  Manifest m;
  m.param.push_back(param("exposure", "float"));
  m.param.push_back(param("edge.min_contrast", "float"));
  ParamDecl limit = param("max", "float");
  limit.limit = true;
  m.param.push_back(limit);
  ParamDecl mode = param("mode", "string");
  mode.values = {"fast", "fine"};
  m.param.push_back(mode);
  m.param.push_back(param("label", "string"));
  ParamDecl file = param("template", "string");
  file.file = FileRole::read;
  m.param.push_back(file);
  m.param.push_back(param("test", "expression"));
  ParamDecl tally = param("name", "string");
  tally.store = true;
  m.param.push_back(tally);
  return m;
}

// Runs the two stages as one: collecting the grants from the TOML, then testing them against the
// type. The first error ends it, so the rules never see grants that could not be collected.
std::string rules(const std::string& text) {
  AuthorityGrants grants;
  Status s = authority_collect(authority(text), "", grants);
  if (s.ok()) s = authority_grant_rules("gauge", gauge(), grants);
  return s.ok() ? "ok" : s.error().text();
}

TEST(AuthorityCollect, PathsAndShapes) {
  AuthorityGrants a, b;
  // A dotted header and nested inline tables must give the same key, the path joined with dots.
  // The size is asserted before begin() is read, since that would be undefined on an empty map.
  ASSERT_TRUE(authority_collect(authority("[edge.min_contrast]\noperator = 'none'\n"), "", a).ok());
  ASSERT_TRUE(
      authority_collect(authority("edge = { min_contrast = { operator = 'none' } }"), "", b).ok());
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a.begin()->first, "edge.min_contrast");
  EXPECT_EQ(b.begin()->first, "edge.min_contrast");
  EXPECT_EQ(rules("exposure = 3"),
            "`authority.exposure` is not a table. An authority block declares `operator`, and "
            "bounds where it grants a range");
  // An unknown word is refused with the accepted ones listed, so a misspelt grant does not quietly
  // become `none`.
  EXPECT_EQ(rules("[exposure]\noperator = 'adjst'\n"),
            "in `authority.exposure`: unknown variant `adjst`, expected one of `none`, `adjust`, "
            "`select`, `reset`");
  // A table without `operator` is one more step of the path.
  EXPECT_EQ(rules("[exposure]\nmin = 1\n"),
            "`authority.exposure.min` is not a table. An authority block declares `operator`, and "
            "bounds where it grants a range");
  AuthorityGrants none;
  EXPECT_EQ(authority_collect(toml::Value::integer(1), "", none).error().text(),
            "`authority` is not a table");
}

TEST(AuthorityRules, GrantsAgainstTheType) {
  struct Case {
    std::string text;
    std::string want;
  };
  // The order of the rules shows in the messages: a grant with `min` alone lacks a `reason` too,
  // but the missing bound is reported. Bounds are compared as numbers, so 5 and 5.0 are equal and
  // leave no range. A limit is refused even for 'none'. `select` passes on the plain string
  // `label` without declared values, but not on a float, a file or an expression.
  const Case cases[] = {
      {"[exposure]\noperator = 'adjust'\nmin = 1\nmax = 5\nreason = ''\n", "ok"},
      {"[mode]\noperator = 'select'\n", "ok"},
      {"[label]\noperator = 'select'\n", "ok"},
      {"[name]\noperator = 'reset'\n", "ok"},
      {"[gain]\noperator = 'none'\n",
       "`gauge` has no parameter `gain`, so nothing can be given authority over it. It declares: "
       "edge.min_contrast, exposure, label, max, mode, name, template, test"},
      {"[max]\noperator = 'none'\n",
       "`max` is a tolerance limit, and no operator may be given authority over a limit: one "
       "that can be widened from the floor is not a limit, and the sign-off on the deployed "
       "pipeline stops meaning anything.\nRemove this `[node.authority]` block. What the floor "
       "usually needs instead is authority over the *setting* that drifted, such as an exposure "
       "or a threshold, not over the judgement about it."},
      {"[exposure]\noperator = 'adjust'\nmin = 1\n",
       "`exposure` grants `adjust` with no bounds. A range is what is being granted: without one "
       "this is authority over any value at all, and the operator view becomes a second "
       "configuration surface outside version control.\nAdd `min` and `max`."},
      {"[exposure]\noperator = 'adjust'\nmin = 5\nmax = 5.0\nreason = 'r'\n",
       "`exposure` grants min 5 and max 5"},
      {"[exposure]\noperator = 'adjust'\nmin = 1\nmax = 5\n",
       "`exposure` grants `adjust` with no `reason`. It is what the operator reads at the "
       "control, and a bound with no explanation is one somebody eventually widens."},
      {"[exposure]\noperator = 'select'\n",
       "`exposure` grants `select`, but it is a `float` with no declared values to select from"},
      {"[exposure]\noperator = 'reset'\n",
       "`exposure` grants `reset`, and it names nothing that can be reset. A `reset` grant sits "
       "on the parameter that names a counter's tally, a counter's `name`, so the floor can "
       "clear the count. To let the floor put a setting back, grant `adjust`: putting it back "
       "comes with it."},
      // The floor may never choose what a file or an expression setting points at.
      {"[template]\noperator = 'select'\n",
       "`template` grants `select`, and it names a file. The floor cannot be given the choice of "
       "what that points at; set it in `[node.params]`, or grant `select` on a setting with "
       "declared values."},
      {"[test]\noperator = 'select'\n",
       "`test` grants `select`, and it names an expression. The floor cannot be given the choice "
       "of what that points at; set it in `[node.params]`, or grant `select` on a setting with "
       "declared values."},
  };
  for (const Case& c : cases) EXPECT_EQ(rules(c.text), c.want) << c.text;
}

TEST(AuthorityCheck, OperatorValues) {
  // Grants `adjust` from 20 to 120, with a reason and no declared values.
  AuthorityDecl adjust{OperatorGrant::adjust, 20, 120, "r", {}};
  auto check = [](const AuthorityDecl& d, const toml::Value& v) {
    Status s = authority_check(d, v);
    return s.ok() ? std::string("ok") : s.error().text();
  };
  // Both bounds belong to the range, and whole and floating numbers are accepted alike.
  EXPECT_EQ(check(adjust, toml::Value::integer(20)), "ok");
  EXPECT_EQ(check(adjust, toml::Value::floating(120)), "ok");
  EXPECT_EQ(check(adjust, toml::Value::integer(50)), "ok");
  EXPECT_EQ(check(adjust, toml::Value::floating(19.5)),
            "19.5 is below the 20 this pipeline granted");
  EXPECT_EQ(check(adjust, toml::Value::floating(121)),
            "121 is above the 120 this pipeline granted");
  // NaN compares false with any number, so a test written as "value < 20" would let it through.
  // The bound has to be tested so that a failed comparison refuses the value.
  EXPECT_EQ(check(adjust, toml::Value::floating(NAN)), "NaN is below the 20 this pipeline granted");
  // Text that looks like a number is not converted.
  EXPECT_EQ(check(adjust, toml::Value::string("50")), "`adjust` takes a number, not `\"50\"`");

  // A selected value must be one of those the parameter declares.
  AuthorityGrants grants;
  ASSERT_TRUE(authority_collect(authority("[mode]\noperator = 'select'\n"), "", grants).ok());
  // Has to run before the grant is used: the TOML above holds no values, so fast and fine reach
  // the grant from the type's parameter in this step.
  ASSERT_TRUE(authority_grant_rules("gauge", gauge(), grants).ok());
  // A reference into `grants`, which therefore has to outlive the checks below.
  const AuthorityDecl& select = grants.at("mode");
  EXPECT_EQ(check(select, toml::Value::string("fine")), "ok");
  EXPECT_EQ(check(select, toml::Value::string("/etc/passwd")),
            "`select` takes one of the declared values (fast, fine), not \"/etc/passwd\"");
  // A value that is no string is refused with a shorter message, without the list and without
  // quoting the value.
  EXPECT_EQ(check(select, toml::Value::integer(1)), "`select` takes one of the declared values");

  // A default grant gives no authority, so a parameter without a block refuses operator values.
  EXPECT_EQ(check(AuthorityDecl{}, toml::Value::integer(1)),
            "this parameter grants no operator authority. Add a `[node.authority.<param>]` block "
            "to the pipeline to let the floor change it");
  // `reset` refuses each value by its kind; the action it grants takes none.
  EXPECT_EQ(check(AuthorityDecl{OperatorGrant::reset, {}, {}, {}, {}}, toml::Value::integer(1)),
            "`reset` clears a counter's tally; it does not set a value. Grant `adjust` to let the "
            "floor set one");
}

}  // namespace
}  // namespace velmor
