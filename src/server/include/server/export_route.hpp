// POST /api/export: an inspection, a Gym or a plug-in node packed into one file by the matching
// verb of this program, run as a child into a private folder, and sent back as a download.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/http_stream.hpp"

namespace velmor::server {

// The text with each character other than an ASCII letter or digit, "-", "_" and "." replaced by
// one "_" (a character outside ASCII becomes one "_" however many bytes it takes).
std::string sanitize_download_name(std::string_view text);

// The last named component of a path written as text: trailing "/" and "." components are passed
// over; none (empty) for a path that has no such component or ends in "..".
std::string last_path_component(std::string_view path);

// Handles the body of one export and writes its answer: the file as an attachment, a 400
// refusal, or, when the child could not be started (this program's file gone, say), a 500 answer
// with the reason. The error is a failure to write the answer.
Status serve_export(std::string_view body, const std::filesystem::path& root,
                    net::HttpWriter& stream);

// serve_export with the program that runs the verb named (this program's own executable in use).
Status serve_export_with(const std::filesystem::path& program, std::string_view body,
                         const std::filesystem::path& root, net::HttpWriter& stream);

}  // namespace velmor::server
