/*
 * Signs what a lockfile pins with a desk's private key, stores the result as a small TOML file in
 * a given folder, and later reads and checks it. Writing and checking both build their text
 * through signed_statement, so a change to its layout breaks signatures already written. Reading
 * and verifying are separate steps: read_pipeline_sig hands back the signature decoded from hex to
 * raw bytes, and verify_pipeline_sig expects it in that form, while the key stays hex text
 * throughout.
 */
#include "pipeline/pipeline_sig.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "package/desk_key.hpp"
#include "toml/document.hpp"
#include "toml/parse.hpp"

namespace velmor {

namespace fs = std::filesystem;

std::string signed_statement(const Lockfile& lock, std::string_view desk_name,
                             std::string_view key_text) {
  std::vector<std::string> artefacts;
  artefacts.reserve(lock.artefact.size());
  for (const auto& pinned : lock.artefact) {
    artefacts.push_back(fmt::format("artefact={} {}\n", pinned.file, pinned.hash));
  }
  std::vector<std::string> plugins;
  for (const auto& plugin : lock.plugin) {
    // A plugin entry with no hash adds no line to the statement.
    if (plugin.hash) plugins.push_back(fmt::format("plugin={} {}\n", plugin.name, *plugin.hash));
  }
  // Sorting the finished lines makes the text independent of the order of entries in the lockfile:
  // artefacts listed as b, a give the same statement as a, b.
  std::sort(artefacts.begin(), artefacts.end());
  std::sort(plugins.begin(), plugins.end());
  std::string text =
      fmt::format("{}\ndesk={}\nkey={}\nformat_version={}\npipeline={}\n", kSignedStatementTag,
                  desk_name, key_text, lock.format_version, lock.pipeline_hash);
  for (const auto& line : artefacts) text += line;
  for (const auto& line : plugins) text += line;
  return text;
}

Result<fs::path> write_pipeline_sig(const fs::path& folder, const Lockfile& lock,
                                    const Desk& desk) {
  const std::string statement = signed_statement(lock, desk.name, desk.public_key);
  VELMOR_TRY_ASSIGN(const std::string signature, desk_key_sign(desk.private_key, statement));
  const std::string text = fmt::format(
      "# Signed by the desk `{}` over what pipeline.lock pins: the pipeline, its artefacts and\n"
      "# its own nodes. A line that trusts this desk switches to nothing that differs from it.\n"
      "# Written by `velmor sign`; changing anything here or there breaks it.\n"
      "desk = {}\n"
      "key = \"{}\"\n"
      "signature = \"{}\"\n",
      desk.name, toml::quote_string(desk.name), desk.public_key, hex_encode(signature));
  const fs::path path = folder / utf8_path(kPipelineSigFileName);
  VELMOR_CHECK(write_file_atomic(path, text));
  return path;
}

Result<std::optional<PipelineSig>> read_pipeline_sig(const fs::path& folder) {
  const fs::path path = folder / utf8_path(kPipelineSigFileName);
  auto text = read_file(path);
  // A file that cannot be read or is not UTF-8 counts as no signature, an empty optional inside a
  // successful result. Text that is not TOML, or that lacks one of the three strings, is an error
  // instead.
  if (!text.ok() || !utf8_valid(text.value())) return std::optional<PipelineSig>();
  auto document = toml::parse_value(text.value());
  if (!document.ok()) {
    return Error::caused_by(path_utf8(path) + " is not TOML",
                            toml::to_error(text.value(), document.error(), ErrorKind::TomlRecord),
                            ErrorKind::UnreadableFormat);
  }
  const toml::Table& table = document.value().as_table();
  PipelineSig sig;
  for (auto [key, member] : {std::pair{"desk", &sig.desk}, std::pair{"key", &sig.key},
                             std::pair{"signature", &sig.signature}}) {
    const toml::Value* value = table.find(key);
    if (value == nullptr || !value->is_string()) {
      return Error(fmt::format("{} has no `{}`", path_utf8(path), key));
    }
    *member = value->as_string();
  }
  auto bytes = hex_decode(sig.signature);
  if (!bytes.ok()) {
    return Error::caused_by("the signature in " + path_utf8(path) + " is not hex", bytes.error());
  }
  sig.signature = std::move(bytes).value();
  return std::optional<PipelineSig>(std::move(sig));
}

// The statement is rebuilt from the desk name and key held in the record itself, so true means
// that this key signed these pins. Whether the key is one to accept is for the caller to decide. A
// key that is not hex gives false rather than an error.
bool verify_pipeline_sig(const PipelineSig& sig, const Lockfile& lock) {
  auto key = hex_decode(sig.key);
  if (!key.ok()) return false;
  const std::string statement = signed_statement(lock, sig.desk, sig.key);
  return verify_ed25519(key.value(), statement, sig.signature).ok();
}

}  // namespace velmor
