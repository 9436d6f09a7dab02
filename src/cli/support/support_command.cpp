/*
 * Runs the support commands: it parses the words, gathers the attachments, streams the report to
 * the server and, when that fails, writes the same content into a zip. Everything that can refuse
 * a report (options, message, attachments) is checked before the first byte is sent, so those
 * errors can say that nothing was sent. An attached file is opened once and read several times:
 * for the secrets check, for its CRC-32 and size, then for sending or saving. The CRC-32 kept in
 * each ReportFile ties these readings together. The vector of ReportFiles is shared by the
 * streamed body and the zip, so it has to stay unchanged and alive until both are done.
 */
#include "cli/support/support_command.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "base/build_info.hpp"
#include "base/civil_date.hpp"
#include "base/fd_io.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/shell/usage_text.hpp"
#include "cli/support/attachment_bytes.hpp"
#include "cli/support/attachment_secrets.hpp"
#include "cli/support/report_body.hpp"
#include "cli/support/support_json.hpp"
#include "cli/support/support_zip.hpp"
#include "deploy/registries.hpp"
#include "os/error_text.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "package/desk_identity.hpp"
#include "package/paths.hpp"
#include "package/secrets.hpp"
#include "platform/home.hpp"
#include "platform/os_text.hpp"
#include "records/run_record.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSettingsFile = "settings.toml";
constexpr std::string_view kSenderFile = "sender.toml";
constexpr std::string_view kNoSenderFrom = "(no sender was known)";

// Both values are optional on their own: without `server` the report is saved instead of sent,
// without `email` the closing text names the setting to write.
struct SupportSettings {
  std::optional<std::string> server;
  std::optional<std::string> email;
};

// What settings.toml says under [support]; a missing or unreadable file says nothing.
SupportSettings read_support_settings() {
  SupportSettings settings;
  auto table = read_home_toml(kSettingsFile);
  if (!table.ok()) return settings;
  const toml::Value* support = table->find("support");
  // A `support` key that is not a table, as in `support = 1`, counts as no settings instead of
  // being an error.
  if (support == nullptr || !support->is_table()) return settings;
  settings.server = support->as_table().find_text("server");
  settings.email = support->as_table().find_text("email");
  return settings;
}

// The sender of sender.toml: none unless both `name` and `email` are text.
std::optional<Sender> read_sender() {
  auto table = read_home_toml(kSenderFile);
  if (!table.ok()) return std::nullopt;
  auto name = table->find_text("name");
  auto email = table->find_text("email");
  if (!name || !email) return std::nullopt;
  return Sender{*name, *email};
}

// The file's full path for use in messages. When the per-user folder cannot be found, the bare
// name stands in, so a hint can still be printed.
std::string home_file_text(std::string_view name) {
  auto path = home_file(name);
  return path.ok() ? path_utf8(*path) : std::string(name);
}

// The options of one `support send`, with the defaults that hold when an option is not given. Of
// the options that take a value, `attach` gathers its repeats in the order typed; for the others
// the last one wins.
struct SendArgs {
  std::string category = "question";
  std::optional<std::string> message;
  bool message_stdin = false;
  std::vector<std::string> attach;
  std::optional<std::string> server;
  bool json = false;
};

