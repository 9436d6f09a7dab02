// One link tried from here: `comms check` and `comms local`, the point verbs `read`, `write` and
// `symbols`, and `words`, the Modbus word-order probe; with the point record and the JSON form of
// a link value that the line-side verbs share.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "comms/field.hpp"
#include "comms/link.hpp"

namespace velmor::cli {

using LinksOption = std::optional<std::string>;

Result<int> check_link(const LinksOption& links, std::string_view link_word,
                       std::span<const std::string> extra, bool json);
Result<int> local_address(std::string_view host, bool json);

// The link opened for its points: a telegram link is a bare usage error, any other failure to
// open a hardware error, each with the whole chain on one line.
Result<std::unique_ptr<comms::Link>> open_point_link(const comms::LinkProfile& link);

Result<int> read_point(const LinksOption& links, std::string_view link_word,
                       std::string_view address, bool json);
Result<int> write_point(const LinksOption& links, std::string_view link_word,
                        std::string_view address, std::string_view value_text);
Result<int> list_symbols(const LinksOption& links, std::string_view link_word,
                         std::span<const std::string> extra, bool json);
Result<int> word_orders(const LinksOption& links, std::string_view link_word,
                        std::string_view register_word, std::span<const std::string> extra,
                        bool json);

// One point read as the type: {address, type, value}, or {address, error, type} when the read
// failed.
nlohmann::json point_record(comms::Link& link, std::string_view address, comms::FieldType type);

// Booleans, whole numbers, reals (null when not finite), texts and lists as their JSON forms.
nlohmann::json link_value_json(const comms::LinkValue& value);

// A value as the point verbs print it: a text as it is, everything else in its link text form.
std::string point_value_text(const comms::LinkValue& value);

// A single-precision real as the word-order lines show it: plain and shortest for 0 and for
// magnitudes from 1e-4 up to below 1e9, else six decimals and an exponent ("2.354181e-41");
// "NaN", "inf" and "-inf".
std::string word_order_real_text(float value);

}  // namespace velmor::cli
