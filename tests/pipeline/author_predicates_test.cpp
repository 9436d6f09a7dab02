// The author-time predicates, called through the expression language in a node's scope: regions,
// tagged fields, the last run, wiring, calibration and perspective upstream, binarizing chains
// and the node's templates.
#include <gtest/gtest.h>

#include <filesystem>

#include "checks_fixture.hpp"
#include "expr/expr_parse.hpp"
#include "graph/node_context.hpp"
#include "package/calibration.hpp"
#include "pipeline/author_predicates.hpp"
#include "records/recorded.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

using namespace testing_fixture;

const ValueType kImage = ValueType::of(ValueTypeKind::Image);

std::vector<FixtureType> predicate_types() {
  // Manifest text shared by `thresh` and `gauge`, so that both take a picture through an input of
  // the same name.
  const std::string image_input = "[[input]]\nname = \"image\"\ntypes = [\"image\"]\n";
  // Declares a list whose items can make a picture binary: an item counts when its `op` is
  // threshold or otsu. A chain of blur steps therefore leaves the answer of upstream_binarizes at
  // false.
  const std::string chain =
      "[[param]]\npath = \"chain\"\ntype = \"list\"\nbinarizes = { key = \"op\", values = "
      "[\"threshold\", \"otsu\"] }\n";
  return {
      {"cam",
       "[[param]]\npath = \"scale\"\ntype = \"f32\"\ndimension = \"length\"\ncalibration = true\n"
       "[[param]]\npath = \"calib\"\ntype = \"string\"\ncalibration = true\n"
       "[[param]]\npath = \"unwarp\"\ntype = \"string\"\ncorrects_perspective = true\n",
       {},
       {fixture_port("image", kImage)}},
      {"binar", chain, {}, {fixture_port("value")}},
      {"thresh",
       image_input + "[[input]]\nname = \"gate\"\ntypes = [\"any\"]\n" + chain,
       {fixture_port("image", kImage), fixture_port("gate")},
       {fixture_port("image", kImage)}},
      {"gauge",
       image_input + "[[input]]\nname = \"other\"\ntypes = [\"any\"]\n"
                     "[[param]]\npath = \"region\"\ntype = \"region\"\n"
                     "[[param]]\npath = \"model\"\ntype = \"string\"\ntemplate = true\n"
                     "[[param]]\npath = \"models[].path\"\ntype = \"string\"\ntemplate = true\n"
                     "[[port]]\nname = \"count\"\ntype = \"record\"\n"
                     "[[port]]\nname = \"spare\"\ntype = \"bool\"\n"
                     "[[field]]\nof = \"count\"\nname = \"width\"\ntype = \"f32\"\ndimension = "
                     "\"length\"\ntags = [\"dimension\"]\n"
                     "[[field]]\nof = \"count\"\nname = \"label\"\ntype = \"string\"\n",
       {fixture_port("image", kImage), fixture_port("other")},
       {fixture_port("count"), fixture_port("spare")}},
      {"reader", "[[input]]\nname = \"value\"\ntypes = [\"any\"]\n", {fixture_port("value")}, {}},
  };
}

// A textured picture with no flaw, and a flat one; anything else cannot be read.
Result<Frame> fake_reader(const std::string& path) {
  // Decides by the end of the path alone, so no .png has to exist in the temporary folder and the
  // folder in front of the name does not matter.
  std::vector<std::uint8_t> data(32 * 32);
  if (path.ends_with("good.png")) {
    // A fixed seed gives the same noise on each run. The unsigned arithmetic wraps at 32 bits by
    // definition, and the top byte is taken because the low bits of such a generator repeat after
    // short periods. The noise has to stay free of flaws, since the tests expect none for
    // good.png.
    std::uint32_t state = 12345;
    for (auto& byte : data) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<std::uint8_t>(state >> 24);
    }
  } else if (path.ends_with("flat.png")) {
    // One grey level throughout leaves no edges, which is what the 'featureless' flaw reports as
    // 0.0%.
    std::fill(data.begin(), data.end(), 90);
  } else {
    // This branch stands for a picture that does not open; a.png and b.png in the test of
    // unreadable templates end up here.
    return Error("no such picture");
  }
  return Frame::create(32, 32, FrameFormat::Mono8, std::move(data));
}

