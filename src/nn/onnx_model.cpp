/*
 * Turns the bytes of an ONNX model into a ModelProto, refusing input it cannot represent with an
 * Error that says what is wrong. read_model loads a file and hands it to parse_model, which walks
 * the top-level message and passes each nested message down to the parser for its kind, from graph
 * to node, attribute and tensor. Each parser runs a WireReader of its own over a view of its
 * parent's bytes, so the input must stay alive until parsing ends; names and tensor values are
 * copied into the result. Field numbers without a case are skipped, and the first failure ends the
 * whole parse.
 */
#include "nn/onnx_model.hpp"

#include <bit>
#include <cstring>
#include <system_error>

#include "base/files.hpp"
#include "os/file_system.hpp"

namespace velmor::nn {
namespace {

// The protocol-buffer wire format: a message is a run of fields, each a varint key (field number
// and wire type) followed by a varint, 8 bytes, a length and that many bytes, or 4 bytes.
enum class Wire { Varint = 0, Fixed64 = 1, Bytes = 2, Fixed32 = 5 };

// One decoded field. Which of `varint` and `bytes` holds the value depends on `wire`, so callers
// check the wire type before reading either. `bytes` is a view into the reader's data and owns
// nothing.
struct Field {
  std::uint32_t number = 0;
  Wire wire = Wire::Varint;
  std::uint64_t varint = 0;  // the value of Varint, Fixed64 and Fixed32 fields
  std::string_view bytes;    // the payload of a Bytes field
};

// A forward-only cursor over one message. Each read checks the remaining length before it moves,
// so `pos_` never passes the end and `data_.size() - pos_` cannot wrap around.
class WireReader {
 public:
  explicit WireReader(std::string_view data) : data_(data) {}

  bool at_end() const { return pos_ >= data_.size(); }