// Walks the words once from left to right. It looks at no file and reads no input, so a usage
// error comes before any other work.
Result<SendArgs> read_send_args(const std::vector<std::string>& words) {
  SendArgs args;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Takes the word after the option and moves `i` onto it, so the loop does not read it as an
    // option. With `--category bug`, `i` goes from 0 to 1 here and the loop goes on at 2. The
    // value is taken as it is: `--message --json` makes `--json` the message.
    const auto value = [&]() -> Result<std::string> {
      if (i + 1 >= words.size()) return usage_error(word + " needs a value");
      return words[++i];
    };
    if (word == "--json") {
      args.json = true;
    } else if (word == "--message-stdin") {
      args.message_stdin = true;
    } else if (word == "--category") {
      VELMOR_TRY_ASSIGN(args.category, value());
    } else if (word == "--message") {
      VELMOR_TRY_ASSIGN(args.message, value());
    } else if (word == "--server") {
      VELMOR_TRY_ASSIGN(args.server, value());
    } else if (word == "--attach") {
      VELMOR_TRY_ASSIGN(std::string path, value());
      args.attach.push_back(std::move(path));
    } else if (word == "--pipeline" || word == "--with-run") {
      // Options that are gone keep their own branch, so that whoever still types them learns what
      // replaced them instead of reading "unknown option".
      return usage_error(word +
                         " is gone: attach the inspection like any other file, `--attach <folder "
                         "or pipeline.toml>`, which sends its text and its last run");
    } else if (word == "--with-system") {
      return usage_error(
          "--with-system is gone: the release and the operating system go with every report now, "
          "so there is nothing to ask for");
    } else {
      return usage_error("unknown option '" + word + "'");
    }
  }
  // Checked after the loop, so only the last `--category` has to be valid; the default passes as
  // well.
  if (args.category != "question" && args.category != "bug" && args.category != "feature") {
    return usage_error("--category is one of question, bug, feature");
  }
  return args;
}

// Reads to the end of the input before it checks the UTF-8, since a character may be cut at any
// place while reading. Empty input is no error here; support_command refuses it as an empty
// message.
Result<std::string> read_whole_standard_input() {
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (std::cin.bad()) return Error("reading standard input failed", ErrorKind::Io);
  if (!utf8_valid(text)) return Error("stream did not contain valid UTF-8", ErrorKind::Io);
  return text;
}

// `name`, or "{stem} ({n}){extension}" with the first n from 2 that `taken` does not hold.
template <typename Taken>
std::string unique_name(const std::string& name, Taken&& taken) {
  // The extension starts at the last dot, and a dot in first place does not count. So a second
  // `log.txt` becomes `log (2).txt`, a second `a.tar.gz` becomes `a.tar (2).gz` and a second
  // `.env` becomes `.env (2)`. The search ends because `taken` speaks for a finite list.
  if (!taken(name)) return name;
  const std::size_t dot = name.rfind('.');
  const bool split = dot != std::string::npos && dot != 0;
  const std::string stem = split ? name.substr(0, dot) : name;
  const std::string extension = split ? name.substr(dot) : std::string();
  for (int n = 2;; ++n) {
    std::string candidate = fmt::format("{} ({}){}", stem, n, extension);
    if (!taken(candidate)) return candidate;
  }
}

// Compares whole names, folder part included: `a/pipeline.toml` and `b/pipeline.toml` do not
// clash, while the same inspection attached twice gives `a/pipeline (2).toml`.
std::string unique_file_name(const std::vector<ReportFile>& files, const std::string& name) {
  return unique_name(name, [&](const std::string& candidate) {
    return std::any_of(files.begin(), files.end(),
                       [&](const ReportFile& file) { return file.name == candidate; });
  });
}

// For content already held in memory. A failure leaves the list as it was, since the entry is
// added last.
Status add_attachment(std::vector<ReportFile>& list, const std::string& name,
                      AttachmentBytes bytes) {
  VELMOR_TRY_ASSIGN(ReportFile file, report_file(unique_file_name(list, name), std::move(bytes)));
  list.push_back(std::move(file));
  return {};
}

// The agent's state folder in the per-user folder (as agent_folder makes it).
constexpr std::string_view kAgentFolderName = "agent";

