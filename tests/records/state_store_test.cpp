/*
 * Takes the state store through load, reconcile, change, write and load again, and checks both the
 * TOML on disk and the values in memory. Tests share a fixture that gives each one its own
 * temporary folder and one store path, so a case can plant a file by hand and then go through the
 * store functions. The `changed` flag links most cases: a change meant for the file raises it, a
 * successful write to a path lowers it, and a write while it is down touches no file. Variables
 * must be reconciled with their declarations after a load before they are read or set, so the
 * variable tests call `state_store_reconcile` first.
 */
#include "records/state_store.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "records/run_record_files.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

class StateStoreFiles : public ::testing::Test {
 protected:
  // A failed read comes back as the error text in angle brackets, so a comparison fails with the
  // reason in its output and the test can go on.
  std::string contents(const fs::path& path) {
    auto text = read_file(path);
    return text.ok() ? *text : "<" + text.error().text() + ">";
  }
  // A failed load is recorded as a test failure and an empty store is returned, so the caller
  // keeps running. Tests that expect a load to fail call `state_store_load` themselves.
  StateStore load(bool accumulate = true) {
    auto store = state_store_load(path_, accumulate);
    EXPECT_TRUE(store.ok()) << store.error().text();
    return store.ok() ? std::move(store).value() : StateStore{};
  }

  // Members are initialised in the order they are declared: `dir_` is taken from `folder_` and
  // `path_` from `dir_`, so these three lines must keep their order.
  test::TempFolder folder_{"state"};
  const fs::path dir_ = folder_.path();
  const fs::path path_ = dir_ / "state.toml";
};

// `initial` is the value a variable has until something is set or a fitting value is found in the
// file; with `persistent` false the file is neither read nor written for it.
DeclaredVariable variable(std::string name, VariableType type, Value initial, bool persistent) {
  return DeclaredVariable{std::move(name), type, std::move(initial), persistent};
}

// A missing file is not an error: the store is empty but already knows the path it will be written
// to.
TEST_F(StateStoreFiles, MissingFileIsAnEmptyStoreAndUnchangedStoresWriteNothing) {
  StateStore store = load();
  EXPECT_EQ(store.path, path_);
  EXPECT_FALSE(store.changed);
  state_begin_frame(store, 1000);
  state_set_variant(store, "v1");
  state_set_variant(store, "v1");
  ASSERT_TRUE(state_store_write(store).ok());
  // The `[counter]` table is written even with no counters in it, while the variable and
  // adjustment tables are left out when they have no entries.
  EXPECT_EQ(contents(path_), "variant = \"v1\"\n\n[counter]\n");
  EXPECT_FALSE(store.changed);

  // Selecting the same variant again changes nothing, so nothing is written.
  fs::remove(path_);
  // The file was removed just before, so a write that was not skipped would show itself by
  // bringing the file back.
  state_set_variant(store, "v1");
  ASSERT_TRUE(state_store_write(store).ok());
  EXPECT_FALSE(fs::exists(path_));

  // A store without a path has nowhere to save. Its write reports success but leaves `changed` up,
  // since nothing reached a file.
  StateStore fileless = state_store_empty(true);
  state_set_variant(fileless, "x");
  EXPECT_TRUE(state_store_write(fileless).ok());
  EXPECT_TRUE(fileless.changed);
}

