/*
 * Builds, reads and compares the pins of a pipeline: the hashes and versions that say which files,
 * engine and plug-ins it was locked with. lockfile_pins makes a fresh Lockfile from the files on
 * disk, lockfile_write stores one as text, and lockfile_load brings a stored one back after
 * checking its encoding, shape and version. lockfile_check sets a stored lock against a fresh one
 * and returns the differences, which lock_change_text turns into text to show.
 */
#include "pipeline/lockfile.hpp"

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "toml/record.hpp"

namespace velmor {
namespace {

// toml::read_string yields a plain string while the `hash` member is an optional one, so this
// wraps the result. A value that is not a string is still an error, not an empty optional.
Result<std::optional<std::string>> read_optional_string(const toml::Value& value,
                                                        toml::Source source) {
  auto text = toml::read_string(value, source);
  if (!text.ok()) return std::move(text).error();
  return std::optional<std::string>(std::move(text).value());
}

// The readers are function statics, built on first use and alive until the program ends, which the
// returned reference relies on. The nested ones must be defined before `lock`, which takes them as
// arguments.
const auto& lockfile_reader() {
  using L = Lockfile;
  static const auto engine = toml::RecordReader<L::Engine>("Engine").required(
      "version", &L::Engine::version, toml::read_string);
  static const auto plugin = toml::RecordReader<L::Plugin>("Plugin")
                                 .required("name", &L::Plugin::name, toml::read_string)
                                 .required("version", &L::Plugin::version, toml::read_string)
                                 .optional("hash", &L::Plugin::hash, read_optional_string);
  static const auto pinned =
      toml::RecordReader<L::Pinned>("Pinned")
          .required("node", &L::Pinned::node, toml::read_string)
          .required("file", &L::Pinned::file, toml::read_string)
          .required("hash", &L::Pinned::hash, toml::read_string)
          .optional("facts", &L::Pinned::facts, toml::map_of(toml::read_any));
  static const auto profile = toml::RecordReader<L::TargetProfile>("TargetProfile")
                                  .optional("name", &L::TargetProfile::name, toml::read_string);
  // A lock without `plugin`, `artefact` or `target_profile` still reads; the other four keys must
  // be there.
  static const auto lock =
      toml::RecordReader<Lockfile>("Lockfile")
          .required("lock_version", &L::lock_version, toml::read_integer<std::uint32_t>)
          .required("format_version", &L::format_version, toml::read_integer<std::uint32_t>)
          .required("pipeline_hash", &L::pipeline_hash, toml::read_string)
          .required("engine", &L::engine, engine)
          .optional("plugin", &L::plugin, toml::sequence_of(plugin))
          .optional("artefact", &L::artefact, toml::sequence_of(pinned))
          .optional("target_profile", &L::target_profile, profile);
  return lock;
}

}  // namespace

std::string lock_change_text(const LockChange& change) {
  return pin_change_text(change.what, change.was, change.now);
}

std::vector<Lockfile::Plugin> engine_packages() {
  std::vector<Lockfile::Plugin> packages;
  // These entries share the engine's version and carry no hash, so between two locks made from
  // this list only the versions can differ.
  for (const char* name : {"velmor-nodes-builtin", "velmor-comms-ads", "velmor-comms"}) {
    packages.push_back(Lockfile::Plugin{name, std::string(kEngineVersion), std::nullopt});
  }
  return packages;
}

// Artefacts keep the order of `references`. The first file that cannot be hashed ends the call
// with its error, and no partial lock is returned.
Result<Lockfile> lockfile_pins(std::string_view canonical_pipeline_text,
                               std::string_view engine_version,
                               std::vector<Lockfile::Plugin> plugins,
                               const std::vector<ArtefactReference>& references,
                               const std::filesystem::path& folder, const NodeFactsLookup& facts) {
  Lockfile lock;
  for (const ArtefactReference& reference : references) {
    // A relative file is looked up in `folder`; an absolute one replaces the folder, as the path
    // operator `/` does, and is hashed where it stands.
    auto digest = file_sha256(folder / utf8_path(reference.file));
    if (!digest.ok()) return std::move(digest).error();
    Lockfile::Pinned pinned{reference.node, reference.file, std::move(digest).value(), {}};
    // `facts` may be an empty function, which cannot be called; the artefact is then pinned
    // without facts.
    if (facts) {
      // A later fact of the same name stands.
      for (auto& [name, value] : facts(reference.node)) pinned.facts[name] = std::move(value);
    }
    lock.artefact.push_back(std::move(pinned));
  }
  lock.lock_version = kLockVersion;
  lock.format_version = kPipelineFormatVersion;
  // The hash covers the text the caller passes, so two locks agree on it only if the caller puts
  // the pipeline into the same canonical form both times.
  VELMOR_TRY_ASSIGN(lock.pipeline_hash, sha256_digest(canonical_pipeline_text));
  lock.engine.version = std::string(engine_version);
  lock.plugin = std::move(plugins);
  lock.target_profile.name.clear();
  return lock;
}

// Checks the shape only. The test of lock_version is in lockfile_load, so a direct caller can
// receive a lock of another version.
Result<Lockfile> lockfile_parse(std::string_view text) {
  return toml::read_text(text, lockfile_reader());
}

Result<Lockfile> lockfile_load(const std::filesystem::path& path) {
  const std::string shown = path_utf8(path);
  auto text = read_file(path);
  if (!text.ok()) return std::move(text).error();
  // Tested before parsing, so bad bytes are reported as an encoding error with the file's name and
  // not as a TOML error.
  if (!utf8_valid(*text)) {
    return Error("stream did not contain valid UTF-8").context(fmt::format("reading {}", shown));
  }
  auto lock = lockfile_parse(*text);
  if (!lock.ok()) return std::move(lock).error().context(fmt::format("parsing {}", shown));
  // Tested for equality, so a newer lock is refused just like an older one.
  if (lock->lock_version != kLockVersion) {
    return Error(fmt::format(
        "{} is lock_version {}, and this engine writes {}.\nRun `velmor lock` to regenerate it. A "
        "lockfile is generated rather than authored, so regenerating costs nothing -- and reading "
        "one this engine does not understand would pin nothing while looking like it pinned "
        "everything.",
        shown, lock->lock_version, kLockVersion));
  }
  return lock;
}

Status lockfile_write(const Lockfile& lock, const std::filesystem::path& path) {
  return write_file_atomic(path, lockfile_text(lock));
}

// An empty result means that nothing compared here differs. Changes come in a fixed order:
// artefacts, engine, plug-ins in the fresh lock's order, pipeline hash, format version.
std::vector<LockChange> lockfile_check(const Lockfile& stored, const Lockfile& fresh) {
  std::vector<LockChange> changes;
  // Keyed by file, so a file that several nodes use is compared once, with its last entry
  // standing, and the order of the artefact lists does not matter.
  std::map<std::string, std::string> stored_files, fresh_files;
  for (const auto& pinned : stored.artefact) stored_files[pinned.file] = pinned.hash;
  for (const auto& pinned : fresh.artefact) fresh_files[pinned.file] = pinned.hash;
  for (const auto& [file, hash] : stored_files) {
    auto now = fresh_files.find(file);
    if (now == fresh_files.end()) {
      changes.push_back({"artefact " + file, hash, "(absent)"});
    } else if (now->second != hash) {
      changes.push_back({"artefact " + file, hash, now->second});
    }
  }
  for (const auto& [file, hash] : fresh_files) {
    // Files in both locks were compared in the loop above, so only those new in `fresh` are added
    // here.
    if (stored_files.count(file) == 0) changes.push_back({"artefact " + file, "(absent)", hash});
  }

  if (stored.engine.version != fresh.engine.version) {
    changes.push_back({"engine", stored.engine.version, fresh.engine.version});
  }

  std::map<std::string, const Lockfile::Plugin*> stored_plugins;
  // The pointers lead into `stored`, which outlives the map. The loop variable has to stay a
  // reference, or they would point at a copy that is gone.
  for (const auto& plugin : stored.plugin) stored_plugins[plugin.name] = &plugin;
  for (const auto& plugin : fresh.plugin) {
    auto was = stored_plugins.find(plugin.name);
    if (was == stored_plugins.end()) {
      changes.push_back({"plugin " + plugin.name, "(absent)", plugin.version});
    } else if (was->second->version != plugin.version) {
      changes.push_back({"plugin " + plugin.name, was->second->version, plugin.version});
    } else if (was->second->hash != plugin.hash) {
      auto shown = [](const std::optional<std::string>& hash) {
        // `(none)` is a plug-in listed without a hash, as distinct from `(absent)`, which is one
        // not listed at all.
        return hash ? short_digest(*hash) : std::string("(none)");
      };
      changes.push_back(
          {"plugin " + plugin.name + " build", shown(was->second->hash), shown(plugin.hash)});
    }
  }

  if (stored.pipeline_hash != fresh.pipeline_hash) {
    changes.push_back(
        {"pipeline", short_digest(stored.pipeline_hash), short_digest(fresh.pipeline_hash)});
  }
  if (stored.format_version != fresh.format_version) {
    changes.push_back({"format_version", std::to_string(stored.format_version),
                       std::to_string(fresh.format_version)});
  }
  return changes;
}

std::string pin_change_text(std::string_view what, std::string_view from, std::string_view to) {
  // For example `engine`, `1.4` and `1.5` give `engine: 1.4 → 1.5`.
  return fmt::format("{}: {} \u2192 {}", what, from, to);
}

}  // namespace velmor