Value length(double v) {
  // The expected form of a measured length. The dimension is part of the value, so the predicates
  // must return a scalar with a unit and not a bare number.
  return Value(Scalar{v, Dimension{.length = 1}, false});
}

class AuthorPredicates : public ::testing::Test {
 protected:
  // Runs once, before the first test of this fixture, and so ahead of any predicate that opens a
  // template.
  static void SetUpTestSuite() { set_picture_decoder(fake_reader); }

  void SetUp() override {
    // Two calibrations with the same 0.2 mm per pixel; the second also carries a perspective. A
    // different answer from calibration_needs_unwarp can then only come from the perspective. They
    // are written before each test because each test gets its own fixture object and folder.
    Calibration flat;
    flat.mm_per_px = 0.2;
    Calibration measured = flat;
    measured.perspective = Perspective{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 9, 7, 0.01};
    temp_.write("flat.toml", calibration_write(flat));
    temp_.write("persp.toml", calibration_write(measured));
  }

  // Builds a flow cam, aux, thr, g, r. The picture goes from cam through thr to g.image, while
  // aux.value feeds both thr.gate and g.other, so aux is reached in two ways. The arguments vary
  // thr's operation, cam's calibration file and scale, and g's list of templates. The default list
  // holds a path that is a number, which names no picture.
  void load(const std::string& thresh_chain = "blur", const std::string& calib = "persp.toml",
            const std::string& scale = "scale = 0.05, ",
            const std::string& models = "[{ path = \"flat.png\" }, { path = 5 }]") {
    const std::string text =
        "format_version = 2\n[flow]\nstart = \"cam\"\n"
        "[[node]]\nid = \"cam\"\ntype = \"cam\"\nnext = \"aux\"\n"
        "params = { " +
        scale + "calib = \"" + calib +
        "\", unwarp = \"u.toml\" }\n"
        "[[node]]\nid = \"aux\"\ntype = \"binar\"\nnext = \"thr\"\n"
        "params = { level = 7, only_aux = true, chain = [{ op = \"threshold\" }] }\n"
        "[[node]]\nid = \"thr\"\ntype = \"thresh\"\nnext = \"g\"\n"
        "params = { image = \"cam.image\", gate = \"aux.value\", level = 1, chain = [{ op = \"" +
        thresh_chain +
        "\" }] }\n"
        "[[node]]\nid = \"g\"\ntype = \"gauge\"\nnext = \"r\"\n[node.params]\n"
        "image = \"thr.image\"\nother = \"aux.value\"\nlabel = \"text\"\n"
        "names = [\"label\", \"width\"]\nstrangers = [\"zzz\"]\nmodel = \"good.png\"\n"
        "models = " +
        models +
        "\n"
        "region = { kind = \"rect\", mode = \"top_left_bottom_right\", top_left = [10.2, 20.0], "
        "bottom_right = [30.0, 40.7] }\n"
        "[[node]]\nid = \"r\"\ntype = \"reader\"\nparams = { value = \"g.spare\" }\n";
    // ASSERT leaves this helper but not the test that called it, so a faulty text shows up here
    // first and the failures after it follow from it. The first problem is read only when the
    // check fails, so an empty list is never dereferenced.
    pipeline = fixture_load(text, registry, folder);
    ASSERT_TRUE(pipeline.problems().empty()) << pipeline.problems().front().message;
  }

  // The value of an expression in the scope of node `id`.
  Value eval(const std::string& text, const std::string& id = "g") {
    // The scope is built anew for each call, because its pointers lead into `pipeline` and a test
    // may call load again between two questions.
    const auto& nodes = pipeline.graph.nodes;
    AuthorScope scope;
    scope.pipeline = &pipeline;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].id == id) scope.node = i;
    }
    scope.manifest = &pipeline.manifests.find(nodes[scope.node].type_id)->second;
    scope.manifests = &pipeline.manifests;
    scope.folder = &folder;
    auto parsed = expr_parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    const AuthorResolver resolver(scope);
    // A question that cannot be answered must come back as an absence inside a good result. An
    // evaluation error is a test failure here, whatever the case expects.
    auto value = expression_eval(*parsed, resolver);
    EXPECT_TRUE(value.ok()) << text << ": " << value.error().text();
    return value.ok() ? *value : Value();
  }

  NodeRegistry registry = fixture_registry(predicate_types());
  test::TempFolder temp_{"author-predicates"};
  // Members are initialised in the order they are declared, so `temp_` has to stand before
  // `folder`, which asks it for its path.
  const std::filesystem::path folder = temp_.path();
  Pipeline pipeline;
};