  // Each byte gives seven bits, lowest group first, and a set high bit means another byte follows.
  // The bytes AC 02 give 44 + (2 << 7) = 300.
  Result<std::uint64_t> varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= data_.size()) return Error("a number runs past the end of its data");
      auto byte = static_cast<std::uint8_t>(data_[pos_++]);
      // The tenth byte lands at shift 63, where only its lowest bit still fits; without this test
      // the higher bits would be shifted out silently.
      if (shift == 63 && (byte & 0x7EU) != 0) return Error("a number does not fit in 64 bits");
      value |= static_cast<std::uint64_t>(byte & 0x7FU) << shift;
      if ((byte & 0x80U) == 0) return value;
    }
    return Error("a number is longer than ten bytes");
  }

  // Builds the value by shifting, lowest byte first, so the result does not depend on the
  // machine's byte order. The bytes 00 00 80 3F give 0x3F800000, which a caller can bit_cast to
  // the float 1.0.
  Result<std::uint64_t> fixed(std::size_t width) {
    if (data_.size() - pos_ < width) return Error("a number runs past the end of its data");
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(data_[pos_ + i])) << (8 * i);
    }
    pos_ += width;
    return value;
  }

  // Reads one key and its value and leaves the cursor on the next key. Callers test at_end()
  // first, since at the end of the data the key itself fails to read. A key of 0x3A is 58, which
  // splits into field 7 (58 >> 3) and wire type 2 (58 & 7).
  Result<Field> next() {
    VELMOR_TRY_ASSIGN(std::uint64_t key, varint());
    Field field;
    std::uint64_t number = key >> 3;
    // 0x1FFFFFFF is 2^29 - 1, the largest field number protocol buffers allow; the test also makes
    // the narrowing to 32 bits below lossless.
    if (number == 0 || number > 0x1FFFFFFFU) return Error("a field has an invalid number");
    field.number = static_cast<std::uint32_t>(number);
    switch (key & 7U) {
      case 0: {
        field.wire = Wire::Varint;
        VELMOR_TRY_ASSIGN(field.varint, varint());
        break;
      }
      case 1: {
        field.wire = Wire::Fixed64;
        VELMOR_TRY_ASSIGN(field.varint, fixed(8));
        break;
      }
      case 2: {
        field.wire = Wire::Bytes;
        VELMOR_TRY_ASSIGN(std::uint64_t length, varint());
        // Compared with what is left rather than as `pos_ + length`, because a 64-bit length from
        // the input could overflow that sum and pass the test.
        if (length > data_.size() - pos_) return Error("a length runs past the end of its data");
        field.bytes = data_.substr(pos_, static_cast<std::size_t>(length));
        pos_ += static_cast<std::size_t>(length);
        break;
      }
      case 5: {
        field.wire = Wire::Fixed32;
        VELMOR_TRY_ASSIGN(field.varint, fixed(4));
        break;
      }
      default:
        // The key's low three bits can also be 3, 4, 6 or 7. Nothing here knows how long such a
        // field is, so the reader cannot step over it and has to stop.
        return Error("a field has wire type " + std::to_string(key & 7U) + ", not one of ONNX");
    }
    return field;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

// Guards each use of a Field's value: a field number seen with another wire type would otherwise
// be read from the member that was left at its default. `what` opens the error message, so it is
// phrased as a subject.
Status expect(const Field& field, Wire wire, const char* what) {
  if (field.wire != wire) return Error(std::string(what) + " has the wrong wire type");
  return ok();
}

Result<std::string> text_field(const Field& field, const char* what) {
  VELMOR_CHECK(expect(field, Wire::Bytes, what));
  return std::string(field.bytes);
}

Result<std::int64_t> int_field(const Field& field, const char* what) {
  VELMOR_CHECK(expect(field, Wire::Varint, what));
  // Negative numbers arrive as their 64-bit two's complement pattern, so the cast restores the
  // sign: a varint with all 64 bits set becomes -1.
  return static_cast<std::int64_t>(field.varint);
}

// A repeated varint field, packed or one value per field.
Status append_varints(const Field& field, std::vector<std::int64_t>& out, const char* what) {
  if (field.wire == Wire::Varint) {
    out.push_back(static_cast<std::int64_t>(field.varint));
    return ok();
  }
  VELMOR_CHECK(expect(field, Wire::Bytes, what));
  WireReader packed(field.bytes);
  // An empty packed payload adds nothing and is not an error. On a failure part way through, the
  // values already appended stay in `out`, so callers must give up on it.
  while (!packed.at_end()) {
    VELMOR_TRY_ASSIGN(std::uint64_t v, packed.varint());
    out.push_back(static_cast<std::int64_t>(v));
  }
  return ok();
}

// How many values a packed or single field of varints holds, counted without decoding.
std::size_t varint_count(const Field& field) {
  if (field.wire != Wire::Bytes) return 1;
  std::size_t n = 0;
  for (char c : field.bytes) {
    // The last byte of each varint is the one with a clear high bit, so counting those counts the
    // values: AC 02 05 holds two, 300 and 5. A number cut off at the end is not counted here, and
    // append_varints refuses it later.
    if ((static_cast<std::uint8_t>(c) & 0x80U) == 0) ++n;
  }
  return n;
}

std::size_t element_width(ElementType type) {
  switch (type) {
    case ElementType::Float32:
    case ElementType::Int32:
    case ElementType::Uint32:
      return 4;
    case ElementType::Float64:
    case ElementType::Int64:
    case ElementType::Uint64:
      return 8;
    case ElementType::Float16:
    case ElementType::Int16:
    case ElementType::Uint16:
      return 2;
    case ElementType::Bool:
    case ElementType::Uint8:
    case ElementType::Int8:
      return 1;
    default:
      // decode_tensor divides by this width, so a type that element_type_supported accepts needs a
      // case above before it may arrive as raw data.
      return 0;
  }
}

// The tensor's payload fields, decoded once its type and dimensions are known.
struct TensorFields {
  // Kept as undecoded views because fields may come in any order, and the payload can precede the
  // type or the dimensions. A list can have several entries, as a repeated field may be split into
  // many packed or single pieces.
  std::vector<Field> floats, int32s, int64s, doubles, uint64s;
  // Optional so that raw data that is present but empty, as a tensor with no elements may have,
  // differs from raw data that was never given.
  std::optional<std::string_view> raw;
};

// Takes the values from the raw bytes if there are any, and otherwise from the typed list that
// belongs to `type`. Either way the payload is measured against the element count before values
// are stored, so the dimensions alone cannot cause a large allocation here.
Result<Tensor> decode_tensor(ElementType type, std::vector<std::int64_t> dims,
                             const TensorFields& fields) {
  if (!element_type_supported(type)) {
    return Error("its element type " + element_type_name(type) + " is not one this build reads");
  }
  VELMOR_TRY_ASSIGN(std::int64_t count64, element_count(dims));
  auto count = static_cast<std::size_t>(count64);
  Tensor tensor = Tensor::zeros(type, {});
  tensor.set_shape(dims);
  std::vector<float> floats;
  std::vector<double> doubles;
  std::vector<std::int64_t> ints;
  if (fields.raw) {
    std::string_view raw = *fields.raw;
    std::size_t width = element_width(type);
    // The division comes first so that `count * width` is evaluated only when it is known not to
    // exceed the raw size and so cannot overflow. A Float32 tensor of shape [2, 3] needs exactly 6
    // * 4 = 24 bytes; a longer payload is refused as well as a shorter one.
    if (raw.size() / width < count || raw.size() != count * width) {
      return Error("its data holds " + std::to_string(raw.size()) + " bytes, and its shape " +
                   shape_text(dims) + " needs " + std::to_string(count * width));
    }
    const char* p = raw.data();
    // The view may start at any address within the model, so values are copied out with memcpy
    // instead of being read through a cast pointer, which could be misaligned.
    for (std::size_t i = 0; i < count; ++i, p += width) {
      switch (type) {
        case ElementType::Float32: {
          std::uint32_t bits = 0;
          std::memcpy(&bits, p, 4);
          floats.push_back(std::bit_cast<float>(bits));
          break;
        }
        case ElementType::Float16: {
          std::uint16_t bits = 0;
          std::memcpy(&bits, p, 2);
          floats.push_back(half_to_float(bits));
          break;
        }
        case ElementType::Float64: {
          std::uint64_t bits = 0;
          std::memcpy(&bits, p, 8);
          doubles.push_back(std::bit_cast<double>(bits));
          break;
        }
        case ElementType::Int32: {
          std::int32_t v = 0;
          std::memcpy(&v, p, 4);
          ints.push_back(v);
          break;
        }
        case ElementType::Int64: {
          std::int64_t v = 0;
          std::memcpy(&v, p, 8);
          ints.push_back(v);
          break;
        }
        // Reads one byte per element and reduces it to 0 or 1. A newly supported type needs a case
        // of its own above, or its values would be collapsed here too.
        default:
          ints.push_back(*p != 0 ? 1 : 0);
          break;  // bool
      }
    }
  } else if (type == ElementType::Float32) {
    std::size_t have = 0;
    // A packed field holds one float per four bytes and a single field holds one. The division
    // rounds down, so a 6-byte payload counts as one value and is caught by the remainder test
    // below.
    for (const Field& f : fields.floats) have += f.wire == Wire::Bytes ? f.bytes.size() / 4 : 1;
    if (have != count) {
      return Error("it holds " + std::to_string(have) + " values, and its shape " +
                   shape_text(dims) + " needs " + std::to_string(count));
    }
    for (const Field& f : fields.floats) {
      if (f.wire == Wire::Fixed32) {
        floats.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(f.varint)));
        continue;
      }
      // Must come before the copy loop, which steps four bytes at a time and would read past the
      // view if a remainder were left.
      if (f.wire != Wire::Bytes || f.bytes.size() % 4 != 0) {
        return Error("its float data is not a whole number of floats");
      }
      for (std::size_t i = 0; i < f.bytes.size(); i += 4) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, f.bytes.data() + i, 4);
        floats.push_back(std::bit_cast<float>(bits));
      }
    }
  } else if (type == ElementType::Float64) {
    std::size_t have = 0;
    // The same count as for floats, with eight bytes to a value; leftover bytes are again refused
    // in the loop that follows.
    for (const Field& f : fields.doubles) have += f.wire == Wire::Bytes ? f.bytes.size() / 8 : 1;
    if (have != count) {
      return Error("it holds " + std::to_string(have) + " values, and its shape " +
                   shape_text(dims) + " needs " + std::to_string(count));
    }
    for (const Field& f : fields.doubles) {
      if (f.wire == Wire::Fixed64) {
        doubles.push_back(std::bit_cast<double>(f.varint));
        continue;
      }
      if (f.wire != Wire::Bytes || f.bytes.size() % 8 != 0) {
        return Error("its double data is not a whole number of doubles");
      }
      for (std::size_t i = 0; i < f.bytes.size(); i += 8) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, f.bytes.data() + i, 8);
        doubles.push_back(std::bit_cast<double>(bits));
      }
    }
  } else {
    // Integers, booleans and half floats: int32_data, but int64_data for 64-bit integers.
    const std::vector<Field>& source = type == ElementType::Int64 ? fields.int64s : fields.int32s;
    std::size_t have = 0;
    for (const Field& f : source) have += varint_count(f);
    if (have != count) {
      return Error("it holds " + std::to_string(have) + " values, and its shape " +
                   shape_text(dims) + " needs " + std::to_string(count));
    }
    // Reserved only once the payload is known to hold `count` values, so the allocation is bounded
    // by the size of the input.
    ints.reserve(count);
    for (const Field& f : source) VELMOR_CHECK(append_varints(f, ints, "integer data"));
    if (ints.size() != count) return Error("its integer data is cut short");
    for (std::int64_t& v : ints) {
      // Keeps the low 32 bits, so a negative value encoded in either 32 or 64 bits ends up the
      // same: 0xFFFFFFFF and the 64-bit form both become -1.
      if (type == ElementType::Int32) v = static_cast<std::int32_t>(v);
      if (type == ElementType::Bool) v = v != 0 ? 1 : 0;
    }
    if (type == ElementType::Float16) {
      // A half float travels as its 16-bit pattern stored in an integer, not as a number to
      // convert: 15360 is 0x3C00, which is 1.0.
      for (std::int64_t v : ints) floats.push_back(half_to_float(static_cast<std::uint16_t>(v)));
      ints.clear();
    }
  }
  // At most one of the three vectors has values at this point, the one for the tensor's type; that
  // is why the half-float branch empties `ints` after converting.
  tensor.floats() = std::move(floats);
  tensor.doubles() = std::move(doubles);
  tensor.ints() = std::move(ints);
  return tensor;
}

