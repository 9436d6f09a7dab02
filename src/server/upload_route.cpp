#include "server/upload_route.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/fd_io.hpp"
#include "base/files.hpp"
#include "base/outside_names.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "net/http_writer.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "os/own_folder.hpp"
#include "os/process.hpp"
#include "os/tree_removal.hpp"
#include "platform/other_process.hpp"
#include "platform/private_folder.hpp"
#include "server/export_route.hpp"

namespace velmor::server {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPackageExtension = ".velmor";
constexpr std::string_view kUploadPrefix = "velmor-upload-";
// How much of an upload's body is held at once while it goes to its file.
constexpr std::size_t kUploadPiece = std::size_t{256} * 1024;

// The process id in an upload folder's name ("velmor-upload-{pid}-{six characters}"), or none for
// a name of another form.
std::optional<int> upload_owner(std::string_view name) {
  if (!name.starts_with(kUploadPrefix)) return std::nullopt;
  name.remove_prefix(kUploadPrefix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return std::nullopt;
  int pid = 0;
  for (const char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// Removes the upload folders in `temp_folder` for which `remove` holds, given the owner's id
// and the folder's age. Only folders of this user's that nobody else can reach are touched, so
// nothing another user put there can lead the removal elsewhere. Failures are ignored: a folder
// left behind is tried again next time.
template <typename Remove>
void remove_uploads_where(const fs::path& temp_folder, Remove remove) {
  std::error_code failed;
  os::FolderIterator entries(temp_folder, failed);
  if (failed) return;
  const fs::file_time_type now = fs::file_time_type::clock::now();
  for (const os::FolderEntry& entry : entries) {
    const std::optional<int> owner = upload_owner(path_utf8(entry.path().filename()));
    if (!owner) continue;
    const fs::file_time_type changed = os::last_write_time(entry.path(), failed);
    if (failed) continue;
    if (!remove(*owner, now - changed)) continue;
    if (os::check_private_folder(entry.path(), false) != 0) continue;
    os::remove_tree(entry.path(), failed);
  }
}

std::string query_value(const net::HttpRequest& request, std::string_view name) {
  const std::string* value = net::find_text(request.query, name);
  return value == nullptr ? std::string() : *value;
}

// The name as a message shows it: a NUL byte written as \0.
std::string shown_name(std::string_view name) {
  std::string shown;
  for (const char c : name) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

namespace {

// The query's `name` when this route takes it, else the refusal.
Result<std::string> upload_name(const net::HttpRequest& request) {
  std::string name = query_value(request, "name");
  const bool support = query_value(request, "for") == "support";
  // A name Windows keeps for a device would be answered with a path while the bytes went there.
  VELMOR_CHECK(check_made_path(utf8_path(name)));
  const bool takes = is_plain_file_name(name) && last_path_component(name) == name &&
                     (support || ascii_lower(name).ends_with(kPackageExtension));
  if (!takes) {
    return Error("`" + shown_name(name) +
                 "` is not a file this takes. Send `?name=<file>.velmor`, or any file with "
                 "`&for=support`: the file's own name.");
  }
  return name;
}

// A fresh upload folder, stale ones removed first; removed again unless kept.
Result<platform::PrivateFolder> new_upload_folder() {
  std::error_code no_temp;
  const fs::path temp_folder = fs::temp_directory_path(no_temp);
  if (!no_temp) remove_stale_uploads(temp_folder);
  Result<platform::PrivateFolder> folder = platform::PrivateFolder::make(
      std::string(kUploadPrefix) + std::to_string(os::this_process_id()) + "-");
  if (!folder.ok()) return Error(net::io_error_text(std::move(folder).error()));
  return folder;
}

// The body's length as the head's Content-Length gives it; 0 when it gives none.
std::uint64_t announced_length(const net::HttpRequest& head) {
  const std::string* text = net::find_text(head.headers, "content-length");
  if (text == nullptr || text->empty() || text->size() > 19) return 0;
  std::uint64_t length = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return 0;
    length = length * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return length;
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
  return check_outside_file_name(name).ok();
}

void remove_stale_uploads(const fs::path& temp_folder) {
  const int self = os::this_process_id();
  remove_uploads_where(temp_folder, [self](int owner, fs::file_time_type::duration age) {
    return age > kUploadLife || (owner != self && !platform::process_running(owner));
  });
}

void remove_own_uploads(const fs::path& temp_folder) {
  const int self = os::this_process_id();
  remove_uploads_where(temp_folder,
                       [self](int owner, fs::file_time_type::duration) { return owner == self; });
}

Status remove_upload(const std::string& stored) {
  std::error_code no_temp;
  const fs::path temp_folder = fs::temp_directory_path(no_temp);
  const fs::path folder = utf8_path(stored).lexically_normal().parent_path();
  const std::optional<int> owner = upload_owner(path_utf8(folder.filename()));
  const bool ours =
      !no_temp && owner == os::this_process_id() &&
      (folder.parent_path() / "").lexically_normal() == (temp_folder / "").lexically_normal() &&
      os::check_private_folder(folder, false) == 0;
  if (!ours) return Error("`" + stored + "` is not a file this editor took in");
  std::error_code failed;
  os::remove_tree(folder, failed);
  if (failed) return Error(net::io_error_text(os_error(failed.value())));
  return ok();
}

Result<std::string> serve_upload(const net::HttpRequest& request) {
  VELMOR_TRY_ASSIGN(const std::string name, upload_name(request));
  if (request.body.empty()) return Error(name + " arrived empty");
  VELMOR_TRY_ASSIGN(platform::PrivateFolder folder, new_upload_folder());
  const fs::path file = folder.path() / utf8_path(name);
  if (Status written = write_file(file, request.body); !written.ok()) {
    return Error(net::io_error_text(std::move(written).error()));
  }
  // The verb the client runs next reads the file; it goes when this editor ends, or a day on.
  folder.keep();
  return path_utf8(file);
}

Result<std::string> serve_upload_streamed(const net::HttpRequest& head, net::HttpStream& body,
                                          net::Clock::time_point until) {
  VELMOR_TRY_ASSIGN(const std::string name, upload_name(head));
  const std::uint64_t length = announced_length(head);
  if (length == 0) return Error(name + " arrived empty");
  if (length > net::UPLOAD_LIMIT) {
    return Error("a request body of " + std::to_string(length) + " bytes is over the limit");
  }
  VELMOR_TRY_ASSIGN(platform::PrivateFolder folder, new_upload_folder());
  const fs::path file = folder.path() / utf8_path(name);
  const os::Opened opened = os::open_file(
      file, os::OpenFlags::write | os::OpenFlags::create | os::OpenFlags::truncate, 0600);
  if (opened.fd < 0) return Error(net::io_error_text(os_error(opened.error)));
  // The body goes to the file piece by piece as it arrives; on any failure the folder goes with
  // what it holds.
  std::vector<char> piece(kUploadPiece);
  std::uint64_t left = length;
  Status copied = ok();
  while (left > 0 && copied.ok()) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    Result<std::size_t> got = body.read_some(piece.data(), wanted, until);
    if (!got.ok()) {
      copied = std::move(got).error();
    } else if (*got == 0) {
      copied = Error(name + " arrived cut short: " + std::to_string(length - left) + " of " +
                     std::to_string(length) + " bytes");
    } else {
      const int failed =
          put_all(std::string_view(piece.data(), *got),
                  [&](const char* data, std::size_t n) { return os::write(opened.fd, data, n); });
      if (failed != 0) copied = os_error(failed);
      left -= *got;
    }
  }
  const int closed = os::close(opened.fd);
  if (copied.ok() && closed != 0) copied = os_error(closed);
  if (!copied.ok()) return Error(net::io_error_text(std::move(copied).error()));
  folder.keep();
  return path_utf8(file);
}

}  // namespace velmor::server
