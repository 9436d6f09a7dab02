// POST /api/upload: a file the web client sends (a package to open, or an attachment for a
// support message) stored under its own name in a fresh private folder that is left in place for
// the verb the client runs next.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/http_request.hpp"

namespace velmor::server {

// Whether `name` can only name a file of its own in the folder it is put in: not empty, not "."
// or "..", and free of NUL bytes and of both path separators ('/' and '\\'), so that neither this
// system nor another can read it as a path or cut it short.
bool is_plain_file_name(std::string_view name);

// Stores the body under the query's `name` and gives the stored file's full path, or the failure
// whose text the route is refused with. Only package files (".velmor") are taken, unless the
// query's `for` is "support".
Result<std::string> serve_upload(const net::HttpRequest& request);

}  // namespace velmor::server