// A TensorProto; its name, when it has one, goes to `name`.
Result<Tensor> parse_tensor(std::string_view bytes, std::string* name) {
  WireReader reader(bytes);
  ElementType type = ElementType::Undefined;
  std::vector<std::int64_t> dims;
  TensorFields fields;
  std::string own_name;
  while (!reader.at_end()) {
    // Payload fields are only collected in this loop, and decoding waits until the whole message
    // is read. Errors returned from inside the loop do not carry the tensor's name.
    VELMOR_TRY_ASSIGN(Field f, reader.next());
    switch (f.number) {
      case 1: {
        std::size_t before = dims.size();
        VELMOR_CHECK(append_varints(f, dims, "a dimension"));
        // Dimensions may be spread over several fields, so only those this field added are
        // checked.
        for (std::size_t i = before; i < dims.size(); ++i) {
          if (dims[i] < 0) return Error("it has a negative dimension");
        }
        break;
      }
      case 2: {
        VELMOR_TRY_ASSIGN(std::int64_t t, int_field(f, "the element type"));
        // The number is not checked against the enum here; decode_tensor refuses an unsupported
        // one, including Undefined when the field is absent.
        type = static_cast<ElementType>(static_cast<std::int32_t>(t));
        break;
      }
      case 3:
        return Error("it is stored in segments");
      case 4:
        fields.floats.push_back(f);
        break;
      case 5:
        fields.int32s.push_back(f);
        break;
      case 6:
        return Error("it holds strings");
      case 7:
        fields.int64s.push_back(f);
        break;
      case 8: {
        VELMOR_TRY_ASSIGN(own_name, text_field(f, "the name"));
        break;
      }
      case 9: {
        VELMOR_CHECK(expect(f, Wire::Bytes, "the raw data"));
        fields.raw = f.bytes;
        break;
      }
      case 10:
        fields.doubles.push_back(f);
        break;
      case 11:
        fields.uint64s.push_back(f);
        break;
      case 13:
        return Error(
            "it keeps its data in another file, and this build opens no file a model names");
      case 14: {
        VELMOR_TRY_ASSIGN(std::int64_t location, int_field(f, "the data location"));
        // Zero, the default location, means the data is inside the message, so writing it out
        // explicitly is accepted.
        if (location != 0) {
          return Error(
              "it keeps its data in another file, and this build opens no file a model names");
        }
        break;
      }
      default:
        break;
    }
  }
  // Set before decoding, so the caller gets the name even when decoding fails. A tensor without a
  // name clears the caller's string.
  if (name != nullptr) *name = own_name;
  auto decoded = decode_tensor(type, std::move(dims), fields);
  if (!decoded.ok() && !own_name.empty()) decoded.error().context("the tensor `" + own_name + "`");
  return decoded;
}

