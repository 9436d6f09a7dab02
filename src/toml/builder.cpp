#include "toml/builder.hpp"

#include <memory>
#include <unordered_map>

#include "fmt/format.h"
#include "toml/text.hpp"

namespace velmor::toml {
namespace {

struct Fault {};

struct Node {
  enum class Type { Table, TableArray, Leaf };
  // How a table came to be: named on the way to a header, defined by a header, made by a
  // dotted key, or written inline.
  enum class Origin { Implicit, Header, Dotted };

  Type type = Type::Table;
  Origin origin = Origin::Implicit;
  Span span;
  std::vector<std::string> keys;
  std::vector<Span> key_spans;
  std::vector<std::unique_ptr<Node>> children;
  std::unordered_map<std::string, std::size_t> index;  // made once a table grows large
  Value leaf;
  std::vector<std::unique_ptr<Node>> entries;  // TableArray

  Node* find(const std::string& key) {
    if (keys.size() > 16) {
      if (index.empty())
        for (std::size_t i = 0; i < keys.size(); ++i) index.emplace(keys[i], i);
      auto it = index.find(key);
      return it == index.end() ? nullptr : children[it->second].get();
    }
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return children[i].get();
    return nullptr;
  }
  Node* add(const std::string& key, Span key_span, std::unique_ptr<Node> child) {
    if (!index.empty()) index.emplace(key, keys.size());
    keys.push_back(key);
    key_spans.push_back(key_span);
    children.push_back(std::move(child));
    return children.back().get();
  }
};

std::unique_ptr<Node> make_table(Node::Origin origin, Span span) {
  auto node = std::make_unique<Node>();
  node->origin = origin;
  node->span = span;
  return node;
}

const char* type_word(const Node& node) {
  if (node.type == Node::Type::TableArray) return "array";
  switch (node.leaf.kind()) {
    case Kind::String:
      return "string";
    case Kind::Integer:
      return "integer";
    case Kind::Float:
      return "float";
    case Kind::Boolean:
      return "boolean";
    case Kind::Array:
      return "array";
    case Kind::Table:
      return "inline table";
    default:
      return "datetime";
  }
}

Span span_of_key(const Key& key, std::size_t upto) {
  Span a = key.front().span, b = key[upto].span;
  if (!a.known || !b.known) return {};
  return Span::of(a.start, b.end);
}

class Builder {
 public:
  // With `keep_values` false only the checks are made; leaves keep their kind and no content.
  explicit Builder(TomlError* error, bool keep_values = true)
      : error_(error), keep_values_(keep_values) {}

  void document(const Document& doc) {
    for (const Section& section : doc.sections()) {
      Node* table = &root_;
      path_.clear();
      if (section.type != SectionType::Root) table = guard([&] { return open_header(section); });
      if (!table) continue;
      for (const Entry& entry : section.entries)
        guard([&] { return insert(*table, path_, entry.key, entry.value); });
    }
  }

  Value result() { return to_value(root_); }

  Value value(const Item& item, const std::vector<std::string>& path) {
    if (!keep_values_) return checked_kind(item, path);
    switch (item.kind) {
      case Kind::String:
        return Value::string(item.text, item.span);
      case Kind::Integer:
        return Value::integer(item.integer, item.span);
      case Kind::Float:
        return Value::floating(item.number, item.span);
      case Kind::Boolean:
        return Value::boolean(item.boolean, item.span);
      case Kind::Array: {
        Array array;
        array.reserve(item.items.size());
        for (const Item& element : item.items) array.push_back(value(element, path));
        return Value::array(std::move(array), item.span);
      }
      case Kind::Table: {
        Node node;
        node.origin = Node::Origin::Header;
        for (const Entry& entry : item.entries)
          guard([&] { return insert(node, path, entry.key, entry.value); });
        node.span = item.span;
        return to_value(node);
      }
      default:
        return Value::datetime(item.kind, item.text, item.span);
    }
  }

 private:
  // Checks the inline tables inside `item`; gives a value of its kind without content.
  Value checked_kind(const Item& item, const std::vector<std::string>& path) {
    if (item.kind == Kind::Array) {
      for (const Item& element : item.items) checked_kind(element, path);
      return Value(Kind::Array, Array{});
    }
    if (item.kind == Kind::Table) {
      Node node;
      node.origin = Node::Origin::Header;
      for (const Entry& entry : item.entries) insert(node, path, entry.key, entry.value);
      return Value(Kind::Table, Table{});
    }
    switch (item.kind) {
      case Kind::String:
        return Value(Kind::String, std::string());
      case Kind::Integer:
        return Value(Kind::Integer, std::int64_t{0});
      case Kind::Float:
        return Value(Kind::Float, 0.0);
      case Kind::Boolean:
        return Value(Kind::Boolean, false);
      default:
        return Value(item.kind, DateTime{});
    }
  }

  TomlError* error_;
  bool keep_values_;
  Node root_;
  std::vector<std::string> path_;

  // Runs `f`; in checking mode a fault ends the whole fold, in viewing mode it skips one piece.
  template <typename F>
  auto guard(F f) -> decltype(f()) {
    if (error_) return f();
    try {
      return f();
    } catch (const Fault&) {
      return {};
    }
  }

