// Every validation rule of manifest loading, as a table of manifest snippets and what loading says.
#include <gtest/gtest.h>

#include <string>

#include "manifest/manifest_load.hpp"

namespace velmor {
namespace {

// A valid manifest with room for extra `[type]` lines and for further tables after it.
std::string manifest(const std::string& type_extra, const std::string& body) {
  // `type_extra` must come before `body`, because a TOML key belongs to the last table header
  // above it: once `body` opens a table, a line such as `aliases = [...]` would no longer be part
  // of `[type]`. For the same reason `type_extra` may hold only keys. The id `t` and the name `T`
  // are what the expected messages quote, so changing them here breaks the rows that mention them.
  return "manifest_version = 1\n"
         "[type]\n"
         "id = \"t\"\n"
         "name = \"T\"\n"
         "plugin = \"p\"\n"
         "version = \"0.1.0\"\n"
         "category = \"Measurements\"\n"
         "summary = \"Measures.\"\n" +
         type_extra + "\n" + body;
}

// One row of the table: two snippets for `manifest()` and the outcome that loading them must have.
// Rows are filled by position, so a new field belongs at the end with a default value, or the
// existing rows would shift their strings into the wrong members.
struct Case {
  // Shown with a failure to tell which row it came from. The loop also compares it with "version
  // 2" to skip that row, so that label cannot be changed alone.
  const char* label;
  // Extra key lines for the `[type]` table, such as an icon or aliases.
  std::string type_extra;
  // Whole tables placed after `[type]`, each with its own header.
  std::string body;
  std::string expected;  // empty: accepted
  // Set for messages that end in wording from a parser, such as the reason a `when` clause does
  // not parse. `expected` then holds the loader's own beginning, and the test asks that something
  // follows it.
  bool prefix_only = false;
};

// These shared message parts must stay above `kCases`. They are built at start-up in the order
// they are defined in this file, and the table's rows copy from them while it is being built, so a
// part defined below the table would still be unconstructed at that moment.
const std::string kShapes = "path, circle, ellipse, rect, line, polyline, polygon, g";
// The order is part of the expected text, since the message is compared as a whole. An attribute
// added to the loader's list has to be added here at the same place.
const std::string kAttributes =
    "d, cx, cy, r, rx, ry, x, y, x1, y1, x2, y2, points, width, height, fill, stroke, "
    "stroke-width, stroke-linecap, stroke-linejoin, fill-rule, transform, opacity";
// The tail of a message that begins with the rejected word in quotes. The row for `speed` puts
// "'speed' " in front, so this text starts at the verb.
const std::string kNotDimension =
    "is not a dimension. The six are: length, angle, time, intensity, count, ratio. Units are "
    "never declared here: they come from the source's calibration.";
// Ports, fields and `yields` all reject an unknown type with this same tail after the quoted name.
// The rows differ in what precedes it, for example "port 'a': 'list' " or "field 'b.x': 'real' ".
const std::string kNotValueType =
    "is not a value type. The types are: any, bool, int, f32, f64, string, point, region, "
    "fixture, transform, image, label_map, status, run_status, record, `array<T>` for a list and "
    "`enum<name>` for a declared enum.";

std::string icon(const std::string& svg) {
  // Triple single quotes make a TOML literal string, in which quotes and backslashes stand for
  // themselves. Markup with either kind of quote reaches the loader unchanged, as the rows with a
  // quoted `>` or a quoted `"` need. The markup itself must not contain three single quotes in a
  // row, which would end the string early.
  return "icon = '''" + svg + "'''";
}

// The expected refusal of a colour. The value is repeated as the markup wrote it, so
// `fill="#ff0000"` is quoted in full, and an attribute without a value shows as an empty pair of
// backquotes.
std::string paint(const std::string& name, const std::string& value) {
  return "in manifest 't': `icon` paints `" + name + "` as `" + value +
         "`. An icon may use only `currentColor` or `none`, because the editor has a light theme "
         "and a dark one and a fixed colour is a tool nobody can see in one of them.";
}

// Some rows hold two faults on purpose, to pin which one is reported. `<use href>` is refused for
// its element, not its attribute; a second check with a repeated id and an unparsable `when` is
// refused for the id; a branch with both keys is refused before `nowhere` is looked up. Others pin
// details of wording: default inputs declared as b, a are listed as a, b; `net` names only the
// rejected `udp`; `requires_one_of` entries count from 1. Rows that must be accepted sit beside
// the refusals they border on.
const Case kCases[] = {
    {"smallest manifest", "", "", ""},
    {"version 2", "", "", "", false},  // replaced below: the version lives at the top
    // 1-2 capabilities
    {"files read", "", "[capabilities]\nfiles = \"read\"",
     "t: [capabilities] files = \"read\" is not a capability. Write files = \"write\", for files "
     "under the inspection's folder."},
    {"net udp", "", "[capabilities]\nnet = [\"tcp\", \"udp\"]",
     "t: [capabilities] net = [\"udp\"] is not one this engine provides. It provides net = "
     "[\"tcp\"]."},
    {"capabilities allowed", "", "[capabilities]\nfiles = \"write\"\nnet = []\nsecrets = true", ""},
    // 3 branches
    {"branch without name", "", "[[branch]]\nguide = \"g\"",
     "t: a [[branch]] needs a `name`, or `from` naming the list parameter its arrows come from"},
    {"branch with both", "", "[[branch]]\nname = \"a\"\nfrom = \"nowhere\"",
     "t: [[branch]] 'a' has both a `name` and `from = \"nowhere\"`; it is one arrow called "
     "`name`, or one arrow per item of the list `from` names"},
    {"branch from enum", "",
     "[[param]]\npath = \"cases\"\ntype = \"enum\"\n[[branch]]\nfrom = \"cases\"",
     "t: [[branch]] takes its arrows `from = \"cases\"`, which is not a `list` parameter of this "
     "type"},
    {"branch from list", "",
     "[[param]]\npath = \"cases\"\ntype = \"list\"\n[[branch]]\nfrom = \"cases\"\n[[branch]]\n"
     "name = \"other\"",
     ""},
    // 4 icon
    {"icon path", icon("<path d=\"M4 4h16\" stroke=\"currentColor\" fill=\"none\"/>"), "", ""},
    {"icon nested group",
     icon("<g transform=\"rotate(45)\"><circle cx=\"12\" cy=\"12\" r=\"4\"/></g>"), "", ""},
    {"icon blank", "icon = \"  \\n \"", "",
     "in manifest 't': `icon` is empty. Leave the key out instead."},
    {"icon comment", icon("<path d=\"M0 0\"/><!-- hi -->"), "",
     "in manifest 't': `icon` contains a declaration or a comment. It is the inside of an SVG, "
     "so only shapes belong in it."},
    {"icon closing svg", icon("<path d=\"M0 0\"/></svg>"), "",
     "in manifest 't': `icon` carries its own `<svg>` wrapper. Write only what goes inside one: "
     "the viewBox, the stroke weight and the cap style are set by the editor, so that every "
     "tool's picture is drawn to the same 24x24 grid."},
    {"icon text element", icon("<text x=\"1\">A</text>"), "",
     "in manifest 't': `icon` uses <text>, which is not one of the shapes an icon may draw: " +
         kShapes + "."},
    {"icon use before href", icon("<use href=\"#a\"/>"), "",
     "in manifest 't': `icon` uses <use>, which is not one of the shapes an icon may draw: " +
         kShapes + "."},
    {"icon onclick", icon("<path d=\"M0 0\" onclick=\"x()\"/>"), "",
     "in manifest 't': `icon` sets the event handler `onclick`."},
    {"icon handler behind a quoted >", icon("<path d='>' onload='x()'/>"), "",
     "in manifest 't': `icon` sets the event handler `onload`."},
    {"icon handler behind a quoted quote", icon("<path d='\"' onload='x()' />"), "",
     "in manifest 't': `icon` sets the event handler `onload`."},
    {"icon xlink href", icon("<path xlink:href=\"http://x\"/>"), "",
     "in manifest 't': `icon` sets `xlink:href`. An icon that can reference something is an "
     "icon that can fetch it, and the editor is offline by design."},
    {"icon hex fill", icon("<path fill=\"#ff0000\"/>"), "", paint("fill", "#ff0000")},
    {"icon fill without value", icon("<path fill/>"), "", paint("fill", "")},
    {"icon dasharray", icon("<path stroke-dasharray=\"2\"/>"), "",
     "in manifest 't': `icon` sets `stroke-dasharray`, which is not one of the attributes an "
     "icon may set: " +
         kAttributes + "."},
    {"icon unclosed element", icon("<path d=\"M0 0\">"), "",
     "in manifest 't': `icon` is not well-formed markup", true},
    // 5-7 names and palette
    {"alias of spaces", "aliases = [\"  \"]", "",
     "in manifest 't': an empty `aliases` entry matches every search."},
    {"alias equal to name", "aliases = [\"T\"]", "",
     "in manifest 't': alias 'T' is already this type's id or name. `aliases` is for the *other* "
     "names it answers to, such as the benchmark's spelling of the same tool."},
    {"alias differing in case", "aliases = [\"T_\", \"tT\"]", "", ""},
    {"also_in repeats category", "also_in = [\"Measurements\"]", "",
     "in manifest 't': category 'Measurements' is already this type's `category`. `also_in` names "
     "the *further* palette categories it belongs in."},
    {"also_in off the palette", "also_in = [\"locators\"]", "",
     "in manifest 't': 'locators' is not a palette category. The categories are Locators, "
     "Analysis/Processing, 3D, Measurements, Readers, Classification, Image, Flow Control, "
     "Registration, Utilities, Recipes/Persistence, Communication. They are the incumbent tool's, "
     "spelled its way, because that is the word somebody arriving from it already has for the "
     "drawer."},
    // 8-10 inputs and the status port
    {"two default inputs", "",
     "[[input]]\nname = \"b\"\ntypes = [\"any\"]\ndefault_port = true\n[[input]]\nname = \"a\"\n"
     "types = [\"any\"]\ndefault_port = true",
     "in manifest 't': inputs [\"a\", \"b\"] are both marked `default_port`, and a bare node "
     "reference resolves to exactly one. Keep `default_port = true` on one of them."},
    {"one default name twice", "",
     "[[input]]\nname = \"a\"\ntypes = [\"f32\"]\ndefault_port = true\nwhen = \"params.m == 1\"\n"
     "[[input]]\nname = \"a\"\ntypes = [\"point\"]\ndefault_port = true\n",
     ""},
    {"annotates a single input", "annotates = \"show\"",
     "[[input]]\nname = \"show\"\ntypes = [\"any\"]",
     "in manifest 't': `annotates = \"show\"` names no list input. It says which input's "
     "references the picture shows, so it names an `[[input]]` with `variadic = true`."},
    {"status port", "", "[[port]]\nname = \"status\"\ntype = \"run_status\"",
     "in manifest 't': `status` is generated by the engine on every node and is deliberately "
     "outside a manifest's control. A node type that could redefine its own run status could lie "
     "to the status node, and the status node is what the controller trusts. Remove the `status` "
     "port; a judging node's answer is called `verdict`."},
    // 11-12 scan and dimensions
    {"scan on a point", "", "[[param]]\npath = \"p\"\ntype = \"point\"\nscan = \"along\"",
     "in manifest 't': parameter 'p' declares `scan` and is a point, not a region. `scan` says "
     "how a tool traverses a *region*, which is the only thing that has a direction to draw."},
    {"scan across", "", "[[param]]\npath = \"r\"\ntype = \"region\"\nscan = \"across\"",
     "in manifest 't': parameter 'r' declares scan = \"across\", which this engine does not "
     "know. Accepted: along. Leave the key out if the tool does not traverse its region in a "
     "direction."},
    {"int without dimension", "", "[[param]]\npath = \"n\"\ntype = \"int\"",
     "in manifest 't': parameter 'n' is numeric and declares no `dimension`. Every number "
     "carries one: write `dimension = \"count\"` or `\"ratio\"` if it is neither a length nor an "
     "angle, or `dimension_from` if another parameter decides it."},
    {"parameter dimension word", "",
     "[[param]]\npath = \"n\"\ntype = \"f32\"\ndimension = \"speed\"",
     "in manifest 't', parameter 'n': 'speed' " + kNotDimension},
    // 13 ports
    {"port exponent 1.5", "",
     "[[port]]\nname = \"a\"\ntype = \"f32\"\ndimension = { length = 1.5 }",
     "in manifest 't', port 'a': the exponent for 'length' must be a whole number"},
    {"port dimension integer", "", "[[port]]\nname = \"a\"\ntype = \"f32\"\ndimension = 3",
     "in manifest 't', port 'a': a dimension is a name or a table of exponents, not integer"},
    {"port speed table", "",
     "[[port]]\nname = \"v\"\ntype = \"f32\"\ndimension = { length = 1, time = -1 }", ""},
    {"port tune unknown", "", "[[port]]\nname = \"a\"\ntype = \"f32\"\ntune = \"focus\"",
     "in manifest 't', port 'a': tune = \"focus\" is not a preset. The presets are edge, match, "
     "read-rate"},
    {"port tune type", "", "[[port]]\nname = \"a\"\ntype = \"f32\"\ntune = \"read-rate\"",
     "in manifest 't', port 'a': the read-rate preset scores a bool, and this port is a f32"},
    {"port type list", "", "[[port]]\nname = \"a\"\ntype = \"list\"",
     "in manifest 't', port 'a': 'list' " + kNotValueType},
    {"port type array<", "", "[[port]]\nname = \"a\"\ntype = \"array<\"",
     "in manifest 't', port 'a': 'array<' " + kNotValueType},
    // 14-17 parameter references
    {"int with dimension_from nowhere", "",
     "[[param]]\npath = \"n\"\ntype = \"int\"\ndimension_from = \"units\"",
     "in manifest 't': parameter 'n' takes its dimension from 'units', which is not a parameter "
     "of this node type."},
    {"file_in nowhere", "", "[[param]]\npath = \"f\"\ntype = \"string\"\nfile_in = [\"dir\"]",
     "in manifest 't': parameter 'f' names a file inside 'dir', which is not a parameter of this "
     "node type."},
    {"file_in a plain string", "",
     "[[param]]\npath = \"dir\"\ntype = \"string\"\nfile = \"read\"\n[[param]]\npath = \"f\"\n"
     "type = \"string\"\nfile_in = [\"dir\"]",
     "in manifest 't': parameter 'f' names a file inside 'dir', but 'dir' is neither `file = "
     "\"read_dir\"` nor a `registry` name. One of those is what tells the engine how to find the "
     "folder."},
    {"file_in a registry", "",
     "[[param]]\npath = \"cam\"\ntype = \"string\"\nregistry = \"camera\"\n[[param]]\npath = "
     "\"f\"\ntype = \"string\"\nfile_in = [\"cam\"]",
     ""},
    {"folder input without frame", "",
     "[[param]]\npath = \"dir\"\ntype = \"string\"\nfile = \"read_dir\"\ninput_path = true",
     "in manifest 't': `--input` names one picture, so a source whose `input_path` parameter is "
     "a folder (`file = \"read_dir\"`) must also declare `input_frame = true` on the parameter "
     "that takes the file name, and only such a source may declare it."},
    {"folder input with frame", "",
     "[[param]]\npath = \"dir\"\ntype = \"string\"\nfile = \"read_dir\"\ninput_path = true\n"
     "[[param]]\npath = \"name\"\ntype = \"string\"\ninput_frame = true",
     ""},
    {"input_source off the values", "",
     "[[param]]\npath = \"src\"\ntype = \"enum\"\nvalues = [\"camera\", \"file\"]\ninput_source = "
     "\"disk\"",
     "in manifest 't': parameter 'src' declares input_source = \"disk\", which is not one of its "
     "values (camera, file)"},
    {"chain without clauses", "", "[[param]]\npath = \"ops\"\ntype = \"chain\"",
     "in manifest 't': parameter 'ops' is a chain and declares no `[[param.clause]]`. A chain is "
     "an ordered list of typed clauses; without their schema the editor has nothing to offer and "
     "nothing to validate."},
    {"clauses on a list", "",
     "[[param]]\npath = \"ops\"\ntype = \"list\"\n[[param.clause]]\nop = \"erode\"\nname = \"E\"",
     "in manifest 't': parameter 'ops' declares clauses but is a `list`. Clauses belong to "
     "`chain`."},
    // 18 fields
    {"field of a nested path", "",
     "[[port]]\nname = \"blobs\"\ntype = \"array<record>\"\n[[field]]\nof = \"blobs\"\nname = "
     "\"axis\"\ntype = \"record\"\n[[field]]\nof = \"blobs.axis\"\nname = \"angle\"\ntype = "
     "\"f32\"\ndimension = \"angle\"",
     ""},
    {"field of an undeclared segment", "",
     "[[port]]\nname = \"blobs\"\ntype = \"array<record>\"\n[[field]]\nof = \"blobs.axis\"\nname "
     "= \"angle\"\ntype = \"f32\"\ndimension = \"angle\"",
     "in manifest 't': field 'angle' says it belongs to port 'blobs.axis', which this node type "
     "does not declare."},
    {"field type", "",
     "[[port]]\nname = \"b\"\ntype = \"record\"\n[[field]]\nof = \"b\"\nname = \"x\"\ntype = "
     "\"real\"",
     "in manifest 't', field 'b.x': 'real' " + kNotValueType},
    // 19-20 yields
    {"yields on a string", "", "[[param]]\npath = \"e\"\ntype = \"string\"\nyields = \"bool\"",
     "in manifest 't': parameter 'e' declares `yields` and is `string`, not an expression. "
     "`yields` says what an expression has to come out as; on anything else there is nothing to "
     "come out."},
    {"yields boolean", "", "[[param]]\npath = \"e\"\ntype = \"expression\"\nyields = \"boolean\"",
     "in manifest 't', parameter 'e': `yields`: 'boolean' " + kNotValueType},
    {"entry yields on a string", "",
     "[[param]]\npath = \"out\"\ntype = \"list\"\nentry = [{ name = \"when\", type = \"string\", "
     "yields = \"bool\" }]",
     "in manifest 't': entry 'when' of parameter 'out' declares `yields` and is `string`, not an "
     "expression."},
    {"entry yields boolean", "",
     "[[param]]\npath = \"out\"\ntype = \"list\"\nentry = [{ name = \"when\", type = "
     "\"expression\", yields = \"boolean\" }]",
     "in manifest 't', parameter 'out' entry 'when': `yields`: 'boolean' " + kNotValueType},
    // 21-22 port sources
    {"starts_on and derived", "",
     "[[port]]\nname = \"s{n}\"\ntype = \"point\"\nstarts_on = true\nderived_from = \"fit.count\"",
     "in manifest 't': port 's{n}' is `starts_on` and also derived from 'fit.count'. A derived "
     "port is one name per entry of a list, so there is no single port for a new node to start "
     "with -- drop `starts_on`, and let whoever adds the entries switch the ports on with "
     "`velmor outputs`."},
    {"fields_from nowhere", "", "[[port]]\nname = \"r\"\ntype = \"record\"\nfields_from = \"out\"",
     "in manifest 't': port 'r' takes its fields from 'out', which is not a parameter of this "
     "node type."},
    {"fields_from facts", "",
     "[[port]]\nname = \"r\"\ntype = \"record\"\nfields_from = \"facts.class_names\"", ""},
    // 23-24 enums
    {"enum without ok", "", "[[enum]]\nname = \"rs\"\n[[enum.value]]\nname = \"fine\"",
     "in manifest 't': enum 'rs' has no `ok` value. Add one: every domain enum includes `ok`, "
     "because that is what lets one predicate answer \"did this work\" across every enum without "
     "the engine knowing any of their names."},
    {"enum port undeclared", "", "[[port]]\nname = \"s\"\ntype = \"enum<>\"",
     "in manifest 't': port 's' is `enum<>` and no `[[enum]]` block declares ''. The values "
     "would render as bare words with nowhere to look them up: add an `[[enum]]` block with "
     "`name = \"\"` that lists them."},
    {"enum port declared", "",
     "[[port]]\nname = \"s\"\ntype = \"enum<rs>\"\n[[enum]]\nname = \"rs\"\n[[enum.value]]\nname "
     "= \"ok\"",
     ""},
    // 25 checks
    {"two checks share an id", "",
     "[[check]]\nid = \"c\"\nseverity = \"hint\"\nwhen = \"true\"\nmessage = \"m\"\n[[check]]\nid "
     "= \"c\"\nseverity = \"error\"\nwhen = \"(((\"\nmessage = \"m\"",
     "in manifest 't': two checks share the id 'c'"},
    {"check when does not parse", "",
     "[[check]]\nid = \"c\"\nseverity = \"hint\"\nwhen = \"count(params.x) <\"\nmessage = \"m\"",
     "in manifest 't', check 'c': its `when` clause: ", true},
    // conditions of ports, inputs and one-of groups
    {"port when does not parse", "",
     "[[port]]\nname = \"a\"\ntype = \"bool\"\nwhen = \"params.mode ==\"",
     "in manifest 't', port 'a': its `when` clause: ", true},
    {"port when reads the graph", "",
     "[[port]]\nname = \"a\"\ntype = \"bool\"\nwhen = \"inputs.image == 1\"",
     "in manifest 't', port 'a': its `when` clause: a port's `when` sees `params` and `facts`; "
     "'inputs' is not in scope. The port set is decided before anything is wired, so a predicate "
     "that could read the graph would be deciding what to wire from what is wired."},
    {"input when does not parse", "",
     "[[input]]\nname = \"a\"\ntypes = [\"any\"]\nwhen = \"'open\"",
     "in manifest 't', input 'a': its `when` clause: ", true},
    {"one-of when does not parse", "", "[[requires_one_of]]\nany = [\"a\"]\nwhen = \"and\"",
     "in manifest 't', `requires_one_of` entry 1: its `when` clause: ", true},
    {"conditions that parse", "",
     "[[input]]\nname = \"a\"\ntypes = [\"any\"]\nwhen = \"params.mode != 'expression'\"\n"
     "[[port]]\nname = \"p\"\ntype = \"bool\"\nwhen = \"facts.task == 'detect' or params.x[0]\"",
     ""},
};

// Each row is loaded on its own, so no row depends on another. Accepted rows need only load; what
// the manifest then contains is not looked at here.
TEST(ManifestLoad, EveryRuleAcceptsOrRefusesWithItsMessage) {
  for (const Case& c : kCases) {
    // The trace lasts until the end of the iteration and adds the label to any failure inside it.
    // Without it a failure would name the same line whichever row caused it.
    SCOPED_TRACE(c.label);
    // `manifest()` writes version 1 at the top and neither snippet can alter that, so this row
    // cannot express its case. `VersionAndReadingFailures` edits the text itself instead.
    if (std::string(c.label) == "version 2") continue;
    Result<Manifest> loaded = manifest_load(manifest(c.type_extra, c.body));
    if (c.expected.empty()) {
      // The error is read only when the check fails, because the streamed part of a gtest
      // assertion is not evaluated on success. That keeps `error()` from being called on a result
      // that loaded.
      EXPECT_TRUE(loaded.ok()) << loaded.error().text();
      continue;
    }
    // Fatal, because the lines below read the error, which a loaded manifest does not have. It
    // leaves the whole test, so a row that is wrongly accepted also hides the rows after it,
    // whereas a wrong message lets the loop go on.
    ASSERT_FALSE(loaded.ok());
    if (c.prefix_only) {
      EXPECT_TRUE(loaded.error().text().starts_with(c.expected)) << loaded.error().text();
      // The start alone is not enough: a message cut off right after "its `when` clause: " would
      // pass the check above. Requiring a longer text shows that a reason was added, without tying
      // the row to its wording.
      EXPECT_GT(loaded.error().text().size(), c.expected.size());
    } else {
      // The whole text is compared, so a reworded message needs its row changed in the same step.
      EXPECT_EQ(loaded.error().text(), c.expected);
    }
  }
}

// Covers failures that arise before the numbered rules can run: a version that is not supported, a
// table lacking a required key, and text that is not TOML.
TEST(ManifestLoad, VersionAndReadingFailures) {
  std::string two = manifest("", "");
  // The search stops at the first "= 1", which is the one in `manifest_version = 1` on the first
  // line. The type's own version does not match, since a quote follows its equals sign.
  two.replace(two.find("= 1"), 3, "= 2");
  Result<Manifest> loaded = manifest_load(two);
  ASSERT_FALSE(loaded.ok());
  // Unlike the rule messages, this one does not name the manifest by its id.
  EXPECT_EQ(loaded.error().text(), "manifest_version 2 is not one this engine reads (it reads 1)");

  // A reading failure keeps the reader's rendered error beneath the loader's context.
  Result<Manifest> unreadable = manifest_load(manifest("", "[[port]]\nname = \"a\""));
  // The snippet is valid TOML, but its port has no `type`, so it fails when the tables are read
  // into a manifest and not in a rule.
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().contexts().front(), "parsing node manifest");
  // The full text is the context, a colon, then the reader's error. The two ends are checked and
  // the middle, which gives the position, is left free.
  EXPECT_TRUE(unreadable.error().text().starts_with("parsing node manifest: TOML parse error at"));
  EXPECT_TRUE(unreadable.error().text().ends_with("missing field `type`"));
  // Callers can recognise this kind of failure by the flag, without searching the message.
  EXPECT_TRUE(unreadable.error().is_unreadable_format());