// Gives one Dim per entry, in order. A message without entries gives an empty list, the shape of a
// scalar.
Result<std::vector<Dim>> parse_shape(std::string_view bytes) {
  std::vector<Dim> dims;
  WireReader reader(bytes);
  while (!reader.at_end()) {
    VELMOR_TRY_ASSIGN(Field f, reader.next());
    if (f.number != 1) continue;
    VELMOR_CHECK(expect(f, Wire::Bytes, "a dimension"));
    WireReader dim_reader(f.bytes);
    // An entry with neither a number nor a name stays an open dimension. If it has both, the later
    // one in the data wins.
    Dim dim = Dim::open("?");
    while (!dim_reader.at_end()) {
      VELMOR_TRY_ASSIGN(Field d, dim_reader.next());
      if (d.number == 1) {
        VELMOR_TRY_ASSIGN(std::int64_t v, int_field(d, "a dimension"));
        if (v < 0) return Error("a dimension is negative");
        dim = Dim::fixed(v);
      } else if (d.number == 2) {
        VELMOR_TRY_ASSIGN(std::string symbol, text_field(d, "a dimension's name"));
        dim = Dim::open(symbol.empty() ? "?" : symbol);
      }
    }
    dims.push_back(std::move(dim));
  }
  return dims;
}

