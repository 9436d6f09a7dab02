/*
 * Reads a TOML list of operations into typed settings. Each entry goes through two steps: its kind
 * word is found first, and that kind then selects the record reader for the remaining fields.
 * Table and array entries are both reduced to a value holding the fields alone, so one record
 * reader serves both forms. The order in which a reader lists its fields is therefore part of the
 * accepted format, since array elements are matched by position. The readers and the word table
 * are function statics, built on first use and shared by later calls.
 */
#include "nodes/imaging/image_op_reader.hpp"

#include <algorithm>
#include <utility>

#include "nodes/node_params.hpp"
#include "nodes/node_readers.hpp"

namespace velmor::nodes {
namespace {

using imaging::OpKind;
using toml::RecordReader;
using toml::Source;
using Fields = decltype(OpSettings::fields);

// The kind word: a string naming one of the kinds, any other value refused as no identifier.
Result<OpKind> read_kind(const toml::Value& value, Source source) {
  static const toml::EnumReader<OpKind> words = [] {
    std::vector<std::pair<std::string, OpKind>> variants;
    // The cast relies on the kinds being numbered from 0 without gaps and on the count matching
    // them. A kind numbered at or past the count would have no word here and could not be written
    // in settings.
    for (std::size_t i = 0; i < imaging::kOpKindCount; ++i) {
      const auto kind = static_cast<OpKind>(i);
      variants.emplace_back(std::string(imaging::op_kind_name(kind)), kind);
    }
    return toml::EnumReader<OpKind>(std::move(variants));
  }();
  // A datetime is passed on like a string, so the word table and not the type refusal below
  // decides about it.
  if (value.is_string() || value.is_datetime()) return words(value, source);
  return toml::invalid_type(toml::describe_found(value, source), "variant identifier");
}

const auto& binarize_reader() {
  // In an array entry the threshold comes first: after the kind word, 128.0, "fixed", "white" fill
  // threshold, mode and foreground. Reordering these lines would change what such entries mean.
  static const auto reader =
      RecordReader<BinarizeSettings>("variant Op::Binarize")
          .optional("threshold", &BinarizeSettings::threshold, present(toml::read_f64))
          .optional("mode", &BinarizeSettings::mode, toml::read_string)
          .optional("foreground", &BinarizeSettings::foreground, toml::read_string)
          .refuse_unknown_fields();
  return reader;
}

const auto& adaptive_binarize_reader() {
  // Only the types are settled here; an even `local_dimension`, or a bias beside the wrong mode,
  // still reads successfully and is left to the later check.
  static const auto reader =
      RecordReader<AdaptiveBinarizeSettings>("variant Op::AdaptiveBinarize")
          .optional("mode", &AdaptiveBinarizeSettings::mode, toml::read_string)
          .optional("local_dimension", &AdaptiveBinarizeSettings::local_dimension,
                    toml::read_integer<std::uint32_t>)
          .optional("bias", &AdaptiveBinarizeSettings::bias, present(toml::read_f64))
          .optional("foreground", &AdaptiveBinarizeSettings::foreground, toml::read_string)
          .refuse_unknown_fields();
  return reader;
}

const auto& morph_reader() {
  // One reader serves erode, dilate, open and close, whose fields are the same. The record does
  // not say which of them it came from, so the kind is kept beside it.
  static const auto reader =
      RecordReader<imaging::Morph>("Morph")
          .optional("width", &imaging::Morph::width, toml::read_integer<std::uint32_t>)
          .optional("height", &imaging::Morph::height, toml::read_integer<std::uint32_t>)
          .optional("iterations", &imaging::Morph::iterations, toml::read_integer<std::uint32_t>)
          .refuse_unknown_fields();
  return reader;
}

const auto& blur_reader() {
  static const auto reader =
      RecordReader<imaging::Blur>("variant Op::Blur")
          .optional("size", &imaging::Blur::size, toml::read_integer<std::uint32_t>)
          .refuse_unknown_fields();
  return reader;
}

const auto& window_level_reader() {
  // By position, `sigma` stands before the limits, so an array entry with a custom range has to
  // give it: "custom", 1.0, 10.0, 200.0 sets low to 10 and high to 200.
  static const auto reader =
      RecordReader<WindowLevelSettings>("variant Op::WindowLevel")
          .optional("mode", &WindowLevelSettings::mode, toml::read_string)
          .optional("sigma", &WindowLevelSettings::sigma, toml::read_f64)
          .optional("low", &WindowLevelSettings::low, present(toml::read_f64))
          .optional("high", &WindowLevelSettings::high, present(toml::read_f64))
          .refuse_unknown_fields();
  return reader;
}

// "struct variant Op::Mask with 3 elements" names the record when a positional mask ends before
// its region.
const auto& mask_reader() {
  static const auto reader = RecordReader<MaskSettings>("variant Op::Mask")
                                 .optional("mode", &MaskSettings::mode, toml::read_string)
                                 .optional("value", &MaskSettings::value, toml::read_f64)
                                 .required("region", &MaskSettings::region, toml::read_any)
                                 .refuse_unknown_fields();
  return reader;
}

const auto& crop_reader() {
  // The region is the only field, so an array entry is the kind word followed by the region and
  // nothing more.
  static const auto reader = RecordReader<CropSettings>("variant Op::Crop")
                                 .required("region", &CropSettings::region, toml::read_any)
                                 .refuse_unknown_fields();
  return reader;
}

// The fields of an entry read by the record reader of its kind: from the entry's other keys, or
// from the elements after the kind word. Every refusal is the entry's own, without the key below
// it. Elements past the kind's last field are refused once the fields have been read.
template <typename R>
Result<Fields> read_fields(const RecordReader<R>& reader, const toml::Value& entry, Source source) {
  const std::size_t count = reader.field_count();
  std::size_t given = 0;  // the elements after the kind word
  toml::Value fields;
  if (entry.is_table()) {
    // The kind has been read already, and the record readers refuse unknown fields, so it must be
    // taken out.
    fields = params_without_inputs(entry, {"kind"});
  } else {
    const toml::Array& items = entry.as_array();
    // The subtraction cannot wrap: an entry that is neither table nor array, and an empty array,
    // are both refused before this function is called.
    given = items.size() - 1;
    // The slice stops at the kind's field count, so surplus elements never reach the reader. A
    // blur entry of four elements has 3 given and 1 field: one element is read, and the length
    // check below then refuses the 3.
    fields = toml::Value::array(
        toml::Array(items.begin() + 1, items.begin() + 1 + std::min(given, count)));
  }
  auto read = reader(fields, source);
  if (!read.ok()) {
    const Error& error = read.error();
    // Building the refusal anew from the root message and the span is what drops the key path
    // collected inside the record.
    return toml::refusal(error.root()).at(error.span());
  }
  // For a table `given` is still 0, so this applies to array entries alone. Standing after the
  // read, it lets a bad field be reported ahead of a surplus.
  if (given > count) {
    return toml::de_error_invalid_length(
        given, count == 1 ? std::string("1 element in sequence")
                          : std::to_string(count) + " elements in sequence");
  }
  return Fields(std::move(read).value());
}

Result<Fields> read_kind_fields(OpKind kind, const toml::Value& entry, Source source) {
  // There is no default branch, so a new kind needs its own case here; without one it would be
  // read with the blur fields below.
  switch (kind) {
    case OpKind::binarize:
      return read_fields(binarize_reader(), entry, source);
    case OpKind::adaptive_binarize:
      return read_fields(adaptive_binarize_reader(), entry, source);
    case OpKind::erode:
    case OpKind::dilate:
    case OpKind::open:
    case OpKind::close:
      return read_fields(morph_reader(), entry, source);
    case OpKind::blur:
      return read_fields(blur_reader(), entry, source);
    case OpKind::window_level:
      return read_fields(window_level_reader(), entry, source);
    case OpKind::mask:
      return read_fields(mask_reader(), entry, source);
    case OpKind::crop:
      return read_fields(crop_reader(), entry, source);
  }
  // Reached only by a value outside the cases above; it gives the function a result on every path.
  return read_fields(blur_reader(), entry, source);
}

// The kind of an entry: the value of its `kind` key, refused under that key, or its first element.
Result<OpKind> entry_kind(const toml::Value& entry, Source source) {
  if (entry.is_table()) {
    const toml::Value* word = entry.as_table().find("kind");
    if (word == nullptr) return toml::missing_field("kind");
    auto kind = read_kind(*word, source);
    if (!kind.ok()) {
      const Error& error = kind.error();
      // The rebuilt refusal has lost its path, so the key is put back to point at the kind's
      // value. An array entry has no such key, and its refusal is passed on as it is.
      return toml::refusal(error.root()).at(error.span()).under_key("kind");
    }
    return kind;
  }
  // Must precede the `front()` call, which needs at least one element. An empty array is reported
  // just like a table without the key.
  if (entry.as_array().empty()) return toml::missing_field("kind");
  return read_kind(entry.as_array().front(), source);
}

Result<OpSettings> read_op(const toml::Value& entry, Source source) {
  if (!entry.is_table() && !entry.is_array())
    return toml::invalid_type(toml::describe_found(entry, source), "internally tagged enum Op");
  // The kind decides which fields are legal, so it is settled first; an entry with an unknown kind
  // is refused for that, whatever its fields hold.
  auto kind = entry_kind(entry, source);
  if (!kind.ok()) return std::move(kind).error();
  auto fields = read_kind_fields(kind.value(), entry, source);
  if (!fields.ok()) return std::move(fields).error();
  return OpSettings{kind.value(), std::move(fields).value()};
}

}  // namespace

Result<std::vector<OpSettings>> read_op_list(const toml::Value& value, Source source) {
  return toml::sequence_of(read_op)(value, source);
}

}  // namespace velmor::nodes