// What secret of this desk the file is, when it is one: the desk's private key, the secrets file,
// anything in the agent's folder, or a paired line's token (an agent.toml in the per-user folder).
// Found by the file itself, so a link or a second name of it counts the same.
std::optional<std::string> secret_held_in(const fs::path& path) {
  // Device and file number together identify a file whatever path leads to it, which a comparison
  // of path texts could not do. If the status cannot be had there is nothing to compare, and the
  // caller goes on to open the file.
  os::FileStatus file;
  if (os::status_of(path, file, true) != 0) return std::nullopt;
  const auto same_file = [&](const fs::path& other) {
    os::FileStatus info;
    return os::status_of(other, info, true) == 0 && info.device == file.device &&
           info.file_id == file.file_id;
  };
  const Result<fs::path> home = home_dir();
  if (home.ok() && same_file(*home / utf8_path(kDeskKeyFileName)))
    return "this desk's private signing key";
  if (const std::optional<fs::path> secrets = secrets_file_path(); secrets && same_file(*secrets)) {
    return "this machine's secrets file";
  }
  // Inside `folder`, links and `..` resolved.
  const auto lies_in = [&](const fs::path& folder) {
    // Both paths are resolved first and then compared component by component: `path` lies inside
    // when all components of `folder` come first in it. `/h/agent/key` is in `/h/agent`, but
    // `/h/agent-old/key` is not, although its text begins the same way. If either path cannot be
    // resolved, the answer is no.
    std::error_code ec;
    const fs::path inner = os::canonical(path, ec);
    const fs::path outer = ec ? fs::path() : os::canonical(folder, ec);
    return !ec && std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first ==
                      outer.end();
  };
  // The agent's folder holds its private key, its certificate and the machines paired with it.
  if (home.ok() && lies_in(*home / utf8_path(kAgentFolderName)))
    return "a file of this machine's agent";
  // Any depth below the per-user folder counts, since only the leading components are compared.
  if (home.ok() && path.filename() == "agent.toml" && lies_in(*home)) {
    return "a paired line's access token";
  }
  return std::nullopt;
}

// The files of one --attach: a file, or an inspection's pipeline.toml and last run.
Status gather_attachment(std::vector<ReportFile>& list, const std::string& typed) {
  // Every failure returns before the entry it concerns is added, and support_command stops at the
  // first one. `typed` is kept for the messages, so the user sees the path as it was written.
  const fs::path path(utf8_path(typed));
  std::error_code ec;
  const bool folder = os::is_directory(path, ec);
  // A folder is taken as an inspection, and so is any file called `pipeline.toml`. Other files go
  // through the secret checks further down.
  const bool inspection = folder || path.filename() == "pipeline.toml";
  if (inspection) {
    if (!os::exists(path, ec)) {
      return Error(typed + " is not there to attach; nothing was sent");
    }
    VELMOR_TRY_ASSIGN(const fs::path pipeline, pipeline_arg(typed));
    const fs::path inspection_folder = pipeline_folder(pipeline);
    std::string name = "inspection";
    // The resolved folder gives a real name even for `.`: attached from inside `/lines/press`, the
    // entries are `press/pipeline.toml` and `press/last-run.toml`. A path without a last
    // component, such as the root, keeps the name `inspection`.
    const fs::path canonical = os::canonical(inspection_folder, ec);
    if (!ec && !canonical.filename().empty()) name = utf8_lossy(path_utf8(canonical.filename()));
    auto text = read_file(pipeline);
    if (!text.ok()) {
      return Error::caused_by("reading " + path_utf8(pipeline) + "; nothing was sent",
                              text.error());
    }
    // The result is not checked here, because a last run that cannot be read does not stop the
    // report: a one-line note takes its place, so an inspection brings two entries either way.
    auto last_run = read_file(last_run_path(pipeline));
    VELMOR_CHECK(add_attachment(list, name + "/pipeline.toml",
                                AttachmentBytes::held(std::move(text).value())));
    return add_attachment(
        list, name + "/last-run.toml",
        AttachmentBytes::held(last_run.ok() ? std::move(last_run).value()
                                            : std::string("# This inspection had not run yet.\n")));
  }
  // A symbolic link gets past this test even when its target is not there; opening it below then
  // gives the system's own reason.
  if (!os::exists(path, ec) && !os::is_symlink(path, ec)) {
    return Error(typed + " is not there to attach; nothing was sent");
  }
  // Asked before the file is opened and its content examined, so a secret known by its place is
  // refused with a message that names it.
  if (const std::optional<std::string> secret = secret_held_in(path)) {
    return Error(typed + " is " + *secret +
                 ", which never goes into a support report; nothing was sent");
  }
  const auto unread = [&](const Error& why) {
    return Error::caused_by("reading " + typed + " to attach it; nothing was sent", why);
  };
  // Kept open from here on: what is checked is what is sent, read from the same file again.
  Result<AttachmentBytes> bytes = AttachmentBytes::open(path);
  if (!bytes.ok()) return unread(bytes.error());
  // A copy of a key under any name is known by its bytes, in an archive or compressed too.
  std::uint32_t checked = 0;
  // Reads the content through once and leaves the CRC-32 of what it read in `checked`, which is
  // compared with the next reading below.
  const Result<std::optional<std::string>> refused =
      attachment_refusal(*bytes, kCheckPiece, &checked);
  if (!refused.ok()) return unread(refused.error());
  // The outer optional belongs to the Result, the inner one to the answer: empty means that the
  // file may go, a text is the reason and is joined directly to the typed path.
  if (*refused) {
    return Error(typed + **refused + ", which never goes into a support report; nothing was sent");
  }
  // A path that ends in a slash has an empty file name, so a fixed name is used. Only the last
  // component goes into the report, not the folders above it.
  std::string name =
      path.filename().empty() ? "attachment" : utf8_lossy(path_utf8(path.filename()));
  Result<ReportFile> file = report_file(unique_file_name(list, name), std::move(bytes).value());
  // report_file has read the bytes a second time. Its CRC-32 is also what later readings are held
  // against, so this comparison links the checked content to what is sent or saved.
  if (!file.ok()) return unread(file.error());
  // What goes is what was checked: the bytes read again must be the same.
  if (file->crc != checked) return Error(typed + " changed while it was checked; nothing was sent");
  list.push_back(std::move(file).value());
  return {};
}