// Descends through nested messages: the value holds a type, the type holds a tensor type, and that
// holds the element type and shape. Parts that are absent leave `info` at its defaults.
Result<ValueInfo> parse_value_info(std::string_view bytes) {
  ValueInfo info;
  WireReader reader(bytes);
  while (!reader.at_end()) {
    VELMOR_TRY_ASSIGN(Field f, reader.next());
    if (f.number == 1) {
      VELMOR_TRY_ASSIGN(info.name, text_field(f, "a value's name"));
    } else if (f.number == 2) {
      VELMOR_CHECK(expect(f, Wire::Bytes, "a value's type"));
      WireReader type_reader(f.bytes);
      while (!type_reader.at_end()) {
        VELMOR_TRY_ASSIGN(Field t, type_reader.next());
        if (t.number == 1) {
          VELMOR_CHECK(expect(t, Wire::Bytes, "a tensor type"));
          WireReader tensor_reader(t.bytes);
          while (!tensor_reader.at_end()) {
            VELMOR_TRY_ASSIGN(Field e, tensor_reader.next());
            if (e.number == 1) {
              VELMOR_TRY_ASSIGN(std::int64_t elem, int_field(e, "an element type"));
              info.type = static_cast<ElementType>(static_cast<std::int32_t>(elem));
            } else if (e.number == 2) {
              VELMOR_CHECK(expect(e, Wire::Bytes, "a shape"));
              VELMOR_TRY_ASSIGN(info.shape, parse_shape(e.bytes));
            }
          }
        } else if (t.number == 4 || t.number == 5 || t.number == 8 || t.number == 9) {
          // The message shows the name only if the name field came before the type.
          return Error("the value `" + info.name + "` is not a plain tensor");
        }
      }
    }
  }
  return info;
}

