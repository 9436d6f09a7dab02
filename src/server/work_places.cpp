/*
 * Bounds how much work runs at once: a granted Held keeps one place until its destructor returns
 * it, and when no place is free callers wait up to a set time, or are refused if too many already
 * wait.
 */
#include "server/work_places.hpp"

namespace velmor::server {

WorkPlaces::WorkPlaces(WorkPlacesBounds bounds) : bounds_(bounds) {
  // With zero places, take() could never succeed and would refuse or time out each call.
  if (bounds_.places == 0) bounds_.places = 1;
}

WorkPlaces::Held::~Held() {
  if (owner_ != nullptr) owner_->give_back();
}

std::optional<WorkPlaces::Held> WorkPlaces::take() {
  std::unique_lock<std::mutex> hold(lock_);
  if (busy_ < bounds_.places && waiting_ == 0) {
    ++busy_;
    return Held(*this);
  }
  if (waiting_ >= bounds_.waiting) return std::nullopt;
  ++waiting_;
  const bool got =
      freed_.wait_for(hold, bounds_.longest_wait, [this] { return busy_ < bounds_.places; });
  --waiting_;
  if (!got) return std::nullopt;
  ++busy_;
  return Held(*this);
}

void WorkPlaces::give_back() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    --busy_;
  }
  freed_.notify_one();
}

std::size_t WorkPlaces::busy() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return busy_;
}

std::size_t WorkPlaces::waiting() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return waiting_;
}

}  // namespace velmor::server