// Drops all slashes at the end, so that a base written with or without them gives the same address
// once `/v1/support` is added.
std::string trimmed_base(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// Sends the report; a failure says why it was not taken.
Result<std::string> send_report(const std::string& base, ReportBody& body,
                                const HttpLimits& limits) {
  // The size is stated up front while the bytes are pulled through the callback. The callback
  // holds a reference to `body`, and reading moves `body` forward, so one ReportBody serves for
  // one sending.
  const HttpBody streamed{body.size(), [&](std::span<char> room) { return body.read(room); }};
  VELMOR_TRY_ASSIGN(const HttpAnswer answer,
                    http_post_json(trimmed_base(base) + "/v1/support", streamed, limits));
  if (answer.status != 200) {
    // Decoded before it is cut, so the limit of 200 counts characters and does not split one in
    // the middle of its bytes. An answer that is not valid UTF-8 is shown as empty text.
    const std::u32string text = utf8_decode(answer.text).value_or(std::u32string());
    return Error(fmt::format("the server answered {}: {}", answer.status,
                             utf8_encode(std::u32string_view(text).substr(0, 200))));
  }
  // This parse tells of a failure without throwing, but also without a reason. The second parse
  // below is run for the text of its exception. An answer with status 200 that is not JSON counts
  // as a failure, so the report is then saved.
  const nlohmann::json reply = nlohmann::json::parse(answer.text, nullptr, false);
  if (reply.is_discarded()) {
    std::string why = "the answer is empty";
    try {
      const nlohmann::json again = nlohmann::json::parse(answer.text);
    } catch (const nlohmann::json::exception& e) {
      why = e.what();
    }
    return Error::caused_by("the answer is JSON", Error(why));
  }
  if (reply.is_object()) {
    const auto reference = reply.find("reference");
    if (reference != reply.end() && reference->is_string()) return reference->get<std::string>();
  }
  // Valid JSON without a text `reference` still means that the report was taken; this word is then
  // printed where the reference would be.
  return std::string("received");
}

// A member that is missing or not a text gives an empty string, so the cover text can be built
// without a failure of its own.
std::string body_text(const nlohmann::json& body, const char* key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Builds `report.txt` from the request body itself, so the saved report states the same category,
// release, system and message as the one that was to be sent. The attachments are not listed,
// since they lie beside it in the zip.
std::string report_text(const nlohmann::json& body, const std::string& to) {
  std::string from(kNoSenderFrom);
  const auto sender = body.find("from");
  if (sender != body.end() && sender->is_object()) {
    const auto name = sender->find("name");
    const auto email = sender->find("email");
    if (name != sender->end() && name->is_string() && email != sender->end() &&
        email->is_string()) {
      from = fmt::format("{} <{}>", name->get<std::string>(), email->get<std::string>());
    }
  }
  return fmt::format("To: {}\nFrom: {}\nCategory: {}\nRelease: {}\nOS: {}\n\n{}\n", to, from,
                     body_text(body, "category"), body_text(body, "release"), body_text(body, "os"),
                     body_text(body, "message"));
}

// The archive's bytes into `fd`: each entry's local header, its bytes copied from it a piece at
// a time (the same bytes that were read for its CRC-32, or it is refused), then the directory.
Status write_zip_into(int fd, const StoredZipFrame& frame, const std::vector<ReportFile>& entries) {
  // Entries follow each other exactly as the frame was computed: the offsets in the directory
  // assume that no byte is added or left out between them. `frame.local_headers` has to hold one
  // header for each entry, in the same order.
  const auto put = [&](std::string_view bytes) -> Status {
    if (const int error = write_all_fd(fd, bytes); error != 0) {
      return Error(os::error_text(error), ErrorKind::Io);
    }
    return {};
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ReportFile& entry = entries[i];
    VELMOR_CHECK(put(frame.local_headers[i]));
    std::uint32_t crc = 0;
    VELMOR_CHECK(
        entry.bytes.each_piece(0, entry.bytes.size(), kCheckPiece, [&](std::string_view piece) {
          crc = zip_crc(piece, crc);
          return put(piece);
        }));
    // The header with the expected CRC-32 is already written by now, so a file that changed would
    // leave a damaged archive. The error makes write_report_zip remove it.
    if (crc != entry.crc) return Error(entry.name + " changed while the report was being saved");
  }
  return put(frame.directory_and_end);
}

// Writes the zip under a name no earlier report took: support-{stamp}.zip, then -2, -3, ….
Result<fs::path> write_report_zip(const fs::path& folder, const std::vector<ReportFile>& entries) {
  std::vector<StoredEntry> stored;
  for (const ReportFile& entry : entries) {
    stored.push_back({entry.name, entry.crc, entry.bytes.size()});
  }
  // The frame is computed before any file is created, so a report too large for the format leaves
  // nothing on the disk.
  VELMOR_TRY_ASSIGN(const StoredZipFrame frame, stored_zip_frame(stored));
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 would give negative seconds; it is taken as 0.
  const std::int64_t seconds =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
  const std::string stamp = format_civil_date(seconds);
  // The exclusive flag makes creating the file and testing the name a single step, so two runs at
  // once cannot take the same name. A name that exists moves on to the next number; any other
  // error ends the loop, which could otherwise repeat without end.
  for (int n = 1;; ++n) {
    const fs::path path = folder / utf8_path(n == 1 ? fmt::format("support-{}.zip", stamp)
                                                    : fmt::format("support-{}-{}.zip", stamp, n));
    // Readable by its owner alone: a report carries what the user attached.
    const os::Opened opened = os::open_file(
        path, os::OpenFlags::write | os::OpenFlags::create | os::OpenFlags::exclusive, 0600);
    if (opened.fd < 0 && opened.error == EEXIST) continue;
    if (opened.fd < 0) {
      return Error(os::error_text(opened.error), ErrorKind::Io)
          .context("writing " + path_utf8(path));
    }
    Status written = write_zip_into(opened.fd, frame, entries);
    // Closed whether or not the writing went well, so the descriptor does not leak. An error from
    // closing counts only when there was none before: it can be the first sign that data did not
    // reach the disk, while an earlier error is the better reason to show.
    const int closed = os::close(opened.fd);
    if (written.ok() && closed != 0) {
      written = Error(os::error_text(closed), ErrorKind::Io);
    }
    if (!written.ok()) {
      // A half-written archive is removed, so a file that stays under such a name is a complete
      // one.
      os::remove_file(path);
      return std::move(written).error().context("writing " + path_utf8(path));
    }
    return path;
  }
}

// Puts `report.txt` ahead of the attachments. The entries are copied, so the caller's list stays
// as it was. An existing `support` folder is no error.
Result<fs::path> save_report(const nlohmann::json& body, const std::vector<ReportFile>& files,
                             const std::string& to) {
  VELMOR_TRY_ASSIGN(const fs::path home, home_dir());
  const fs::path folder = home / "support";
  std::error_code ec;
  os::create_directories(folder, ec);
  if (ec) return Error(ec.message(), ErrorKind::Io);
  std::vector<ReportFile> entries;
  VELMOR_TRY_ASSIGN(ReportFile report,
                    report_file("report.txt", AttachmentBytes::held(report_text(body, to))));
  entries.push_back(std::move(report));
  entries.insert(entries.end(), files.begin(), files.end());
  return write_report_zip(folder, entries);
}

// Meant for a person to read: without a sender it says which file to write. The JSON form uses
// sender_json instead, where no sender is null.
std::string sender_text(const std::optional<Sender>& sender) {
  if (!sender) {
    return fmt::format("(no sender: write name and email in {})", home_file_text(kSenderFile));
  }
  return fmt::format("{} <{}>", sender->name, sender->email);
}

Result<int> support_about(const std::vector<std::string>& words) {
  if (words.size() > 1 || (words.size() == 1 && words[0] != "--json")) {
    return usage_error("unexpected argument '" + words[0] + "'");
  }
  const std::string os = os_text();
  const std::optional<Sender> sender = read_sender();
  // After the check above, a word that is there can only be `--json`. The plain form is one line
  // with tabs between sender, release and system.
  if (!words.empty()) {
    const nlohmann::json about = {
        {"from", sender_json(sender)}, {"os", os}, {"release", std::string(kReleaseVersion)}};
    print_to(stdout, support_json_compact(about) + "\n");
  } else {
    print_to(stdout, fmt::format("{}\tVelmor {}\t{}\n", sender_text(sender), kReleaseVersion, os));
  }
  return 0;
}

}  // namespace

nlohmann::json sender_json(const std::optional<Sender>& sender) {
  if (!sender) return nullptr;
  return {{"email", sender->email}, {"name", sender->name}};
}

// Needs the whole content in memory, unlike ReportBody, which writes a file's value piece by
// piece. The test for valid UTF-8 picks between the same two member names.
nlohmann::json attachment_json(const Attachment& attachment) {
  if (utf8_valid(attachment.bytes)) return {{"name", attachment.name}, {"text", attachment.bytes}};
  const std::span<const std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(attachment.bytes.data()), attachment.bytes.size());
  return {{"base64", base64_encode(bytes)}, {"name", attachment.name}};
}

