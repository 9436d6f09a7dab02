// The context lines the core's file and validation steps put in front of an error they pass on.
// A value passes through unchanged; an error gets one more line, outermost, and keeps its whole
// chain (an operating-system message, a TOML error with its position, an engine error's causes).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

namespace context_detail {
// Builds the wording of error context lines in one place, so callers pass a path or a few names
// instead of writing the sentence themselves. Apart from context_reading, the wrappers take the
// Result by value and move it into with_context along with a lambda that builds the line from
// path_text or quoted. Those lambdas capture the wrapper's parameters by reference, so they must
// run before the wrapper returns. The finished line is an owning std::string, so it does not
// depend on the lifetime of the views it was made from.
inline std::string path_text(const std::filesystem::path& path) {
  return path.string();
}
inline std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}
}  // namespace context_detail

template <typename T>
Result<T> with_hash_reading_context(Result<T> r, const std::filesystem::path& path) {
  return with_context(std::move(r),
                      [&] { return "reading " + context_detail::path_text(path) + " to hash it"; });
}
template <typename T>
Result<T> with_reading_context(Result<T> r, const std::filesystem::path& path) {
  return with_context(std::move(r), [&] { return "reading " + context_detail::path_text(path); });
}
// Forwards to with_reading_context, so the two names give the same line. Sending one Result
// through both would put that line in front twice.
template <typename T>
Result<T> context_reading(Result<T> r, const std::filesystem::path& path) {
  return with_reading_context(std::move(r), path);
}
template <typename T>
Result<T> with_calibration_reading_context(Result<T> r, const std::filesystem::path& path) {
  return with_context(
      std::move(r), [&] { return "reading calibration file " + context_detail::path_text(path); });
}
template <typename T>
Result<T> with_pipeline_reading_context(Result<T> r, const std::filesystem::path& path) {
  return with_context(std::move(r),
                      [&] { return "reading pipeline file " + context_detail::path_text(path); });
}
template <typename T>
Result<T> with_store_parsing_context(Result<T> r, const std::filesystem::path& path) {
  return with_context(std::move(r),
                      [&] { return "parsing the state store " + context_detail::path_text(path); });
}
template <typename T>
Result<T> with_parsing_context(Result<T> r, const std::filesystem::path& path) {
  return with_context(std::move(r), [&] { return "parsing " + context_detail::path_text(path); });
}
template <typename T>
Result<T> with_header_reading_context(Result<T> r, const std::filesystem::path& path) {
  return with_context(std::move(r),
                      [&] { return "reading the header of " + context_detail::path_text(path); });
}
template <typename T>
Result<T> with_configuring_context(Result<T> r, std::string_view node_id) {
  return with_context(std::move(r),
                      [&] { return "configuring node " + context_detail::quoted(node_id); });
}
// The three views share a type, so the compiler cannot catch swapped arguments. With "n1", "gain"
// and "src.out" the line is: in node 'n1', 'gain' reads 'src.out'.
template <typename T>
Result<T> with_reads_context(Result<T> r, std::string_view node_id, std::string_view holder,
                             std::string_view reference) {
  return with_context(std::move(r), [&] {
    return "in node " + context_detail::quoted(node_id) + ", " + context_detail::quoted(holder) +
           " reads " + context_detail::quoted(reference);
  });
}
// Gives the same text that check_checks in manifest_load.cpp builds by hand, so a change of
// wording has to be made in both places.
template <typename T>
Result<T> with_check_when_context(Result<T> r, std::string_view type_id,
                                  std::string_view check_id) {
  return with_context(std::move(r), [&] {
    return "in manifest " + context_detail::quoted(type_id) + ", check " +
           context_detail::quoted(check_id) + ": its `when` clause";
  });
}
// The quotes go round the joined path, not round its parts, which is why quoted is not used here:
// "hits" and "score" give field 'hits.score'. The check_fields function builds the same text by
// hand.
template <typename T>
Result<T> with_field_context(Result<T> r, std::string_view type_id, std::string_view of,
                             std::string_view name) {
  return with_context(std::move(r), [&] {
    return "in manifest " + context_detail::quoted(type_id) + ", field '" + std::string(of) + "." +
           std::string(name) + "'";
  });
}
template <typename T>
Result<T> with_yields_context(Result<T> r, std::string_view type_id, std::string_view path) {
  return with_context(std::move(r), [&] {
    return "in manifest " + context_detail::quoted(type_id) + ", parameter " +
           context_detail::quoted(path) + ": `yields`";
  });
}
// Adds the entry name to the line that with_yields_context gives, so that an error in one entry of
// a parameter can be told from an error in the parameter's own `yields`.
template <typename T>
Result<T> with_entry_yields_context(Result<T> r, std::string_view type_id, std::string_view path,
                                    std::string_view entry) {
  return with_context(std::move(r), [&] {
    return "in manifest " + context_detail::quoted(type_id) + ", parameter " +
           context_detail::quoted(path) + " entry " + context_detail::quoted(entry) + ": `yields`";
  });
}

}  // namespace velmor