// Covers every part of the store in one round trip: variant, variables of each declared type,
// adjustments and a counter.
TEST_F(StateStoreFiles, EverythingWrittenReadsBackAndReconciles) {
  StateStore store = load();
  const std::vector<DeclaredVariable> declared = {
      variable("limit", VariableType::Float, Scalar{1, {}, false}, true),
      variable("count", VariableType::Int, Value(std::int64_t{0}), true),
      variable("armed", VariableType::Bool, Value(false), true),
      variable("label", VariableType::String, Value(std::string()), true),
      variable("scratch", VariableType::Int, Value(std::int64_t{0}), false),
  };
  state_store_reconcile(store, declared);
  // The file keeps just the number 2.5. The length dimension given here is lost on the way, which
  // is why the value read back further down has an empty one.
  ASSERT_TRUE(state_set_variable(store, "limit", Scalar{2.5, {.length = 1}, true}).ok());
  // An Int variable takes a Scalar that is a whole number and holds it as an integer: 7 is written
  // as `count = 7` and reads back as the integer 7.
  ASSERT_TRUE(state_set_variable(store, "count", Scalar{7, {}, false}).ok());
  ASSERT_TRUE(state_set_variable(store, "armed", Value(true)).ok());
  ASSERT_TRUE(state_set_variable(store, "label", Value(std::string("line \"3\"\n"))).ok());
  // `scratch` is not persistent, so the 9 is missing from the expected text and the second store
  // starts again at 0.
  ASSERT_TRUE(state_set_variable(store, "scratch", Value(std::int64_t{9})).ok());
  state_set_variant(store, "large");
  // The dotted name is one flat key. It is written in quotes, because a bare `blob.min_area` in
  // TOML would mean a table `blob` holding `min_area`.
  state_set_adjustment(store, "blob.min_area", toml::Value::integer(40));
  state_set_adjustment(store, "edge.width.range",
                       toml::Value::array({toml::Value::floating(0.5), toml::Value::floating(2)}));
  // The fields run value, pass, warn, fail, none, so this is a value of 3 with 3 passes and 1
  // fail.
  store.counter["good parts"] = Counter{3, 3, 0, 1, 0};
  ASSERT_TRUE(state_store_write(store).ok());

  const std::string text = contents(path_);
  // The variables come out sorted by name, not in the order they were declared. The floating 2 is
  // written as `2.0`, so it is still a float when it is read again and the adjustments compare
  // equal.
  EXPECT_EQ(text,
            "variant = \"large\"\n"
            "\n[variable]\narmed = true\ncount = 7\nlabel = \"line \\\"3\\\"\\n\"\nlimit = 2.5\n"
            "\n[adjust]\n\"blob.min_area\" = 40\n\"edge.width.range\" = [\n    0.5,\n    2.0,\n]\n"
            "\n[counter.\"good parts\"]\nvalue = 3\npass = 3\nwarn = 0\nfail = 1\nnone = 0\n");

  StateStore again = load();
  EXPECT_EQ(again.variant, "large");
  EXPECT_EQ(again.counter, store.counter);
  EXPECT_EQ(again.adjust, store.adjust);
  // Until this call the loaded variables are raw file values; reconciling gives them their
  // declared types.
  state_store_reconcile(again, declared);
  EXPECT_EQ(state_get_variable(again, "limit"), Value(Scalar{2.5, {}, false}));
  EXPECT_EQ(state_get_variable(again, "count"), Value(std::int64_t{7}));
  EXPECT_EQ(state_get_variable(again, "armed"), Value(true));
  EXPECT_EQ(state_get_variable(again, "label"), Value(std::string("line \"3\"\n")));
  EXPECT_EQ(state_get_variable(again, "scratch"), Value(std::int64_t{0}));
  EXPECT_EQ(state_get_variable(again, "other"), absent_none("no variable called 'other'"));
}

