// GET /api/thumb: a small JPEG of a picture under the served folder, for the editor's picture
// lists, from the per-user thumbnail cache.
#pragma once

#include <filesystem>

#include "base/result.hpp"
#include "net/http_request.hpp"
#include "net/http_stream.hpp"
#include "server/work_places.hpp"

namespace velmor::server {

// Whether `picture` lies under `root` once both are resolved to their canonical forms (links,
// "." and ".." followed), compared component by component; false when either cannot be resolved.
bool lies_under(const std::filesystem::path& picture, const std::filesystem::path& root);

// Answers the thumbnail of the query's `path` (relative to `root`, or absolute and under it), or
// a 404 refusal. A thumbnail the cache does not hold is made in one of `places`; when none comes
// free in time the request is answered 503, to be asked again. The error is a failure to write
// the answer.
Status serve_thumbnail(const net::HttpRequest& request, const std::filesystem::path& root,
                       WorkPlaces& places, net::HttpWriter& stream);

}  // namespace velmor::server