TEST_F(AuthorPredicates, Answers) {
  // The defaults set cam's scale to 0.05 beside a file that says 0.2. The expected calibration of
  // 0.05 therefore also shows that the setting wins over the file.
  load();
  struct Case {
    std::string call;
    Value want;
  };
  // The number of shapes carries a count dimension, unlike a plain integer.
  const Value count_one(Scalar{1, Dimension{.count = 1}, false});
  // The region's size counts whole pixels with both ends included: 10 to 30 is 21 wide, and 40.7
  // goes to 41, so 20 to 41 is 22 high. `selected` needs one tagged name in the list, here
  // `width`. upstream_param takes the nearest node that sets the path, so 'level' is 1 from thr by
  // way of `image` and 7 from aux by way of `other`; 'only_aux' is not set on thr, and the search
  // goes on to aux.
  const Case cases[] = {
      {"geometry('region')", Value(Record{{{"x", length(10)},
                                           {"y", length(20)},
                                           {"width", length(21)},
                                           {"height", length(22)},
                                           {"shapes", count_one}}})},
      {"geometry('nope')", absent_none("'nope' is not set")},
      {"geometry('label')", absent_none("'label' is not a region with a resolvable extent")},
      {"geometry(1)", absent_none("`geometry` wants a parameter path in quotes")},
      {"selected('names', 'dimension')", Value(true)},
      {"selected('strangers', 'dimension')", Value(false)},
      {"selected('region', 'dimension')", Value(false)},
      {"selected('names')", absent_none("`selected` wants a list parameter and a tag")},
      {"measured('count')",
       Value(Absence{AbsentReason::not_applicable,
                     "`measured` cannot be answered yet -- it needs a run to read `count` from; "
                     "run the pipeline once"})},
      {"measured(3)", absent_none("`measured` wants a port name, as a string")},
      {"connected('image')", Value(true)},
      {"connected('spare')", Value(true)},   // read by r
      {"connected('count')", Value(false)},  // an output nobody reads
      {"connected('gate')", Value(false)},
      {"calibration('image')", length(0.05)},
      {"calibration('other')",
       absent_none("the image reaching 'other' comes from an uncalibrated source")},
      {"upstream_type('image')", Value(std::string("thresh"))},
      {"upstream_type('nope')", absent_none("nothing is wired to 'nope'")},
      {"upstream_param('image', 'level')", Value(std::int64_t{1})},
      {"upstream_param('other', 'level')", Value(std::int64_t{7})},
      {"upstream_param('image', 'only_aux')", Value(true)},
      {"upstream_param('image', 'zzz')", absent_none("no node upstream of 'image' sets 'zzz'")},
      {"upstream_param('image')", absent_none("`upstream_param` wants an input name and a "
                                              "parameter path")},
      {"upstream_unwarps('image')", Value(true)},
      {"upstream_binarizes('image')", Value(false)},  // aux binarizes, but only through `gate`
      {"upstream_binarizes('other')", Value(true)},   // aux is wired to `other` directly
      {"calibration_needs_unwarp('image')", Value(true)},
      {"model_flaws('circle')",
       absent_none("'circle' is not a model flaw this engine computes. The kinds are "
                   "'featureless', 'parallel_lines' and 'symmetric'.")},
      {"model_flaws('featureless')",
       Value(Array{{Value(std::string(
           "`flat.png` has almost no edge content (0.0% of it), so correlation has nothing to "
           "lock onto and will score high on any similarly flat area"))}})},
      {"model_flaws('symmetric')", Value(Array{})},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.call), c.want) << c.call;

  // Asked of the camera node, which has no template parameter. The reason is not_applicable, so
  // this reads differently from a model whose pictures were judged and found to have no flaw,
  // which gives an empty array.
  EXPECT_EQ(eval("model_flaws('featureless')", "cam"),
            Value(Absence{AbsentReason::not_applicable,
                          "'cam' declares no match template, so it has no model to judge"}));
  // cam sets `unwarp` itself, but the predicate looks only upstream and nothing is wired into cam.
  // The answer is a plain false, not an absence.
  EXPECT_EQ(eval("upstream_unwarps('image')", "cam"), Value(false));
}

