/*
 * Puts errors together and turns them into text. An error has a root message, contexts in front of
 * it and causes behind it, and text() joins them in that order, from the outermost to the deepest.
 */
#include "base/error.hpp"

#include "os/error_text.hpp"

namespace velmor {

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Other:
      return "Error";
    case ErrorKind::Usage:
      return "Usage";
    case ErrorKind::Hardware:
      return "Hardware";
    case ErrorKind::Unavailable:
      return "Unavailable";
    case ErrorKind::UnreadableFormat:
      return "UnreadableFormat";
    case ErrorKind::TomlRecord:
      return "TomlRecord";
    case ErrorKind::TomlDocument:
      return "TomlDocument";
    case ErrorKind::Refused:
      return "Refused";
    case ErrorKind::Io:
      return "Io";
  }
  return "Error";
}

// Flattens the inner error into the causes of a new one: its contexts, its root, then its own
// causes. An inner `opening a: denied` under `loading` reads `loading: opening a: denied`.
Error Error::caused_by(std::string outer, const Error& inner, ErrorKind kind) {
  Error e(std::move(outer), kind);
  for (const auto& c : inner.contexts_) e.causes_.push_back(c);
  e.causes_.push_back(inner.root_);
  for (const auto& c : inner.causes_) e.causes_.push_back(c);
  // The new error has a kind of its own, so this flag keeps the knowledge that an unreadable
  // format lies beneath.
  e.unreadable_below_ = inner.is_unreadable_format();
  e.details_ = inner.details_;
  return e;
}

std::string Error::text() const {
  std::string out;
  auto add = [&out](const std::string& line) {
    if (!out.empty()) out += ": ";
    out += line;
  };
  for (const auto& c : contexts_) add(c);
  add(root_);
  for (const auto& c : causes_) add(c);
  return out;
}

std::string Error::message() const {
  // The outermost context if there is one, without the causes; text() gives the whole chain.
  return contexts_.empty() ? root_ : contexts_.front();
}

std::string Error::debug() const {
  // An Io error with the message `creating x` reads Io("creating x").
  return std::string(kind_name(kind_)) + "(\"" + message() + "\")";
}

Error os_error(int errno_value) {
  return Error(os::error_text(errno_value), ErrorKind::Io);
}

}  // namespace velmor