  [[noreturn]] void fail(std::string message, Span span, const std::vector<std::string>& path) {
    if (error_) {
      error_->message = std::move(message);
      error_->span = span;
      error_->key_path = path;
    }
    throw Fault{};
  }
  [[noreturn]] void duplicate(const std::string& key, Span span, std::vector<std::string> path) {
    std::string where = path.empty() ? "document root" : fmt::format("table `{}`", key_text(path));
    path.push_back(key);
    fail(fmt::format("duplicate key `{}` in {}", key_part_text(key), where), span, path);
  }
  [[noreturn]] void extend(const Key& key, std::size_t i, const Node& node,
                           const std::vector<std::string>& path) {
    std::vector<std::string> names;
    for (std::size_t k = 0; k <= i; ++k) names.push_back(key[k].name);
    fail(fmt::format("dotted key `{}` attempted to extend non-table type ({})", key_text(names),
                     type_word(node)),
         span_of_key(key, i), path);
  }

  Node* open_header(const Section& section) {
    const Key& key = section.header;
    Node* table = &root_;
    for (std::size_t i = 0; i + 1 < key.size(); ++i) {
      const KeyPart& part = key[i];
      Node* child = table->find(part.name);
      if (!child) {
        child = table->add(part.name, part.span, make_table(Node::Origin::Implicit, {}));
      } else if (child->type == Node::Type::TableArray) {
        child = child->entries.back().get();
      } else if (child->type == Node::Type::Leaf) {
        extend(key, i, *child, path_);
      }
      path_.push_back(part.name);
      table = child;
    }
    const KeyPart& last = key.back();
    Node* child = table->find(last.name);
    if (section.type == SectionType::Table) {
      if (!child) {
        child = table->add(last.name, last.span, make_table(Node::Origin::Header, section.span));
      } else if (child->type == Node::Type::Table && child->origin == Node::Origin::Implicit) {
        child->origin = Node::Origin::Header;
        child->span = section.span;
      } else {
        duplicate(last.name, last.span, path_);
      }
      path_.push_back(last.name);
      return child;
    }
    if (!child) {
      auto array = std::make_unique<Node>();
      array->type = Node::Type::TableArray;
      array->span = section.span;
      child = table->add(last.name, last.span, std::move(array));
    } else if (child->type != Node::Type::TableArray) {
      duplicate(last.name, last.span, path_);
    }
    path_.push_back(last.name);
    child->entries.push_back(make_table(Node::Origin::Header, section.span));
    return child->entries.back().get();
  }

  Node* insert(Node& start, std::vector<std::string> path, const Key& key, const Item& item) {
    Node* table = &start;
    for (std::size_t i = 0; i + 1 < key.size(); ++i) {
      const KeyPart& part = key[i];
      Node* child = table->find(part.name);
      if (!child) {
        child = table->add(part.name, part.span, make_table(Node::Origin::Dotted, part.span));
      } else if (child->type != Node::Type::Table) {
        extend(key, i, *child, path);
      } else if (child->origin == Node::Origin::Header) {
        duplicate(part.name, part.span, path);
      } else {
        child->origin = Node::Origin::Dotted;
      }
      path.push_back(part.name);
      table = child;
    }
    const KeyPart& last = key.back();
    if (table->find(last.name)) duplicate(last.name, last.span, path);
    path.push_back(last.name);
    auto leaf = std::make_unique<Node>();
    leaf->type = Node::Type::Leaf;
    leaf->leaf = value(item, path);
    return table->add(last.name, last.span, std::move(leaf));
  }

  static Value to_value(Node& node) {
    switch (node.type) {
      case Node::Type::Leaf:
        return std::move(node.leaf);
      case Node::Type::TableArray: {
        Array array;
        array.reserve(node.entries.size());
        for (auto& entry : node.entries) array.push_back(to_value(*entry));
        return Value::array(std::move(array), node.span);
      }
      case Node::Type::Table:
        break;
    }
    Table table;
    for (std::size_t i = 0; i < node.keys.size(); ++i) {
      table.add(std::move(node.keys[i]), to_value(*node.children[i]));
      table.set_key_span(i, node.key_spans[i]);
    }
    return Value::table(std::move(table), node.span);
  }
};

}  // namespace

bool check_document(const Document& doc, TomlError& error) {
  Builder builder(&error, false);
  try {
    builder.document(doc);
  } catch (const Fault&) {
    return false;
  }
  return true;
}

Value build_view(const Document& doc) {
  Builder builder(nullptr);
  builder.document(doc);
  return builder.result();
}

std::optional<Value> build_checked(const Document& doc, TomlError& error) {
  Builder builder(&error);
  try {
    builder.document(doc);
  } catch (const Fault&) {
    return std::nullopt;
  }
  return builder.result();
}

Value Item::to_value() const {
  Builder builder(nullptr);
  return builder.value(*this, {});
}

Value Document::view() const {
  return build_view(*this);
}

bool Document::check(TomlError& error) const {
  return check_document(*this, error);
}

std::optional<Value> parse_value(std::string_view text, TomlError& error) {
  Document doc;
  if (!parse_syntax(text, doc, error)) return std::nullopt;
  return build_checked(doc, error);
}

}  // namespace velmor::toml
