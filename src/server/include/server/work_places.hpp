// A fixed number of places for requests whose work takes much memory or processor time, so that
// many at once cannot take the server down: a request takes a place or waits for one, in a queue
// of bounded length and for a bounded time, and is turned away when either runs out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace velmor::server {

struct WorkPlacesBounds {
  std::size_t places = 2;    // requests at work at once
  std::size_t waiting = 16;  // requests waiting for a place at once
  std::chrono::nanoseconds longest_wait = std::chrono::seconds(15);
};

class WorkPlaces {
 public:
  explicit WorkPlaces(WorkPlacesBounds bounds);

  // A place held; it is given back when this ends.
  class Held {
   public:
    explicit Held(WorkPlaces& owner) : owner_(&owner) {}
    Held(Held&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Held& operator=(Held&&) = delete;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();

   private:
    WorkPlaces* owner_;
  };

  // A place, at once or after waiting; none when the queue is full or no place came free within
  // the longest wait.
  std::optional<Held> take();

  // How many places are held and how many requests wait, as of now.
  std::size_t busy() const;
  std::size_t waiting() const;

 private:
  void give_back();

  WorkPlacesBounds bounds_;
  mutable std::mutex lock_;
  std::condition_variable freed_;
  std::size_t busy_ = 0;
  std::size_t waiting_ = 0;
};

}  // namespace velmor::server
