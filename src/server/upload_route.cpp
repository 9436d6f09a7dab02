#include "server/upload_route.hpp"

#include <filesystem>
#include <string_view>
#include <utility>

#include "base/files.hpp"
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

}  // namespace

Result<std::string> serve_upload(const net::HttpRequest& request) {
  const std::string name = query_value(request, "name");
  const bool support = query_value(request, "for") == "support";
  const std::string own_name = last_path_component(name);
  const bool takes = !own_name.empty() && own_name == name &&
                     (support || ascii_lower(name).ends_with(kPackageExtension));
  if (!takes) {
    return Error("`" + name +
                 "` is not a file this takes. Send `?name=<file>.velmor`, or any file with "
                 "`&for=support`: the file's own name.");
  }
  if (request.body.empty()) return Error(name + " arrived empty");

  Result<platform::PrivateFolder> folder =
      platform::PrivateFolder::make("velmor-upload-" + std::to_string(os::this_process_id()) + "-");
  if (!folder.ok()) return Error(net::io_error_text(std::move(folder).error()));
  const std::filesystem::path file = folder->path() / name;
  if (Status written = write_file(file, request.body); !written.ok()) {
    return Error(net::io_error_text(std::move(written).error()));
  }
  // The verb the client runs next reads the file; nothing here removes it.
  folder->keep();
  return file.string();
}

}  // namespace velmor::server
