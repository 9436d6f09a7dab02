/*
 * Serves tags from memory: links opened under the same name share one space, so a value written
 * through one can be read through another. A registry for the whole process maps names to spaces,
 * and a link holds its space by shared pointer. The registry's mutex guards opening, and each
 * space has its own mutex for its tags, so links to different spaces do not hold each other up. A
 * tag comes into being with its first write and has no declared type; its type is worked out from
 * its present value.
 */
#include "comms/memory_link.hpp"

#include <algorithm>

namespace velmor::comms {

namespace {

struct SpaceRegistry {
  std::mutex mutex;
  // std::less<> allows lookup by string_view without building a string. Entries are not erased
  // here, so a space keeps its tags after the last link to it has gone.
  std::map<std::string, std::shared_ptr<MemorySpace>, std::less<>> spaces;
};

SpaceRegistry& registry() {
  // It is not destroyed at exit, so code that runs during static destruction can still lock the
  // mutex.
  static SpaceRegistry* spaces = new SpaceRegistry();  // lives as long as the process
  return *spaces;
}

Error no_tag(std::string_view tag) {
  return Error("there is no tag '" + std::string(tag) + "'");
}

bool all_of_kind(const std::vector<LinkValue>& items, LinkValueKind kind) {
  return std::all_of(items.begin(), items.end(),
                     [kind](const LinkValue& item) { return item.kind() == kind; });
}

// Tells whether a stored value can be read as a type. Nothing is converted: an Int passes for an
// int or a verdict field but not for a real one, and a Real does not pass for an int.
bool suits(const LinkValue& value, FieldType type) {
  switch (value.kind()) {
    case LinkValueKind::Bool:
      return type.kind == FieldKind::Bool;
    case LinkValueKind::Int:
      return type.kind == FieldKind::Int || type.kind == FieldKind::Verdict;
    case LinkValueKind::Real:
      return type.kind == FieldKind::Real;
    case LinkValueKind::Str:
      return type.kind == FieldKind::String;
    case LinkValueKind::List: {
      // The length must match exactly, so three reals do not suit a list of four. An empty list
      // suits length 0, because all_of holds when there are no items.
      if (!type.is_list() || value.as_list().size() != type.length) return false;
      return all_of_kind(value.as_list(), type.element == FieldKind::Real ? LinkValueKind::Real
                                                                          : LinkValueKind::Int);
    }
  }
  return false;
}

std::string wanted_text(FieldType type) {
  if (type.kind == FieldKind::Int) return "an int";
  if (type.is_list()) return type.text();
  return "a " + std::string(type.name());
}

}  // namespace

// The type a value carries: an Int is an int, a list is of real when its first element is one.
FieldType carried_type(const LinkValue& value) {
  switch (value.kind()) {
    case LinkValueKind::Bool:
      return FieldType::boolean();
    case LinkValueKind::Int:
      return FieldType::integer();
    case LinkValueKind::Real:
      return FieldType::real();
    case LinkValueKind::Str:
      return FieldType::string();
    case LinkValueKind::List:
      break;
  }
  const std::vector<LinkValue>& items = value.as_list();
  FieldType type;
  type.kind = FieldKind::List;
  // Only the first item is looked at, and an empty list counts as int. A mixed list of 1.5 and 2
  // is therefore listed as real, although suits() accepts it for neither element type.
  type.element = !items.empty() && items.front().kind() == LinkValueKind::Real ? FieldKind::Real
                                                                               : FieldKind::Int;
  // Capped so that the 16-bit length cannot wrap; 65536 items would otherwise give a length of 0.
  type.length = static_cast<std::uint16_t>(std::min<std::size_t>(items.size(), 65535));
  return type;
}

std::unique_ptr<MemoryLink> MemoryLink::open(std::string_view name) {
  SpaceRegistry& spaces = registry();
  // The lock covers both the search and the insertion, so two threads that open the same new name
  // end up with the same space.
  const std::lock_guard lock(spaces.mutex);
  auto found = spaces.spaces.find(name);
  if (found == spaces.spaces.end()) {
    found = spaces.spaces.emplace(std::string(name), std::make_shared<MemorySpace>()).first;
  }
  return std::unique_ptr<MemoryLink>(new MemoryLink(found->second));
}

Result<LinkValue> MemoryLink::read(std::string_view tag, FieldType type) {
  const std::lock_guard lock(space_->mutex);
  const auto found = space_->tags.find(tag);
  if (found == space_->tags.end()) return no_tag(tag);
  if (!suits(found->second, type)) {
    return Error("'" + std::string(tag) + "' holds " + found->second.text() + ", which is not " +
                 wanted_text(type));
  }
  // The result is built before the lock is released, so a write from another thread cannot change
  // the value while it is being read out.
  return found->second;
}

Status MemoryLink::write(std::string_view tag, const LinkValue& value) {
  const std::lock_guard lock(space_->mutex);
  const auto found = space_->tags.find(tag);
  // A first write creates the tag, and a later one may change its type: after text replaces an
  // int, reading the tag as an int fails.
  if (found == space_->tags.end()) {
    space_->tags.emplace(std::string(tag), value);
  } else {
    found->second = value;
  }
  return ok();
}

Status MemoryLink::check(std::string_view tag, FieldType type) {
  // read() takes the space's lock itself, so it must not be held here. Sharing that path means
  // check() passes exactly when a read would at that moment.
  VELMOR_TRY_ASSIGN(const LinkValue value, read(tag, type));
  (void)value;
  return ok();
}

std::string MemoryLink::describe() const {
  const std::lock_guard lock(space_->mutex);
  return "an in-process space of " + std::to_string(space_->tags.size()) + " tags";
}

Result<std::vector<PointListing>> MemoryLink::list_points() {
  std::vector<PointListing> points;
  {
    // The inner block releases the lock as soon as names and type texts have been gathered.
    const std::lock_guard lock(space_->mutex);
    for (const auto& [name, value] : space_->tags) {
      points.push_back({name, carried_type(value).text()});
    }
  }
  // The map keeps names in byte order already; equal names cannot occur.
  return points;
}

Result<FieldType> MemoryLink::point_type(std::string_view tag) {
  const std::lock_guard lock(space_->mutex);
  const auto found = space_->tags.find(tag);
  if (found == space_->tags.end()) return no_tag(tag);
  // This describes the present value, not the field it was written for: a verdict is stored as an
  // Int and comes back as an int type.
  return carried_type(found->second);
}

}  // namespace velmor::comms
