// POST /api/upload: a file the web client sends (a package to open, or an attachment for a
// support message) stored under its own name in a fresh private folder that is left in place for
// the verb the client runs next, until the editor that took it ends or for a day at most.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/http_request.hpp"
#include "net/http_stream.hpp"

namespace velmor::server {

// Whether `name` can only name a file of its own in the folder it is put in, by the one rule for
// names from outside (base/outside_names.hpp): not empty, not "." or "..", free of NUL bytes, of
// both path separators ('/' and '\\') and of ':', so that neither this system nor another can
// read it as a path or cut it short; on Windows also no device name or trailing dot or space.
bool is_plain_file_name(std::string_view name);

// Stores the body under the query's `name` and gives the stored file's full path, or the failure
// whose text the route is refused with. Only package files (".velmor") are taken, unless the
// query's `for` is "support". Stale uploads in the temporary folder are removed first.
Result<std::string> serve_upload(const net::HttpRequest& request);

// The same for a request whose body has not been read: its `head` (query and headers) and the
// `body` stream it comes on, of the length its Content-Length announces (at most UPLOAD_LIMIT),
// read by `until`. The body goes to the file as it arrives, a piece at a time, so an upload of
// any size takes little memory; a body that ends early or fails leaves no folder behind.
Result<std::string> serve_upload_streamed(const net::HttpRequest& head, net::HttpStream& body,
                                          net::Clock::time_point until);

// How long an upload is kept at most, for an editor that keeps running.
inline constexpr std::chrono::hours kUploadLife{24};

// Removes the upload folders in `temp_folder` that are older than `kUploadLife`, and those of
// editors that no longer run (their process has ended). Only this user's private folders named
// as uploads are touched; a failure leaves the folder for the next time.
void remove_stale_uploads(const std::filesystem::path& temp_folder);

// Removes the upload folder that holds `stored`, a path an upload of this process answered, once
// the verb that read it is done with it. Anything else is refused and left alone: a path outside
// the temporary folder, a folder of another editor, or one that is not this user's alone.
Status remove_upload(const std::string& stored);

// Removes this process's own upload folders in `temp_folder`: for an editor that is closing.
void remove_own_uploads(const std::filesystem::path& temp_folder);

}  // namespace velmor::server
