/*
 * Prints the pipeline document, or with `--write` replaces it by one read from standard input. A
 * replacement is read whole, refused if blank, and formatted against the node manifests before the
 * inspection is locked and the file written, so a text that fails on the way leaves the file as it
 * was.
 */
#include "cli/edit/source_command.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_options.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/shell/write_back.hpp"
#include "edit/canonical.hpp"
#include "edit/notes.hpp"
#include "toml/document.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// The new document as it arrives on standard input, no longer than a document may be.
Result<std::string> new_document_from_stdin() {
  Result<std::string> text = read_standard_input_text(toml::kMaxDocumentBytes);
  if (!text.ok()) text.error().context("reading the new document from standard input");
  return text;
}

Result<int> write_source(const fs::path& path) {
  VELMOR_TRY_ASSIGN(const std::string text, new_document_from_stdin());
  // Whitespace alone counts as nothing, so an empty pipe or file cannot wipe the pipeline.
  if (trim(text).empty()) {
    const std::string shown = path_utf8(path);
    return Error("nothing arrived on standard input, so " + shown +
                 " was left alone. `source --write` reads the whole document from stdin: "
                 "`velmor source " +
                 shown + " --write < edited.toml`.");
  }
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(path));
  VELMOR_TRY_ASSIGN(const std::string canonical,
                    with_fixed_context(pipeline_format(text, registry.manifests),
                                       "the document was not written"));
  // Taken only once the input has been read and formatted, so waiting on standard input does not
  // hold the lock. It stays in scope through the write.
  VELMOR_TRY_ASSIGN(const InspectionLock lock, lock_pipeline_inspection(path));
  VELMOR_CHECK(write_pipeline_checked(path, canonical, "replacing the document", registry));
  print_stderr(path_utf8(path) + "\n");
  return 0;
}

}  // namespace

Result<int> source_command(Words words) {
  // The switch is taken out first, so that parse_run_options sees only the remaining words.
  VELMOR_TRY_ASSIGN(const bool write, take_only_switch(words, "--write"));
  VELMOR_TRY_ASSIGN(const RunOptions options, parse_run_options(std::move(words), false));
  if (write) return write_source(options.pipeline);
  VELMOR_TRY_ASSIGN(const auto opened, open_pipeline_document(path_utf8(options.pipeline)));
  // The path goes to standard error and the document alone to standard output, so redirecting the
  // output to a file gives just the document.
  print_stderr(path_utf8(opened.first) + "\n");
  print_stdout(opened.second);
  return 0;
}

}  // namespace velmor::cli
