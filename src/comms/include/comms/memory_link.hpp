// The memory link: named tags held in this process instead of in a PLC, so that a pipeline or a
// test runs the handshake with nothing on the wire. Links that name the same space share its tags,
// from any thread, for as long as the process runs.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "comms/link.hpp"

namespace velmor::comms {

// One space of tags behind one lock. A tag exists from its first write and is never removed.
struct MemorySpace {
  std::mutex mutex;
  std::map<std::string, LinkValue, std::less<>> tags;
};

// The type a value carries when it is written without one: an Int is an int, a list is of real
// when its first element is one (its length capped at 65535).
FieldType carried_type(const LinkValue& value);

class MemoryLink final : public Link {
 public:
  // The space of that name, made empty the first time it is opened. Never fails.
  static std::unique_ptr<MemoryLink> open(std::string_view space);

  Result<LinkValue> read(std::string_view tag, FieldType type) override;
  Status write(std::string_view tag, const LinkValue& value) override;
  Status check(std::string_view tag, FieldType type) override;
  std::string describe() const override;
  Result<std::vector<PointListing>> list_points() override;
  Result<FieldType> point_type(std::string_view tag) override;

 private:
  explicit MemoryLink(std::shared_ptr<MemorySpace> space) : space_(std::move(space)) {}
  std::shared_ptr<MemorySpace> space_;
};

}  // namespace velmor::comms
