/*
 * Turns the text of a reference into a node id and a path, settles which output port it means, and
 * then types or reads what it points at. Parsing leaves the port unset; resolve_port fills it,
 * usually by taking the first path segment away, and path_type and read_reference expect the path
 * that remains after that. A `[]` is held as a path segment of its own, which the later steps rely
 * on.
 */
#include "graph/reference.hpp"

#include "base/text.hpp"

namespace velmor {
namespace {

bool has_bracket(std::string_view text) {
  return text.find_first_of("[]") != std::string_view::npos;
}

std::string before_bracket(std::string_view text) {
  return std::string(text.substr(0, text.find('[')));
}

// Serves the wording of the error in resolve_port alone; kinds not listed give an empty list, and
// the error then says there are no fields to read.
std::vector<std::string> member_names(const ValueType& type) {
  switch (type.kind) {
    case ValueTypeKind::Point:
      return {"x", "y"};
    case ValueTypeKind::Fixture:
      return {"x", "y", "angle", "ambiguous"};
    case ValueTypeKind::Image:
      return {"red", "green", "blue"};
    default:
      return {};
  }
}

}  // namespace

// `cam.blobs[].area` becomes node `cam` with path `blobs`, `[]`, `area` and no port. Whether
// `blobs` is a port or a field can't be told from the text, so that is left to resolve_port.
Result<Reference> parse_reference(std::string_view text) {
  const std::string whole(text);
  std::vector<std::string_view> pieces = split_text(text, '.');
  if (pieces.front().empty()) return Error("'" + whole + "' is not a valid reference");
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].empty()) return Error("'" + whole + "' has an empty path segment");
  }
  const std::string node(pieces.front());
  if (has_bracket(node)) {
    return Error("'" + whole +
                 "' starts with a node id, and a node is not a list. Name the list "
                 "after it, as in '" +
                 before_bracket(node) + ".blobs[].fixture'");
  }
  Reference reference{node, {}, std::nullopt};
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    bool every_item = false;
    std::string_view name = piece;
    // Just one trailing `[]` is taken off. `blobs[0]` keeps its bracket, `blobs[][]` leaves
    // `blobs[]`, and a bare `[]` leaves an empty name, so the check below refuses all three.
    if (piece.size() >= 2 && piece.ends_with("[]")) {
      name = piece.substr(0, piece.size() - 2);
      every_item = true;
    }
    if (name.empty() || has_bracket(name)) {
      const std::string list = before_bracket(piece);
      return Error("'" + whole +
                   "' picks one item out of a list, and a reference can only name a "
                   "member, or every item with `[]`. Name the list, '" +
                   node + "." + list +
                   "', and pick the item where it is used, as in `name[0]`, read a total of it, "
                   "such as '" +
                   node + ".stats.area.max', or read it from each item, as in '" + node + "." +
                   list + "[].area'");
    }
    reference.path.emplace_back(name);
    if (every_item) reference.path.emplace_back("[]");
  }
  return reference;
}

// The reverse of parse_reference: `[]` is joined without a dot, so a freshly parsed reference
// prints as it was written. Once resolved, the text also shows the port, even one that was filled
// in by default.
std::string reference_text(const Reference& reference) {
  std::string text = reference.node;
  if (reference.port) text += "." + *reference.port;
  for (const std::string& segment : reference.path) {
    if (segment == "[]") {
      text += segment;
    } else {
      text += "." + segment;
    }
  }
  return text;
}

