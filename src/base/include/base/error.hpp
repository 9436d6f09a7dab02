// Failures as values: one root message with a kind, optional causes below it, and context lines
// added by callers on the way up. The kind of a failure is the kind of its root and never changes
// when context is added. A failure met reading a text also knows where in the text it lies.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/span.hpp"

namespace velmor {

enum class ErrorKind {
  Other,             // any failure without a kind of its own (exit 3)
  Usage,             // the command was typed wrong (exit 64)
  Hardware,          // a device or peer did not answer as it should (exit 7)
  Unavailable,       // something the command needs is not installed (exit 69)
  UnreadableFormat,  // a file's format version is missing or not one we read (exit 4)
  TomlRecord,        // TOML could not be read into the record it should hold (exit 4)
  TomlDocument,      // text could not be parsed into an editable TOML document (exit 3)
  Refused,           // the line refused an inspection no trusted desk signed (exit 8)
  Io,                // an operating-system failure of files, sockets or child processes (exit 3)
};

// The name of a kind as its debugging form shows it ("Usage", "Hardware", ...).
std::string_view kind_name(ErrorKind kind);

// A typed fact a failure carries for the callers that must recognise it by more than its text (a
// camera's refusal with its status code, a value no register holds). Details stay with the
// failure when context is added and pass to the new failure of `Error::caused_by`, so they can be
// found anywhere in a chain. A detail type derives from this class.
class ErrorDetail {
 public:
  ErrorDetail() = default;
  ErrorDetail(const ErrorDetail&) = default;
  ErrorDetail& operator=(const ErrorDetail&) = default;
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Other)
      : kind_(kind), root_(std::move(message)) {}

  ErrorKind kind() const { return kind_; }
  const std::string& root() const { return root_; }
  const std::vector<std::string>& contexts() const { return contexts_; }  // outermost first
  const std::vector<std::string>& causes() const { return causes_; }

  // Wraps this failure in one more context line, outermost.
  Error& context(std::string line) & {
    contexts_.insert(contexts_.begin(), std::move(line));
    return *this;
  }
  Error&& context(std::string line) && {
    contexts_.insert(contexts_.begin(), std::move(line));
    return std::move(*this);
  }

  // Adds a cause reported by the root (an operating-system message inside a read failure).
  Error& cause(std::string line) & {
    causes_.push_back(std::move(line));
    return *this;
  }
  Error&& cause(std::string line) && {
    causes_.push_back(std::move(line));
    return std::move(*this);
  }

  // Where the root lies in the text it was read from (a TOML text or settings): the span of the
  // offending text, when known, and the keys from the top of the text down to the value concerned.
  // Whoever holds the text turns them into the message users read.
  const Span& span() const { return span_; }
  const std::vector<std::string>& key_path() const { return key_path_; }
  Error& at(Span span) & {
    span_ = span;
    return *this;
  }
  Error&& at(Span span) && {
    span_ = span;
    return std::move(*this);
  }
  // Puts `key` in front of the key path: the failure lies under it.
  Error& under_key(std::string key) & {
    key_path_.insert(key_path_.begin(), std::move(key));
    return *this;
  }
  Error&& under_key(std::string key) && {
    key_path_.insert(key_path_.begin(), std::move(key));
    return std::move(*this);
  }

  // Attaches a typed detail (a type derived from ErrorDetail).
  template <typename D>
  Error& detail(D value) & {
    details_.push_back(std::make_shared<const D>(std::move(value)));
    return *this;
  }
  template <typename D>
  Error&& detail(D value) && {
    details_.push_back(std::make_shared<const D>(std::move(value)));
    return std::move(*this);
  }
  // The first detail of type D in the chain (this failure's own, then those of the failures it
  // was made from), or null when there is none.
  template <typename D>
  const D* find_detail() const {
    for (const auto& d : details_)
      if (const auto* found = dynamic_cast<const D*>(d.get())) return found;
    return nullptr;
  }

  // Makes this failure the root of a new one: `outer` becomes the root message with `inner`'s
  // whole chain as its causes. The kind becomes `kind`; whether the chain held a TOML record or
  // unreadable-format failure is remembered, and `inner`'s typed details come along.
  static Error caused_by(std::string outer, const Error& inner, ErrorKind kind = ErrorKind::Other);

  // The whole chain joined by ": ", outermost context first, then the root, then its causes.
  std::string text() const;
  // The display form without causes: the outermost context line, or the root when there is none.
  std::string message() const;
  // The debugging form: the kind's name and the message in quotes and parentheses.
  std::string debug() const;
  // True when some member of the chain is a TOML record failure or an unreadable format.
  bool is_unreadable_format() const {
    return kind_ == ErrorKind::TomlRecord || kind_ == ErrorKind::UnreadableFormat ||
           unreadable_below_;
  }

 private:
  ErrorKind kind_ = ErrorKind::Other;
  std::string root_;
  std::vector<std::string> contexts_;
  std::vector<std::string> causes_;
  bool unreadable_below_ = false;
  Span span_;
  std::vector<std::string> key_path_;
  std::vector<std::shared_ptr<const ErrorDetail>> details_;
};

// Shorthands for the kinds the command line makes most.
inline Error hardware_error(std::string message) {
  return Error(std::move(message), ErrorKind::Hardware);
}
inline Error unavailable_error(std::string message) {
  return Error(std::move(message), ErrorKind::Unavailable);
}
// A failure of the operating system: the system's message for an errno value, of kind Io.
Error os_error(int errno_value);

}  // namespace velmor
