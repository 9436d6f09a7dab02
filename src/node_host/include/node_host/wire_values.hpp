// Values crossing to and from a plug-in node as JSON: every present value is an object with one
// member whose key names its kind, `null` is a value that is not there, and pictures travel as
// handles into the call's list of lent pictures. The JSON is written by the one writer of base
// (compact, keys in byte order, reals always with a fraction, non-finite reals as null).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "value/value.hpp"
#include "value/value_type.hpp"

namespace velmor::node_host {

// The pictures lent to a node in one call, in handle order.
using LentPictures = std::vector<Image>;

// Lends a picture for the current call: appends it and gives its handle, its 0-based position.
std::uint64_t lend_picture(LentPictures& lent, const Image& picture);

// A region parameter of a node, by name.
struct NamedRegion {
  std::string name;
  Region region;

  friend bool operator==(const NamedRegion&, const NamedRegion&) = default;
};

// Copies `length` bytes at `address` of the node's memory, or fails.
using GuestMemoryReader =
    std::function<Result<std::vector<std::uint8_t>>(std::uint64_t address, std::uint64_t length)>;

// The bytes of `memory` at `address`, or "an answered picture's pixels are outside the node's
// memory" when the range does not lie inside it.
Result<std::vector<std::uint8_t>> read_answered_pixels(std::span<const std::uint8_t> memory,
                                                       std::uint64_t address, std::uint64_t length);

// What reading the answers of one call needs. The spans refer to the caller's lists, which outlive
// the reading.
struct AnswerContext {
  std::span<const NamedRegion> regions;  // the region parameters as placed for this frame
  std::span<const Image> lent;           // the pictures lent in this call, in handle order
  GuestMemoryReader read_pixels;         // empty: the node has no memory to answer pixels from
};

// How deep answered values may nest (arrays and records inside each other).
inline constexpr int kAnswerValueDepth = 64;

// The JSON of an input value. Regions, transforms and label maps are refused, also inside arrays
// and records; every picture met is lent, in encoding order.
Result<nlohmann::json> encode_input_value(const Value& value, LentPictures& lent);

// The same for one entry of a list input, where a region, transform or label map at the top is
// named as {"other": type} instead of refused.
Result<nlohmann::json> encode_list_entry_value(const Value& value, LentPictures& lent);

// Reads one answered value. The declared type of its port does not change what is decoded.
Result<Value> decode_answer_value(const nlohmann::json& answer, const ValueType& declared,
                                  const AnswerContext& context);

// decode_answer_value, then the test of the value against the port's declared type.
Result<Value> decode_port_answer(const nlohmann::json& answer, const ValueType& declared,
                                 const AnswerContext& context);

// Whether an answered value may stand on a port of the declared type: a scalar by its dimension
// (not its calibration), an array by each present element, everything else by type_accepts.
bool answer_fits_type(const Value& value, const ValueType& declared);

// The five dimension exponents of a `dim` member: each number clamped to -128..127 with its
// fraction dropped, anything else 0.
Result<Dimension> read_dimension_exponents(const nlohmann::json& dim);

// A new picture's `width` or `height`: a JSON integer from 1 to 65536.
Result<std::uint32_t> read_picture_side(const nlohmann::json& object, std::string_view name);

// A member holding an array whose first two members are numbers.
Result<std::pair<double, double>> read_number_pair(const nlohmann::json& object,
                                                   std::string_view name);

// A member holding a number, integer or real, else "`{name}` is a number".
Result<double> read_number(const nlohmann::json& object, std::string_view name);

// The member `name` of an object; nullptr when `object` is not an object or has no such member.
const nlohmann::json* json_member(const nlohmann::json& object, std::string_view name);

// Whether a JSON value is a number, integer or real; its value as a double.
bool json_is_number(const nlohmann::json& value);
double json_number(const nlohmann::json& value);

}  // namespace velmor::node_host