// Reads whichever value fields are present and settles the kind after the loop, since the field
// that declares it may come last or not at all. Kinds that cannot be represented are refused as
// soon as their field appears.
Result<Attribute> parse_attribute(std::string_view bytes) {
  Attribute a;
  // Negative means no kind is known yet. A declared type overwrites this whenever it is read,
  // while the list cases fill it in only if it is still negative, so an explicit declaration wins
  // in either order.
  std::int64_t declared = -1;
  bool has_f = false, has_i = false, has_s = false, has_t = false;
  WireReader reader(bytes);
  while (!reader.at_end()) {
    VELMOR_TRY_ASSIGN(Field f, reader.next());
    switch (f.number) {
      case 1: {
        VELMOR_TRY_ASSIGN(a.name, text_field(f, "an attribute's name"));
        break;
      }
      case 20: {
        VELMOR_TRY_ASSIGN(declared, int_field(f, "an attribute's type"));
        break;
      }
      case 2: {
        VELMOR_CHECK(expect(f, Wire::Fixed32, "a float attribute"));
        a.f = std::bit_cast<float>(static_cast<std::uint32_t>(f.varint));
        has_f = true;
        break;
      }
      case 3: {
        VELMOR_TRY_ASSIGN(a.i, int_field(f, "an integer attribute"));
        has_i = true;
        break;
      }
      case 4: {
        VELMOR_TRY_ASSIGN(a.s, text_field(f, "a text attribute"));
        has_s = true;
        break;
      }
      case 5: {
        VELMOR_CHECK(expect(f, Wire::Bytes, "a tensor attribute"));
        VELMOR_TRY_ASSIGN(a.t, parse_tensor(f.bytes, nullptr));
        has_t = true;
        break;
      }
      case 6:
      case 11:
        return Error("the attribute `" + a.name +
                     "` holds a graph, and this build runs no graph inside a node");
      case 22:
      case 23:
        return Error("the attribute `" + a.name + "` holds a sparse tensor");
      case 10:
        return Error("the attribute `" + a.name + "` holds a list of tensors");
      case 14:
      case 15:
        return Error("the attribute `" + a.name + "` holds a type");
      case 21:
        return Error("the attribute `" + a.name + "` refers to a function's attribute");
      case 7: {
        if (f.wire == Wire::Fixed32) {
          a.floats.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(f.varint)));
        } else {
          VELMOR_CHECK(expect(f, Wire::Bytes, "a float list"));
          // Checked before the loop, whose four-byte copies rely on a whole number of floats.
          if (f.bytes.size() % 4 != 0) return Error("a float list is cut short");
          for (std::size_t i = 0; i < f.bytes.size(); i += 4) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, f.bytes.data() + i, 4);
            a.floats.push_back(std::bit_cast<float>(bits));
          }
        }
        if (declared < 0) declared = 6;
        break;
      }
      case 8: {
        VELMOR_CHECK(append_varints(f, a.ints, "an integer list"));
        if (declared < 0) declared = 7;
        break;
      }
      case 9: {
        VELMOR_TRY_ASSIGN(std::string s, text_field(f, "a text list"));
        a.strings.push_back(std::move(s));
        if (declared < 0) declared = 8;
        break;
      }
      default:
        break;
    }
  }
  if (declared < 0) {
    // Reached only when no type was declared and no list was seen. An attribute with just a float
    // becomes kind 1; with several single values the tensor wins, then text, float and integer.
    // One with no value at all is taken as an empty integer list.
    declared = has_t ? 4 : has_s ? 3 : has_f ? 1 : has_i ? 2 : 7;
  }
  switch (declared) {
    case 1:
      a.kind = AttributeKind::Float;
      break;
    case 2:
      a.kind = AttributeKind::Int;
      break;
    case 3:
      a.kind = AttributeKind::String;
      break;
    case 4:
      a.kind = AttributeKind::Tensor;
      break;
    case 6:
      a.kind = AttributeKind::Floats;
      break;
    case 7:
      a.kind = AttributeKind::Ints;
      break;
    case 8:
      a.kind = AttributeKind::Strings;
      break;
    case 5:
    case 10:
      return Error("the attribute `" + a.name +
                   "` holds a graph, and this build runs no graph inside a node");
    default:
      return Error("the attribute `" + a.name + "` has a kind this build does not read");
  }
  // A declared tensor kind does not prove that the tensor field was there, and users of `a.t`
  // depend on it.
  if (a.kind == AttributeKind::Tensor && !has_t) {
    return Error("the attribute `" + a.name + "` holds no tensor");
  }
  return a;
}

