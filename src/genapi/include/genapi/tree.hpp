// A camera's GenICam feature description as a table of nodes by name, kept close to its XML form:
// each node keeps its tag, its child elements as properties and its enumeration entries.
// References between nodes stay names; nothing is resolved while the tree is built.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace velmor::genapi {

// The index step of a `pIndex` property: a literal number (`Offset`), a node that holds it
// (`pOffset`), or none.
struct PropertyOffset {
  enum class Kind { None, Literal, Node };
  Kind kind = Kind::None;
  std::string text;
};

struct NodeProperty {
  PropertyOffset offset;
  std::string tag;
  std::string text;                 // trimmed; empty when the child holds no text first
  std::optional<std::string> name;  // the child's `Name` attribute
};

struct NodeEntry {
  std::string name;
  std::int64_t value = 0;
  std::optional<std::string> display_name;
  std::optional<std::string> description;
  std::optional<std::string> is_implemented;
  std::optional<std::string> is_available;
};

enum class ValueClass { Integer, Floating, Switch, Enumeration, Text, Command, RawBytes, Category };
enum class Visibility { Beginner, Expert, Guru, Invisible };

// What kind of value a node of this tag holds; none for tags that are no feature (`Port`).
std::optional<ValueClass> value_class(std::string_view tag);

struct FeatureNode {
  std::string name;
  std::string tag;
  std::vector<NodeProperty> props;
  std::vector<NodeEntry> entries;

  // The text of the first property with this tag.
  std::optional<std::string_view> property(std::string_view tag) const;
  // The first property with this tag.
  const NodeProperty* find_property(std::string_view tag) const;
  Visibility visibility() const;
};

// What a write leaves in a node whose value the description holds itself.
using WrittenValue = std::variant<std::int64_t, double, std::string>;

// Hashes names so that maps keyed by them are searched with a string_view, no copy made.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>{}(name);
  }
};
template <typename V>
using NameMap = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

class NodeMap {
 public:
  NodeMap();

  NameMap<FeatureNode> nodes;
  // The selectors of a feature: the nodes naming it in a `pSelected`, in byte order.
  NameMap<std::vector<std::string>> selected_by;

  bool has_feature(std::string_view name) const;
  // The node of that name, or null.
  const FeatureNode* find(std::string_view name) const;
  // The node of that name, or the failure naming it as missing.
  Result<const FeatureNode*> node(std::string_view name) const;

  const std::vector<std::string>& selectors_of(std::string_view name) const;
  // Whether the node is a selector whose value this program holds rather than the camera.
  bool is_held_selector(std::string_view name) const;
  // Whether the value of `feature` can depend on the node `other`.
  bool depends_on(std::string_view feature, std::string_view other) const;

  // The values written to nodes without a register; each call holds the lock for that step only,
  // so contexts on several threads may share one tree.
  std::optional<WrittenValue> written_value(std::string_view name) const;
  void store_written(std::string_view name, WrittenValue value) const;

 private:
  struct Written {
    std::mutex lock;
    NameMap<WrittenValue> values;
  };
  std::unique_ptr<Written> written_;
};

// Builds the tree from the description's XML text.
Result<NodeMap> genapi_parse_xml(std::string_view text);

bool is_held_selector(const NodeMap& tree, std::string_view name);

// The integers standing for true and false in a `Boolean` node.
Result<std::pair<std::int64_t, std::int64_t>> boolean_on_off(const FeatureNode& node);

// An integer text: trimmed, hexadecimal after 0x or 0X, decimal otherwise, with an optional sign
// before the digits, fitting a signed 64-bit integer.
std::optional<std::int64_t> parse_integer_text(std::string_view text);

// The text without white space at both ends.
std::string_view trimmed(std::string_view text);

}  // namespace velmor::genapi
