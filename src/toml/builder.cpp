#include "toml/builder.hpp"

#include "toml/fold.hpp"

namespace velmor::toml {
namespace {

// Feeds a document's sections and lines, or one value, to a folder.
class DocumentFolder {
 public:
  DocumentFolder(Folder& folder, bool keep_values) : folder_(folder), keep_values_(keep_values) {}

  void document(const Document& doc) {
    for (const Section& section : doc.sections()) {
      Folder::Place table = folder_.root();
      folder_.pop_path(0);
      if (section.type != SectionType::Root) {
        std::size_t mark = push_key(section.header);
        table = folder_.open_header(keys_.data() + mark, keys_.size() - mark,
                                    section.type == SectionType::ArrayEntry, section.span);
        keys_.resize(mark);
      }
      if (!table) continue;
      std::size_t base = folder_.path_size();
      for (const Entry& entry : section.entries) {
        line(table, entry.key, entry.value);
        folder_.pop_path(base);
      }
    }
  }

  Value value(const Item& item) {
    switch (item.kind) {
      case Kind::Array: {
        Array array;
        if (keep_values_) array.reserve(item.items.size());
        for (const Item& element : item.items) {
          Value v = value(element);
          if (keep_values_) array.push_back(std::move(v));
        }
        if (!keep_values_) return Value();
        return Value::array(std::move(array), item.span);
      }
      case Kind::Table: {
        Value table = Value::table(Table{}, item.span);
        std::size_t base = folder_.path_size();
        for (const Entry& entry : item.entries) {
          line(Folder::Place{&table}, entry.key, entry.value);
          folder_.pop_path(base);
        }
        if (!keep_values_) return Value();
        return table;
      }
      default:
        break;
    }
    if (!keep_values_) return Value();
    switch (item.kind) {
      case Kind::String:
        return Value::string(item.text, item.span);
      case Kind::Integer:
        return Value::integer(item.integer, item.span);
      case Kind::Float:
        return Value::floating(item.number, item.span);
      case Kind::Boolean:
        return Value::boolean(item.boolean, item.span);
      default:
        return Value::datetime(item.kind, item.text, item.span);
    }
  }

 private:
  Folder& folder_;
  bool keep_values_;
  std::vector<KeyRef> keys_;  // the keys being folded, innermost last

  std::size_t push_key(const Key& key) {
    std::size_t mark = keys_.size();
    for (const KeyPart& part : key) keys_.push_back(KeyRef{part.name, part.span});
    return mark;
  }

  void line(Folder::Place table, const Key& key, const Item& item) {
    std::size_t mark = push_key(key);
    Folder::Place into = folder_.resolve(table, keys_.data() + mark, keys_.size() - mark);
    KeyRef last = key.empty() ? KeyRef{} : keys_.back();
    keys_.resize(mark);
    if (!into) return;
    Value v = value(item);
    folder_.add(into, last, item.kind, std::move(v));
  }
};

}  // namespace

Status check_document(const Document& doc) {
  Folder folder;
  DocumentFolder(folder, false).document(doc);
  if (folder.failed()) return folder.fault();
  return ok();
}

Value build_view(const Document& doc) {
  Folder folder;
  DocumentFolder(folder, true).document(doc);
  return folder.take();
}

Result<Value> build_checked(const Document& doc) {
  Folder folder;
  DocumentFolder(folder, true).document(doc);
  if (folder.failed()) return folder.fault();
  return folder.take();
}

Value Item::to_value() const {
  Folder folder;
  return DocumentFolder(folder, true).value(*this);
}

Value Document::view() const {
  return build_view(*this);
}

Status Document::check() const {
  return check_document(*this);
}

}  // namespace velmor::toml