// Inputs and outputs keep their order in the data. An empty name is stored like any other, so the
// inputs after it keep their positions.
Result<NodeProto> parse_node(std::string_view bytes) {
  NodeProto node;
  WireReader reader(bytes);
  while (!reader.at_end()) {
    VELMOR_TRY_ASSIGN(Field f, reader.next());
    switch (f.number) {
      case 1: {
        VELMOR_TRY_ASSIGN(std::string s, text_field(f, "an input name"));
        node.inputs.push_back(std::move(s));
        break;
      }
      case 2: {
        VELMOR_TRY_ASSIGN(std::string s, text_field(f, "an output name"));
        node.outputs.push_back(std::move(s));
        break;
      }
      case 3: {
        VELMOR_TRY_ASSIGN(node.name, text_field(f, "a node name"));
        break;
      }
      case 4: {
        VELMOR_TRY_ASSIGN(node.op_type, text_field(f, "an operator"));
        break;
      }
      case 7: {
        VELMOR_TRY_ASSIGN(node.domain, text_field(f, "a domain"));
        break;
      }
      case 5: {
        VELMOR_CHECK(expect(f, Wire::Bytes, "an attribute"));
        auto attribute = parse_attribute(f.bytes);
        if (!attribute.ok()) {
          // Uses the name and operator read so far; either is blank if its field comes after the
          // attribute.
          return std::move(attribute).error().context("the node `" + node.name + "` (" +
                                                      node.op_type + ")");
        }
        node.attributes.push_back(std::move(attribute).value());
        break;
      }
      default:
        break;
    }
  }
  return node;
}

Result<GraphProto> parse_graph(std::string_view bytes) {
  GraphProto graph;
  WireReader reader(bytes);
  while (!reader.at_end()) {
    VELMOR_TRY_ASSIGN(Field f, reader.next());
    switch (f.number) {
      case 1: {
        VELMOR_CHECK(expect(f, Wire::Bytes, "a node"));
        VELMOR_TRY_ASSIGN(NodeProto node, parse_node(f.bytes));
        graph.nodes.push_back(std::move(node));
        break;
      }
      case 5: {
        VELMOR_CHECK(expect(f, Wire::Bytes, "an initializer"));
        Initializer init;
        // parse_tensor fills `init.name` through the pointer and returns the value, so both come
        // from one pass over the message.
        VELMOR_TRY_ASSIGN(init.value, parse_tensor(f.bytes, &init.name));
        graph.initializers.push_back(std::move(init));
        break;
      }
      case 15:
        return Error("it has sparse initializers, which this build does not read");
      case 11:
      case 12:
      case 13: {
        VELMOR_CHECK(expect(f, Wire::Bytes, "a value"));
        VELMOR_TRY_ASSIGN(ValueInfo info, parse_value_info(f.bytes));
        // The three lists share one message layout, so the field number only chooses where the
        // value goes. The reference is needed for push_back to reach the graph rather than a copy.
        auto& list = f.number == 11   ? graph.inputs
                     : f.number == 12 ? graph.outputs
                                      : graph.value_info;
        list.push_back(std::move(info));
        break;
      }
      default:
        break;
    }
  }
  return graph;
}

}  // namespace