// Each row writes a file with one variable and checks what reconciling makes of it. The initial
// value differs from the stored one, so a fallback can be told from a value that was taken.
TEST_F(StateStoreFiles, ReconcileTakesFileValuesThatFitTheDeclaredType) {
  struct Case {
    const char* stored;
    DeclaredVariable declared;
    Value expected;
  };
  // An Int takes 3.0 as 3 but falls back to -1 for 3.5, for the string "3" and for nan. 1e300 is a
  // whole number too large for the type and is held at the largest int64. A Float takes the
  // integer 2 as 2.0. The last row fits its type but is not persistent, so the file's `true` is
  // passed over.
  const std::vector<Case> cases = {
      {"3.0", variable("v", VariableType::Int, Value(std::int64_t{-1}), true),
       Value(std::int64_t{3})},
      {"3.5", variable("v", VariableType::Int, Value(std::int64_t{-1}), true),
       Value(std::int64_t{-1})},
      {"\"3\"", variable("v", VariableType::Int, Value(std::int64_t{-1}), true),
       Value(std::int64_t{-1})},
      {"1e300", variable("v", VariableType::Int, Value(std::int64_t{-1}), true),
       Value(std::numeric_limits<std::int64_t>::max())},
      {"nan", variable("v", VariableType::Int, Value(std::int64_t{-1}), true),
       Value(std::int64_t{-1})},
      {"2", variable("v", VariableType::Float, Scalar{0, {}, false}, true), Scalar{2.0, {}, false}},
      {"[1]", variable("v", VariableType::Float, Scalar{0, {}, false}, true), Scalar{0, {}, false}},
      {"true", variable("v", VariableType::Bool, Value(false), true), Value(true)},
      {"true", variable("v", VariableType::Bool, Value(false), false), Value(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    folder_.write(path_, std::string("[variable]\nv = ") + c.stored + "\n");
    StateStore store = load();
    state_store_reconcile(store, {c.declared});
    EXPECT_EQ(state_get_variable(store, "v"), c.expected);
    // Falling back to the initial value does not count as a change, so loading a store with a
    // misfit does not lead to the file being rewritten.
    EXPECT_FALSE(store.changed);
  }
}

TEST_F(StateStoreFiles, PersistentValuesOutliveReloadsAndOthersStartAgain) {
  StateStore store = load();
  const std::vector<DeclaredVariable> declared = {
      variable("kept", VariableType::Int, Value(std::int64_t{0}), true),
      variable("loose", VariableType::Int, Value(std::int64_t{0}), false),
  };
  state_store_reconcile(store, declared);
  ASSERT_TRUE(state_set_variable(store, "kept", Value(std::int64_t{5})).ok());
  EXPECT_TRUE(store.changed);
  // Lowered by hand, so the next check shows the effect of setting `loose` alone.
  store.changed = false;
  ASSERT_TRUE(state_set_variable(store, "loose", Value(std::int64_t{6})).ok());
  EXPECT_FALSE(store.changed);  // not persistent: nothing for the file
  // In a store that accumulates, a new frame leaves even non-persistent values in place; it is the
  // reconcile below that starts them again.
  state_begin_frame(store, std::nullopt);
  EXPECT_EQ(state_get_variable(store, "loose"), Value(std::int64_t{6}));

  state_store_reconcile(store, declared);  // a variant switch reloads the inspection
  EXPECT_EQ(state_get_variable(store, "kept"), Value(std::int64_t{5}));
  EXPECT_EQ(state_get_variable(store, "loose"), Value(std::int64_t{0}));

  // The result counts the variables the name matched, so an unknown name gives 0 and is not an
  // error.
  EXPECT_EQ(state_reset_variables(store, declared, std::string("nobody")), 0u);
  EXPECT_EQ(state_reset_variables(store, declared, std::string("kept")), 1u);
  EXPECT_EQ(state_get_variable(store, "kept"), Value(std::int64_t{0}));
  // Without a name every declared variable is reset. Both already hold 0 here and the result is
  // still 2: it counts variables reset, not values that differed.
  EXPECT_EQ(state_reset_variables(store, declared, std::nullopt), 2u);
}

// Loading with `accumulate` false still reads the file, but what a frame sets is dropped when the
// next one begins.
TEST_F(StateStoreFiles, RunsThatDoNotAccumulateKeepValuesForOneFrameOnly) {
  folder_.write(path_, "[variable]\nkept = 4\n\n[counter.c]\nvalue = 2\n");
  StateStore store = load(false);
  state_store_reconcile(store, {variable("kept", VariableType::Int, Value(std::int64_t{0}), true)});
  state_begin_frame(store, 5);
  ASSERT_TRUE(state_set_variable(store, "kept", Value(std::int64_t{9})).ok());
  EXPECT_EQ(state_get_variable(store, "kept"), Value(std::int64_t{9}));
  // `kept` is persistent, yet setting it leaves the flag down, so a run of this kind has nothing
  // to write.
  EXPECT_FALSE(store.changed);
  state_begin_frame(store, 6);
  // The value goes back to the 4 from the file, not to the declared initial 0.
  EXPECT_EQ(state_get_variable(store, "kept"), Value(std::int64_t{4}));
  // The index counts frames begun, here two, while the clock is the one given to the latest frame.
  EXPECT_EQ(store.frame_index, 2u);
  EXPECT_EQ(store.clock, 6u);
}

TEST_F(StateStoreFiles, SettingVariablesRefusesUndeclaredNamesAndMisfits) {
  StateStore store = load();
  state_store_reconcile(store,
                        {variable("count", VariableType::Int, Value(std::int64_t{0}), true)});
  auto undeclared = state_set_variable(store, "other", Value(std::int64_t{1}));
  ASSERT_FALSE(undeclared.ok());
  EXPECT_EQ(undeclared.error().text(), "no variable called 'other'");
  auto misfit = state_set_variable(store, "count", Value(std::string("x")));
  ASSERT_FALSE(misfit.ok());
  EXPECT_EQ(misfit.error().text(), "`var.count` is a int and this worked out string.");
  // 1.5 has a fraction and is refused for an Int, where the whole 7 in the round trip test was
  // taken.
  auto fraction = state_set_variable(store, "count", Scalar{1.5, {}, false});
  EXPECT_FALSE(fraction.ok());
}

// Resetting or clearing what is not there must leave `changed` down; otherwise such a command
// would rewrite the file for nothing.
TEST_F(StateStoreFiles, CountersAndAdjustmentsChangeOnlyWhenSomethingWasThere) {
  StateStore store = load();
  EXPECT_FALSE(state_reset_counter(store, "c"));
  state_reset_counters(store);
  EXPECT_FALSE(state_clear_adjustment(store, "a.b"));
  EXPECT_FALSE(store.changed);
  // Put straight into the map, which does not raise `changed`, so the flag seen after the reset
  // comes from the reset.
  store.counter["c"] = Counter{1, 1, 0, 0, 0};
  EXPECT_TRUE(state_reset_counter(store, "c"));
  EXPECT_TRUE(store.changed);
  store.changed = false;
  state_set_adjustment(store, "a.b", toml::Value::boolean(true));
  EXPECT_TRUE(store.changed);
  store.changed = false;
  EXPECT_TRUE(state_clear_adjustment(store, "a.b"));
  EXPECT_TRUE(store.changed);
}

TEST_F(StateStoreFiles, KeysAndVariablesNotReadAreWrittenBack) {
  // A command that loads the store without an inspection (counters, variant select) must not
  // lose the variables, nor keys a newer program wrote.
  folder_.write(path_,
                "future = \"keep me\"\n[variable]\nlimit = 2.5\nlist = [1, 2]\n"
                "[counter.c]\nvalue = 5\n[extra]\nnested = { a = 1 }\n");
  StateStore store = load();
  // Besides removing the counter, this raises `changed`; without a change the write below would be
  // skipped and prove nothing.
  ASSERT_TRUE(state_reset_counter(store, "c"));
  ASSERT_TRUE(state_store_write(store).ok());
  StateStore again = load();
  EXPECT_TRUE(again.counter.empty());
  // The store was not reconciled, so both variables, the list included, stay in `stored` as they
  // were read and go back to the file that way.
  EXPECT_EQ(again.stored, store.stored);
  ASSERT_EQ(again.stored.size(), 2u);
  ASSERT_NE(again.other_keys.find("future"), nullptr);
  ASSERT_NE(again.other_keys.find("extra"), nullptr);
  EXPECT_EQ(*again.other_keys.find("extra"), *store.other_keys.find("extra"));
}

TEST_F(StateStoreFiles, FilesThatCannotBeReadAreErrorsNeverEmptyStores) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"[counter.c]\npass = 1\n", "missing field `value`"},
      {"variant = 3\n", "invalid type: integer `3`, expected a string"},
      {"counter = 1\n", "invalid type: integer `1`, expected a map"},
      {"[counter.c]\nvalue = 1\npass = -1\n", "invalid value: integer `-1`, expected u64"},
      {"variant = \"a\"\nvariant = \"b\"\n", ""},
      {"variant = \n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    folder_.write(path_, c.text);
    auto store = state_store_load(path_, true);
    ASSERT_FALSE(store.ok());
    // `message()` is the step that failed and is compared whole; `text()` also carries the cause,
    // so the cause is searched for within it.
    EXPECT_EQ(store.error().message(), "parsing the state store " + path_.string());
    EXPECT_NE(store.error().text().find(c.message), std::string::npos) << store.error().text();
    EXPECT_TRUE(store.error().is_unreadable_format());
  }
  // Of a counter's fields `value` alone is required: the missing ones read as 0 and the unknown
  // `extra` is ignored.
  folder_.write(path_, "[counter.c]\nvalue = 1\nextra = 2\n");
  StateStore lenient = load();
  EXPECT_EQ(lenient.counter.at("c"), (Counter{1, 0, 0, 0, 0}));
  folder_.write(path_, "");
  EXPECT_TRUE(load().counter.empty());

  fs::remove(path_);
  // A folder at the store path exists but cannot be read as a file, so this is a reading error and
  // not the empty store a missing file gives. The file had to be removed first, as it would block
  // the folder.
  fs::create_directories(path_);
  auto folder = state_store_load(path_, true);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message(), "reading " + path_.string());
}