// Follows the same numbering as unique_file_name, through the shared template, but looks through a
// list of Attachments.
std::string unique_attachment_name(const std::vector<Attachment>& attachments,
                                   const std::string& name) {
  return unique_name(name, [&](const std::string& candidate) {
    return std::any_of(attachments.begin(), attachments.end(),
                       [&](const Attachment& a) { return a.name == candidate; });
  });
}

// The first word has to be tested before `words.begin() + 1` is used, which would not be valid on
// an empty list. The HTTP limits are left at their defaults here.
Result<int> support_entry(const std::vector<std::string>& words) {
  if (words.empty() || (words[0] != "send" && words[0] != "about")) {
    return subcommand_usage_error("support", words);
  }
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (words[0] == "about") return support_about(rest);
  return support_command(rest);
}

Result<int> support_command(const std::vector<std::string>& words, const HttpLimits& limits) {
  VELMOR_TRY_ASSIGN(const SendArgs args, read_send_args(words));
  std::string message;
  // When both are given, standard input wins over `--message`.
  if (args.message_stdin) {
    VELMOR_TRY_ASSIGN(message, read_whole_standard_input());
  } else {
    message = args.message.value_or("");
  }
  // Trimming serves this test alone: the message is sent with its spaces and line breaks as they
  // were given.
  if (trim(message).empty()) {
    return Error(
        "a support message needs something in it: what happened, or what you would like "
        "to ask");
  }
  std::vector<ReportFile> files;
  // The first attachment that fails ends the command with its error, before anything is sent or
  // saved.
  for (const std::string& path : args.attach) VELMOR_CHECK(gather_attachment(files, path));

  const std::string os = os_text();
  const std::optional<Sender> sender = read_sender();
  if (!sender) {
    print_to(stderr, fmt::format("note: this report names no sender (write name and email in {}), "
                                 "so an answer cannot reach you; it goes out all the same\n",
                                 home_file_text(kSenderFile)));
  }
  // The files go into the body as it is sent, in place of this empty list.
  const nlohmann::json body = {
      {"attachments", nlohmann::json::array()},
      {"category", args.category},
      {"email", sender ? nlohmann::json(sender->email) : nlohmann::json(nullptr)},
      {"from", sender_json(sender)},
      {"message", message},
      {"os", os},
      {"release", std::string(kReleaseVersion)}};

  // Settings that cannot be read come back empty, so with `--server` the report can still be sent.
  // The option goes before the setting.
  const SupportSettings settings = read_support_settings();
  const std::optional<std::string> server = args.server ? args.server : settings.server;
  // ReportBody keeps pointers to the entries of `files`, so the vector must not grow, move or go
  // away while it is in use. The pretty text has to start with the empty `attachments` list, which
  // holds as long as no member sorts before that name.
  ReportBody streamed(support_json_pretty(body), files);
  // A missing server is turned into the same kind of failure as a failed sending, so both lead to
  // the saved zip and give their reason there.
  Result<std::string> sent =
      server ? send_report(*server, streamed, limits)
             : Result<std::string>(Error(
                   fmt::format("no support server is set: write `server` under [support] in {}",
                               home_file_text(kSettingsFile))));
  if (sent.ok()) {
    if (args.json) {
      print_to(stdout, support_json_compact({{"reference", *sent}, {"sent", true}}) + "\n");
    } else {
      print_to(stdout, "sent\t" + *sent + "\n");
    }
    return 0;
  }
  const std::string to =
      settings.email.value_or(fmt::format("the support address (none is set: write `email` under "
                                          "[support] in {})",
                                          home_file_text(kSettingsFile)));
  // Built from `body` and `files` and not from `streamed`, which may have been read partly by now.
  VELMOR_TRY_ASSIGN(const fs::path saved, save_report(body, files, to));
  const std::string why = sent.error().text();
  if (args.json) {
    print_to(stdout, support_json_compact(
                         {{"saved", path_utf8(saved)}, {"sent", false}, {"to", to}, {"why", why}}) +
                         "\n");
  } else {
    // The path goes to standard output in the same tab-separated form as `sent`, and the
    // explanation to standard error, so a script can read the first without the second.
    print_to(stdout, "saved\t" + path_utf8(saved) + "\n");
    print_to(stderr, fmt::format("could not send it ({}); email that file to {}\n", why, to));
  }
  // A saved report ends with 0 like a sent one; a caller tells them apart by the first word of the
  // output or by `sent` in the JSON.
  return 0;
}

}  // namespace velmor::cli
