// Truth cases of a node of one's own: one TOML file per case in the node folder's `truth` folder,
// naming a picture, the settings and inputs to give the node, and the answers it must go on
// giving. This is the store of those files: reading one, reading all of a node's, writing one
// from recorded answers and deleting one with a picture nobody else uses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "toml/value.hpp"
#include "value/value.hpp"

namespace velmor::node_host {

// The tolerance a number gets when none is written: the larger of |value| x 1e-9 and 1e-9.
double default_tolerance(double value);

// Whether a value of a case file is a number: an integer or a float.
bool toml_is_number(const toml::Value& value);

// What one port must answer.
struct Expectation {
  struct Absent {
    friend bool operator==(const Absent&, const Absent&) = default;
  };
  struct Present {
    friend bool operator==(const Present&, const Present&) = default;
  };
  struct Number {
    double value = 0;
    double within = 0;
    friend bool operator==(const Number&, const Number&) = default;
  };
  // Bool is a truth value, Text a string.
  using Kind = std::variant<Absent, Present, Number, bool, std::string>;
  Kind is;

  static Expectation absent() { return {Absent{}}; }
  static Expectation present() { return {Present{}}; }
  // The number within the default tolerance.
  static Expectation number(double value) { return {Number{value, default_tolerance(value)}}; }
  static Expectation number(double value, double within) { return {Number{value, within}}; }
  static Expectation boolean(bool value) { return {value}; }
  static Expectation text(std::string value) { return {std::move(value)}; }

  // Nothing when the answer meets the expectation, else the line saying how it does not.
  std::optional<std::string> judge(std::string_view port, const Value& answer) const;
  // The text a failure line gives after "expected".
  std::string display() const;

  friend bool operator==(const Expectation&, const Expectation&) = default;
};

// One (port name, expectation) of a case.
using PortExpectation = std::pair<std::string, Expectation>;

// The frame a case stands for.
struct CaseFrame {
  std::int64_t index = 1;    // 1 or more
  std::int64_t unix_ms = 0;  // when the frame began, ms since 1970 UTC

  friend bool operator==(const CaseFrame&, const CaseFrame&) = default;
};

// One case as read from its file.
struct TruthCase {
  std::string name;               // the file's stem
  std::filesystem::path file;     // the case file
  std::filesystem::path picture;  // empty when the case names none
  std::optional<CaseFrame> frame;
  std::optional<double> mm_per_px;
  std::optional<std::string> note;
  toml::Value settings;                 // of any kind; an empty table when the file has none
  toml::Value inputs;                   // a table
  std::vector<PortExpectation> expect;  // in byte order of the port names; never empty

  // Whether one of its expectations is that a port answers absent.
  bool expects_absent() const;
};

// What delete_truth_case did.
struct DeletedCase {
  std::filesystem::path file;
  std::vector<std::string> kept_for;  // the other cases that use the same picture
  std::optional<std::filesystem::path> picture_removed;
};

// The failure's root message and causes, without the context lines of the reader that met it,
// for a context of the truth cases' own.
Error without_context(const Error& error);

// The header every saved case begins with (three comment lines).
extern const std::string_view kTruthCaseHeader;

// Reads one case file. Errors name the file by its display text.
Result<TruthCase> read_truth_case(const std::filesystem::path& file);

// Every case of a node folder, in byte order of the file names: the files in `truth` whose
// extension is exactly "toml". No `truth` folder is no cases; the first broken case is the
// result and no partial list is given.
Result<std::vector<TruthCase>> read_truth_cases(const std::filesystem::path& node_folder);

// Writes the case `name` from recorded expectations and gives the case file's path. The picture
// stays where it is when it already lies in `truth`, else it is copied in as the case's name with
// the picture's extension (png without one). The case file is written whole or not at all.
// A scale is written as the case's `mm_per_px`, so the case runs at the scale it was recorded at.
// Refused, with nothing written: a name of other than ASCII letters, digits, `_` and `-`; a copy
// that would replace a picture another case names.
Result<std::filesystem::path> save_truth_case(const std::filesystem::path& node_folder,
                                              std::string_view name,
                                              const std::filesystem::path& picture,
                                              const toml::Value& settings,
                                              const std::vector<PortExpectation>& expect,
                                              const std::optional<std::string>& note,
                                              const std::optional<double>& mm_per_px = {});

// Deletes the case called exactly `name`, and its picture when it lies in `truth` and no other
// case uses it.
Result<DeletedCase> delete_truth_case(const std::filesystem::path& node_folder,
                                      std::string_view name);

}  // namespace velmor::node_host