TEST_F(StateStoreFiles, AWriteCutShortLeavesTheOldStoreIntact) {
  folder_.write(path_, "variant = \"old\"\n\n[counter]\n");
  // A writer killed before its rename leaves a temporary file, complete or not.
  folder_.write(dir_ / "state.toml.tmp", "variant = \"new\"\n[counter.c");
  // Loading looks at the store file alone, so the broken temporary file beside it does no harm.
  StateStore store = load();
  EXPECT_EQ(store.variant, "old");
  state_set_variant(store, "newer");
  ASSERT_TRUE(state_store_write(store).ok());
  EXPECT_EQ(load().variant, "newer");
  // The write replaced the leftover's contents and then renamed it over the store, so no temporary
  // file remains.
  EXPECT_FALSE(fs::exists(dir_ / "state.toml.tmp"));

  // A temporary file that cannot be written: the store file stays and the change is kept.
  fs::create_directories(dir_ / "state.toml.tmp" / "x");
  state_set_variant(store, "lost?");
  auto failed = state_store_write(store);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "writing " + (dir_ / "state.toml.tmp").string());
  // With the flag still up, a later write will try to save the same change again.
  EXPECT_TRUE(store.changed);
  EXPECT_EQ(load().variant, "newer");
}

TEST_F(StateStoreFiles, RenameFailureAndFolderFailureNameTheirStep) {
  // The temporary file can still be written beside this folder, so the step that fails is the
  // rename onto it.
  fs::create_directories(path_ / "x");  // a folder where the store should go
  StateStore store = state_store_empty(true);
  store.path = path_;
  store.changed = true;
  auto failed = state_store_write(store);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "replacing " + path_.string());

  folder_.write(dir_ / "file", "");
  store.path = dir_ / "file" / "state.toml";
  // Relies on the failed write above having left `changed` up; a store without changes would
  // return success before trying to create the folder.
  failed = state_store_write(store);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "creating " + (dir_ / "file").string());
}

// Just the last extension is replaced, so `a.b.toml` keeps its `a.b`, and a name without one gains
// `.toml.tmp`.
TEST(StateStoreNames, TemporaryFileReplacesTheLastExtension) {
  EXPECT_EQ(temporary_toml_path("/s/state.toml"), "/s/state.toml.tmp");
  EXPECT_EQ(temporary_toml_path("/s/line.cfg"), "/s/line.toml.tmp");
  EXPECT_EQ(temporary_toml_path("/s/state"), "/s/state.toml.tmp");
  EXPECT_EQ(temporary_toml_path("/s/a.b.toml"), "/s/a.b.toml.tmp");
}

// No write is called here. The inner block ends both handles, and the save happens as the last of
// them goes, so the load must come after the block.
TEST_F(StateStoreFiles, SharedHandleSavesWhenTheLastHolderLetsGo) {
  {
    auto shared = state_store_share(load());
    auto second = shared;
    state_set_variant(*second, "on release");
  }
  EXPECT_EQ(load().variant, "on release");
}

}  // namespace
}  // namespace velmor
