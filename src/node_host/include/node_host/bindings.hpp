// The bindings source of a node project, `src/manifest.rs`: the Rust declarations of the node's
// settings, parameters and answers written from its node.toml on every build, so that a renamed
// setting or port is a build error in the node rather than a surprise on the line.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "manifest/manifest.hpp"
#include "toml/value.hpp"

namespace velmor::node_host {

// A manifest identifier as a Rust field name: ASCII letters in lower case, digits kept, every
// other character one "_"; "_" before a leading digit and after a reserved word.
std::string bindings_field_name(std::string_view identifier);

// A manifest identifier as a Rust type name: its ASCII letter-and-digit pieces, each with a
// capital first letter, joined; "V" in front when that is empty or begins with a digit.
std::string bindings_type_name(std::string_view identifier);

// The Rust type of an input's or a port's field for a manifest type and its own dimension
// declaration (null for none), or the message that a node of your own cannot have it.
Result<std::string> bindings_value_type(std::string_view type, const toml::Value* dimension,
                                        bool output, std::string_view label);

// The identifier as a Rust string literal.
std::string bindings_name_literal(std::string_view identifier);
// The number as a Rust f64 literal: the shortest decimal that reads back the same, always with a
// fractional part, in exponent form from 1e16 up and below 1e-4.
std::string bindings_float_literal(double value);

// The whole text of `src/manifest.rs`, or the first problem found as one message.
Result<std::string> generate_bindings(const Manifest& manifest);

// The same from the text of node.toml, its id checked as well; failures under "in node.toml".
Result<std::string> bindings_from_manifest_text(std::string_view text);

}  // namespace velmor::node_host
