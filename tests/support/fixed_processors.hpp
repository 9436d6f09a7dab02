// A platform that says the process may use a given number of processors, for tests that compare
// work split over processors. Test programs using it link velmor_platform.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/processor_probe.hpp"
#include "platform/processor_set.hpp"

namespace velmor::test {

class FixedProcessors : public ProcessorProbe {
 public:
  explicit FixedProcessors(std::uint32_t count) : count_(count) {}
  ProcessorSet processors() const override { return {ProcessorsUnknown::not_said}; }
  std::optional<std::uint32_t> affinity_count() const override { return count_; }
  ProcessPriority priority() const override { return {}; }
  std::optional<std::uint32_t> reported_count() const override { return count_; }

 private:
  std::uint32_t count_;
};

// Pretends the process may use `count` processors while it lives; the platform's own probe
// afterwards.
class ScopedProcessors {
 public:
  explicit ScopedProcessors(std::uint32_t count) {
    install_processor_probe(std::make_unique<FixedProcessors>(count));
  }
  ~ScopedProcessors() { platform::install_platform_processor_probe(); }
  ScopedProcessors(const ScopedProcessors&) = delete;
  ScopedProcessors& operator=(const ScopedProcessors&) = delete;
};

}  // namespace velmor::test