TEST_F(AuthorPredicates, AnswersFollowTheSettingsUpstream) {
  // Three things change together: thr's operation becomes one of the binarizing ones, the
  // calibration file has no perspective, and the scale is left out so that the file has to supply
  // it.
  load("otsu", "flat.toml", "");
  EXPECT_EQ(eval("upstream_binarizes('image')"), Value(true));
  EXPECT_EQ(eval("calibration_needs_unwarp('image')"), Value(false));
  EXPECT_EQ(eval("calibration('image')"), length(0.2));  // read from flat.toml
  // The file does not exist. Loading still reports no problem, as load checks, and the predicate
  // treats the source as uncalibrated instead of failing.
  load("blur", "missing.toml", "");
  EXPECT_EQ(eval("calibration('image')"),
            absent_none("the image reaching 'image' comes from an uncalibrated source"));
}

TEST_F(AuthorPredicates, UnreadableTemplates) {
  // Nothing judged the pictures that did not open, so no flaw list is claimed for them.
  load("blur", "persp.toml", "", "[{ path = \"a.png\" }, { path = \"b.png\" }]");
  // good.png, set as `model`, does open and has no flaw. With two others unopened, an empty list
  // would read as a verdict on the whole model, so the answer is an absence that names the
  // pictures.
  EXPECT_EQ(eval("model_flaws('featureless')"),
            absent_none("`a.png`, `b.png` could not be opened as an image, so nothing has judged "
                        "this model"));
  // A flaw found in one picture is reported even though another did not open.
  load("blur", "persp.toml", "", "[{ path = \"a.png\" }, { path = \"flat.png\" }]");
  // flat.png gives the one entry; the picture that did not open adds nothing to the list.
  EXPECT_EQ(eval("count(model_flaws('featureless'))"), Value(std::int64_t{1}));
}

TEST_F(AuthorPredicates, NotItsOwn) {
  load();
  AuthorScope scope;
  scope.pipeline = &pipeline;
  // The index of g in the flow: cam 0, aux 1, thr 2, g 3. It has to match the `gauge` manifest set
  // below.
  scope.node = 3;
  scope.manifest = &pipeline.manifests.find("gauge")->second;
  scope.manifests = &pipeline.manifests;
  const Value one(std::int64_t{1});
  // These calls yield nothing at all, as opposed to an absence with a reason: a number where an
  // input name belongs, a predicate name in the wrong case, and a function of the language that is
  // no predicate.
  EXPECT_FALSE(author_scope_call(scope, "upstream_type", std::span<const Value>(&one, 1)));
  EXPECT_FALSE(author_scope_call(scope, "Geometry", {}));
  EXPECT_FALSE(author_scope_call(scope, "min", {}));
}

TEST(MeasuredFromRecord, ReadsBack) {
  // A null record means that the port was not found in the last run, and the answer names the port
  // as the caller wrote it.
  EXPECT_EQ(measured_from_record(nullptr, "other.count"),
            absent_none("the last run has no port `other.count`"));
  const Recorded count{RecordedInt{3}};
  EXPECT_EQ(measured_from_record(&count, "count"), Value(std::int64_t{3}));
  // A recorded reason word that is known is turned back into its enum value, and the recorded
  // explanation follows the colon.
  const Recorded missed{RecordedAbsent{"did_not_run", "the camera was off"}};
  EXPECT_EQ(measured_from_record(&missed, "other.count"),
            Value(Absence{AbsentReason::did_not_run,
                          "`other.count` was absent in the last run: the camera was off"}));
  // A word that names no known reason falls back to `none`, and without an explanation the
  // sentence ends before the colon.
  const Recorded odd{RecordedAbsent{"weird", std::nullopt}};
  EXPECT_EQ(measured_from_record(&odd, "c"),
            Value(Absence{AbsentReason::none, "`c` was absent in the last run"}));
  // A recorded status comes back as a verdict, so it can be compared with one in an expression.
  const Recorded verdict{RecordedStatus{"warn", "status"}};
  EXPECT_EQ(measured_from_record(&verdict, "v"), Value(Verdict::warn));
}

}  // namespace
}  // namespace velmor
