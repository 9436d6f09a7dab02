// `velmor support send …` and `velmor support about [--json]`: a message to the makers' support
// service with files and inspections attached, this build's release and the operating system's
// name; saved as a zip in the per-user folder when it cannot be sent, so nothing is lost.
//
// Settings: the service's base address and the support e-mail address are `server` and `email`
// under [support] in settings.toml of the per-user folder (`--server` replaces the address for a
// run); the sender is `name` and `email` in sender.toml there. The program only reads both files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cli/support/http_post.hpp"

namespace velmor::cli {

struct Sender {
  std::string name;
  std::string email;
};

struct Attachment {
  std::string name;
  std::string bytes;
};

// {"email":…,"name":…}, or null without a sender.
nlohmann::json sender_json(const std::optional<Sender>& sender);
// {"name":…,"text":…} for UTF-8 bytes, {"base64":…,"name":…} for others.
nlohmann::json attachment_json(const Attachment& attachment);
// `name`, or "{stem} ({n}){extension}" with the first n from 2 that no attachment has yet.
std::string unique_attachment_name(const std::vector<Attachment>& attachments,
                                   const std::string& name);

// `support` with the words after it.
Result<int> support_entry(const std::vector<std::string>& words);
// `support send` with the words after `send`; `limits` is the HTTP exchange's (tests lower it).
Result<int> support_command(const std::vector<std::string>& words, const HttpLimits& limits = {});

}  // namespace velmor::cli
