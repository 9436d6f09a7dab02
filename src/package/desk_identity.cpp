/*
 * Gives a folder its signing desk: a private key file, a TOML file with the name, and the checks
 * both must pass before use. load_or_create_desk drives the work, calling create_desk only when
 * the key file is missing, then testing who can reach the key, reading it and settling the name.
 * The key file alone decides whether a desk exists; the public key is derived from it, not taken
 * from the TOML file. Names come from that file, else from the machine, with a fixed word as the
 * last resort.
 */
#include "package/desk_identity.hpp"

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "os/private_access.hpp"
#include "package/desk_key.hpp"
#include "platform/home.hpp"
#include "platform/host_name.hpp"
#include "toml/document.hpp"
#include "toml/parse.hpp"

namespace velmor {

namespace {

namespace fs = std::filesystem;

// The system's host name: Linux rarely exports HOSTNAME, and without it every desk would be
// named alike.
std::optional<std::string> system_host_name() {
  std::optional<std::string> name = platform::system_host_name();
  // An empty or non-UTF-8 host name counts as none, so this_machine_name goes on to "agent".
  if (!name || name->empty() || !utf8_valid(*name)) return std::nullopt;
  return name;
}

// Works on bytes, so any non-ASCII character fails, as does a space. A name of 64 bytes passes and
// one of 65 does not.
bool is_desk_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.';
    if (!fits) return false;
  }
  return true;
}

// The name may be text kept from an older file, with quotes or backslashes in it, so it is quoted
// as TOML; the key must already be hex, which needs no escaping.
std::string desk_file_text(std::string_view name, std::string_view public_key) {
  return fmt::format(
      "# This desk, as the lines that trust it know it. `key` is the public half of {};\n"
      "# the private half never leaves this folder. `name` may be changed.\n"
      "name = {}\n"
      "key = \"{}\"\n",
      kDeskKeyFileName, toml::quote_string(name), public_key);
}

// A new key pair written over desk-key.pk8, and desk.toml written anew with it.
Status create_desk(const fs::path& key_path, const fs::path& name_path) {
  VELMOR_TRY_ASSIGN(const DeskKeyPair pair, generate_key_pair());
  VELMOR_CHECK(write_private_key_file(key_path, pair.document));
  // The old name has to be read before the write below replaces the file that holds it.
  const std::string name = read_desk_name(name_path).value_or(this_machine_name());
  const std::string text = desk_file_text(name, hex_encode(pair.public_key));
  return write_file_atomic(name_path, text);
}

// The command that gives a key file back to its owner alone on Windows: the inherited entries go,
// the user keeps full access, and every other account the list names is taken out.
std::string windows_make_private_command(const fs::path& key_path,
                                         const std::vector<std::string>& others) {
  std::string command =
      fmt::format("icacls \"{}\" /inheritance:r /grant:r \"%USERNAME%:F\"", path_utf8(key_path));
  if (!others.empty()) command += " /remove";
  // The star makes icacls read what follows as a numeric SID, so the accounts must come in that
  // form.
  for (const std::string& account : others) command += " *" + account;
  return command;
}

// A private key that other users may read or change is no longer this desk's alone: it is
// refused, with the command that makes it private again, as OpenSSH refuses such a key. Who else
// may reach it is told by its permission bits, or on Windows by its access list.
Status check_key_is_private(const fs::path& key_path) {
  const os::OthersAccess others = os::open_to_others(key_path);
  // A failed lookup is an error of its own; access that could not be determined is not taken for
  // private.
  if (others.error != 0) return os_error(others.error).context("reading " + path_utf8(key_path));
  if (!others.open) return ok();
  if (!os::permission_bits_kept()) {
    const std::string who = others.other_accounts.empty()
                                ? "it has no access list, so anyone may"
                                : "its access list lets " + join_texts(others.other_accounts, ", ");
    return Error(fmt::format(
        "{} is open to other users ({} read or change it), and a desk's private key must be its "
        "owner's alone, so it is not used. Make it private: {}",
        path_utf8(key_path), who, windows_make_private_command(key_path, others.other_accounts)));
  }
  // The mode is printed as four octal digits, so group and world read access on an owner's file
  // shows as 0644.
  return Error(fmt::format(
      "{} is open to other users (permissions {:04o}), and a desk's private key must be its "
      "owner's alone, so it is not used. Make it private: chmod 600 {}",
      path_utf8(key_path), others.mode_bits, path_utf8(key_path)));
}

}  // namespace

std::string normalise_machine_name(std::string_view text) {
  std::string name;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // utf8_next moves pos past one whole character, which is why a two-byte letter gives one `_`:
    // "Bench-é7" becomes "bench__7".
    const char32_t cp = utf8_next(text, pos);
    if (cp >= 'A' && cp <= 'Z') {
      name += static_cast<char>(cp - 'A' + 'a');
    } else if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) {
      name += static_cast<char>(cp);
    } else {
      name += '_';
    }
  }
  return name;
}

std::string machine_name_form(std::string_view text) {
  // Trimming comes first, or outer spaces would turn into `_`: " Lab PC " gives "lab_pc", "7up"
  // gives "m_7up" and blank text gives "m_".
  std::string name = normalise_machine_name(trim(text));
  if (name.empty() || name[0] < 'a' || name[0] > 'z') name.insert(0, "m_");
  return name;
}

std::string this_machine_name() {
  // The first variable that yields a value ends the search.
  for (const char* variable : {"COMPUTERNAME", "HOSTNAME"}) {
    if (auto value = env_text(variable)) return machine_name_form(*value);
  }
  if (auto host = system_host_name()) return machine_name_form(*host);
  return "agent";
}

// Every failure gives none instead of an error, so callers can fall back to the machine's name.
std::optional<std::string> read_desk_name(const fs::path& path) {
  auto text = read_file(path);
  if (!text.ok() || !utf8_valid(text.value())) return std::nullopt;
  auto document = toml::parse_value(text.value());
  if (!document.ok() || !document.value().is_table()) return std::nullopt;
  const toml::Value* name = document.value().as_table().find("name");
  if (name == nullptr || !name->is_string()) return std::nullopt;
  const std::string& written = name->as_string();
  if (trim(written).empty()) return std::nullopt;
  return written;
}

Result<Desk> load_or_create_desk(const fs::path& home) {
  const fs::path key_path = home / utf8_path(kDeskKeyFileName);
  const fs::path name_path = home / utf8_path(kDeskFileName);
  std::error_code ec;
  if (!os::is_regular_file(key_path, ec)) VELMOR_CHECK(create_desk(key_path, name_path));

  // Runs before the key is read, and for a key made just above too.
  VELMOR_CHECK(check_key_is_private(key_path));
  VELMOR_TRY_ASSIGN(std::string document, read_file(key_path));
  auto public_key = desk_public_key(document);
  if (!public_key.ok()) {
    return Error::caused_by(path_utf8(key_path) +
                                " is not a key this desk can sign with; move it aside and a new "
                                "one is made",
                            public_key.error());
  }
  Desk desk;
  desk.private_key = std::move(document);
  desk.public_key = hex_encode(public_key.value());
  // A name from the file arrives untrimmed and unnormalised, so the check below refuses "bench 1"
  // or a name with outer spaces instead of altering it.
  desk.name = read_desk_name(name_path).value_or(this_machine_name());
  if (!is_desk_name(desk.name)) {
    return Error(
        fmt::format("`{}` in {} cannot be a desk's name, which a line prints and a "
                    "command types: letters, digits, `_`, `-` and `.`, up to 64",
                    desk.name, path_utf8(name_path)));
  }
  return desk;
}

}  // namespace velmor