  // The doubled equals sign breaks the TOML syntax itself. The context is the same as for the
  // missing key above, so both kinds of reading failure look alike from outside.
  Result<Manifest> not_toml = manifest_load("manifest_version = = 1");
  ASSERT_FALSE(not_toml.ok());
  EXPECT_EQ(not_toml.error().contexts().front(), "parsing node manifest");
}

// When rules are added or moved, their order is visible to users: a manifest with several faults
// shows one message at a time. This body breaks three rules and expects the first.
TEST(ManifestLoad, RulesRunInOrderAndTheFirstFailureWins) {
  // A bad `files` (rule 1) is reported before a branch without a name (rule 3) and a status port.
  Result<Manifest> loaded =
      manifest_load(manifest("",
                             "[capabilities]\nfiles = \"read\"\n[[branch]]\n[[port]]\nname = "
                             "\"status\"\ntype = \"bool\""));
  ASSERT_FALSE(loaded.ok());
  // The beginning is enough to tell the three possible messages apart; the full wording is pinned
  // by the "files read" row of the table.
  EXPECT_TRUE(loaded.error().text().starts_with("t: [capabilities] files"))
      << loaded.error().text();
}

// Tests the two parsers directly, without a manifest around them, so their errors come without the
// "in manifest 't', port 'a': " that the loader puts in front.
TEST(ValueTypes, NamesAndDimensions) {
  toml::Table length_per_time;
  // `time` goes in before `length` to show that the exponents are matched by name and not by
  // position.
  length_per_time.add("time", toml::Value::integer(-1));
  length_per_time.add("length", toml::Value::integer(1));
  const toml::Value speed = toml::Value::table(length_per_time);
  EXPECT_EQ(parse_dimension(speed).value(), (Dimension{.length = 1, .time = -1}));
  // An empty table has no exponents, which gives the dimension with all of them zero. The name
  // `ratio` below comes out as the same value, so the two spellings compare equal.
  EXPECT_EQ(parse_dimension(toml::Value::table({})).value(), Dimension{});
  EXPECT_EQ(parse_dimension(toml::Value::string("ratio")).value(), Dimension{});

  const toml::Value length = toml::Value::string("length");
  // The second argument is a pointer because a dimension is optional: null means none was
  // declared. For a list it describes the elements, so the length ends up on the inner `f32` and
  // not on the array.
  EXPECT_EQ(parse_value_type("array<f32>", &length).value(),
            ValueType::array(ValueType::f32(Dimension{.length = 1})));
  // `f64` is accepted as a spelling but gives the same type as `f32`, so the two cannot be told
  // apart after parsing.
  EXPECT_EQ(parse_value_type("f64", nullptr).value(), ValueType::f32());
  // An int keeps no dimension: the length passed in is read and then dropped, and the result
  // equals a plain int.
  EXPECT_EQ(parse_value_type("int", &length).value(), ValueType::of(ValueTypeKind::Int));
  // The parser takes the name between the brackets as it stands and does not ask whether such an
  // enum is declared. That check belongs to the loader, as the row "enum port undeclared" shows.
  EXPECT_EQ(parse_value_type("enum<>", nullptr).value(), ValueType::enumeration(""));
  // Element types may themselves be lists, so the text between the outer brackets is parsed as a
  // complete type name again.
  EXPECT_EQ(parse_value_type("array<array<point>>", nullptr).value(),
            ValueType::array(ValueType::array(ValueType::of(ValueTypeKind::Point))));
  // The dimension is read first, so a bad one is the error even for a type that drops it.
  EXPECT_EQ(parse_value_type("string", &speed).ok(), true);
  // A boolean is neither of the two accepted forms, a name or a table. The message ends with the
  // TOML kind that was found, just as the row with `dimension = 3` ends in "integer".
  const toml::Value bad = toml::Value::boolean(true);
  EXPECT_EQ(parse_value_type("string", &bad).error().text(),
            "a dimension is a name or a table of exponents, not boolean");
}

}  // namespace
}  // namespace velmor