// Candidates are tried in a fixed order: no path means the first output, then `status`, then a
// declared output of that name, then a field of the first output. The first output is thus the
// node's main one, and reordering a node's outputs changes what short references mean.
Status resolve_port(Reference& reference, std::span<const PortDecl> outputs) {
  if (reference.path.empty()) {
    if (outputs.empty()) return Error("node '" + reference.node + "' has no output ports");
    reference.port = outputs.front().name;
    return ok();
  }
  const std::string& first = reference.path.front();
  // Tested before the check for empty outputs, so `status` resolves on a node that declares none.
  // node_check_ports refuses a declared output of this name.
  if (first == "status") {
    reference.port = first;
    reference.path.erase(reference.path.begin());
    return ok();
  }
  if (outputs.empty()) return Error("node '" + reference.node + "' has no output ports");
  for (const PortDecl& output : outputs) {
    if (output.name == first) {
      // `first` refers into the path, so it must be copied to the port before the erase shifts the
      // segments under it.
      reference.port = first;
      reference.path.erase(reference.path.begin());
      return ok();
    }
  }
  const PortDecl& main = outputs.front();
  const ValueTypeKind kind = main.port_type.kind;
  // These kinds may hold the named field, so the whole path is kept and read from the main output.
  // With a record output `result`, `cam.area` becomes port `result` and path `area`; whether the
  // field exists is not checked here.
  if (kind == ValueTypeKind::Any || kind == ValueTypeKind::Array || kind == ValueTypeKind::Record) {
    reference.port = main.name;
    return ok();
  }
  std::vector<std::string> names;
  for (const PortDecl& output : outputs) names.push_back(output.name);
  const std::string type_name = value_type_name(main.port_type);
  const std::vector<std::string> members = member_names(main.port_type);
  if (!members.empty()) {
    return Error("'" + first + "' is not an output port. '" + main.name + "' is " + type_name +
                 " and its members are " + join_texts(members, ", ") +
                 " -- name the port as well if you meant one of those, as in '" + reference.node +
                 "." + main.name + "." + first + "'. Available ports: " + join_texts(names, ", "));
  }
  return Error("'" + first + "' is not an output port, and '" + main.name + "' is " + type_name +
               " so it has no fields to read. Available ports: " + join_texts(names, ", "));
}

// Gives the type a path reads from a port, counting the `[]` steps and wrapping the answer once
// for each. For a list of records and the path `[]`, `area`, the count is 1, `area` ends the walk
// as Any, and the answer is a list of Any. An empty path gives the port's type unchanged.
Result<ValueType> path_type(const ValueType& port_type, std::span<const std::string> path) {
  // Iterative over the path; list reads wrap the answer in arrays once the rest is known.
  std::size_t arrays = 0;
  ValueType type = port_type;
  ValueType answer;
  for (std::size_t i = 0;; ++i) {
    if (i == path.size()) {
      answer = type;
      break;
    }
    const std::string& segment = path[i];
    // Nothing more is known below Any, so the rest of the path goes unchecked and any `[]` in it
    // adds no list to the answer.
    if (type.kind == ValueTypeKind::Any) {
      answer = ValueType::any();
      break;
    }
    if (type.kind == ValueTypeKind::Array) {
      if (segment != "[]") {
        return Error("this is a list, so `" + segment +
                     "` is not one of its fields. Write `[]` "
                     "after the list to read `" +
                     segment + "` from each item");
      }
      ++arrays;
      ValueType element = type.element();
      type = std::move(element);
      continue;
    }
    if (segment == "[]") {
      return Error("`[]` reads each item of a list, and this is " + value_type_name(type));
    }
    bool later_list = false;
    // Exact member types matter just as long as another `[]` follows, since that is where a
    // non-list can be refused. Without one, the answer is Any, even for a member whose type is
    // known.
    for (std::size_t j = i + 1; j < path.size(); ++j) later_list = later_list || path[j] == "[]";
    if (i + 1 == path.size() || !later_list) {
      answer = ValueType::any();
      break;
    }
    if (type.kind == ValueTypeKind::Record) {
      const TypeField* field = nullptr;
      for (const TypeField& f : type.fields) {
        if (f.name == segment) {
          field = &f;
          break;
        }
      }
      // An undeclared field is no error here; it makes the rest Any.
      if (!field) {
        answer = ValueType::any();
        break;
      }
      // `field` points into `type`, so the field's type is copied out before `type` is
      // overwritten.
      ValueType next = field->type;
      type = std::move(next);
      continue;
    }
    std::optional<ValueType> member = value_type_member(type, segment);
    if (!member) {
      answer = ValueType::any();
      break;
    }
    type = std::move(*member);
  }
  for (std::size_t k = 0; k < arrays; ++k) answer = ValueType::array(std::move(answer));
  return answer;
}

Value read_reference(const FrameAnswers& answers, const Reference& reference) {
  // A port that was never resolved is looked up under an empty name. A missing answer reads as
  // Absence, not as an error.
  const Value* value = answers.find(reference.node, reference.port.value_or(""));
  if (!value) return Absence{};
  if (reference.path.empty()) return *value;
  return value_list_read(*value, reference.path);
}

}  // namespace velmor
