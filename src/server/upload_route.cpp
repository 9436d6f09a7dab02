#include "server/upload_route.hpp"

#include <filesystem>
#include <string_view>
#include <utility>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "net/http_writer.hpp"
#include "os/process.hpp"
#include "platform/private_folder.hpp"
#include "server/export_route.hpp"

namespace velmor::server {

namespace {

constexpr std::string_view kPackageExtension = ".velmor";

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

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("\0/\\", 3)) == std::string_view::npos;
}

Result<std::string> serve_upload(const net::HttpRequest& request) {
  const std::string name = query_value(request, "name");
  const bool support = query_value(request, "for") == "support";
  const bool takes = is_plain_file_name(name) && last_path_component(name) == name &&
                     (support || ascii_lower(name).ends_with(kPackageExtension));
  if (!takes) {
    return Error("`" + shown_name(name) +
                 "` is not a file this takes. Send `?name=<file>.velmor`, or any file with "
                 "`&for=support`: the file's own name.");
  }
  if (request.body.empty()) return Error(name + " arrived empty");

  Result<platform::PrivateFolder> folder =
      platform::PrivateFolder::make("velmor-upload-" + std::to_string(os::this_process_id()) + "-");
  if (!folder.ok()) return Error(net::io_error_text(std::move(folder).error()));
  const std::filesystem::path file = folder->path() / utf8_path(name);
  if (Status written = write_file(file, request.body); !written.ok()) {
    return Error(net::io_error_text(std::move(written).error()));
  }
  // The verb the client runs next reads the file; nothing here removes it.
  folder->keep();
  return path_utf8(file);
}

}  // namespace velmor::server