Result<ModelProto> parse_model(std::string_view bytes) {
  // Checked here as well as in read_model, because callers can pass bytes that did not come from a
  // file.
  if (bytes.size() > max_model_bytes) {
    return Error("it holds " + std::to_string(bytes.size()) +
                 " bytes, and a network file is at most 1 GiB");
  }
  ModelProto model;
  bool has_graph = false;
  WireReader reader(bytes);
  while (!reader.at_end()) {
    VELMOR_TRY_ASSIGN(Field f, reader.next());
    switch (f.number) {
      case 1: {
        VELMOR_TRY_ASSIGN(model.ir_version, int_field(f, "the IR version"));
        break;
      }
      case 5: {
        VELMOR_TRY_ASSIGN(model.model_version, int_field(f, "the model version"));
        break;
      }
      case 7: {
        VELMOR_CHECK(expect(f, Wire::Bytes, "the graph"));
        // Refused rather than letting the second graph silently replace the first.
        if (has_graph) return Error("it holds two graphs");
        auto graph = parse_graph(f.bytes);
        if (!graph.ok()) return std::move(graph).error().context("reading the graph");
        model.graph = std::move(graph).value();
        has_graph = true;
        break;
      }
      case 8: {
        VELMOR_CHECK(expect(f, Wire::Bytes, "an operator set"));
        // Domain and version start at their defaults for each entry, so a field that is left out
        // does not take over the previous entry's value.
        OpsetImport opset;
        WireReader r(f.bytes);
        while (!r.at_end()) {
          VELMOR_TRY_ASSIGN(Field g, r.next());
          if (g.number == 1) {
            VELMOR_TRY_ASSIGN(opset.domain, text_field(g, "an operator set's domain"));
          } else if (g.number == 2) {
            VELMOR_TRY_ASSIGN(opset.version, int_field(g, "an operator set's version"));
          }
        }
        model.opset_imports.push_back(std::move(opset));
        break;
      }
      case 14: {
        VELMOR_CHECK(expect(f, Wire::Bytes, "a metadata entry"));
        std::pair<std::string, std::string> entry;
        WireReader r(f.bytes);
        while (!r.at_end()) {
          VELMOR_TRY_ASSIGN(Field g, r.next());
          if (g.number == 1) {
            VELMOR_TRY_ASSIGN(entry.first, text_field(g, "a metadata key"));
          } else if (g.number == 2) {
            VELMOR_TRY_ASSIGN(entry.second, text_field(g, "a metadata value"));
          }
        }
        model.metadata.push_back(std::move(entry));
        break;
      }
      case 25:
        return Error("it defines functions, which this build does not run");
      default:
        break;
    }
  }
  // Empty input gets this far, because the loop ends without reading a field. These two checks
  // turn away data that happens to parse as fields but is no model.
  if (!has_graph) return Error("it holds no graph, so it is not an ONNX model");
  if (model.opset_imports.empty()) {
    return Error("it imports no operator set, so it is not an ONNX model");
  }
  return model;
}

Result<ModelProto> read_model(const std::filesystem::path& path) {
  std::error_code ec;
  // Asking for the size first avoids loading a file that is too large. If the size cannot be had,
  // the read goes ahead, and parse_model still applies the limit to the bytes that arrive.
  std::uintmax_t size = os::file_size(path, ec);
  if (!ec && size > max_model_bytes) {
    return Error("it holds " + std::to_string(size) +
                 " bytes, and a network file is at most 1 GiB");
  }
  VELMOR_TRY_ASSIGN(std::string bytes, read_file(path));
  // `bytes` has to outlive this call because the parsers work on views into it; the returned model
  // keeps copies and does not depend on it.
  return parse_model(bytes);
}

}  // namespace velmor::nn
