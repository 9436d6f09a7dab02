// The resolver the `explain` command lends the expression language: values from what the last
// run recorded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expr/eval.hpp"
#include "records/run_record.hpp"

namespace velmor::cli {

// Names read what the explained node's inputs received in the last run, ahead of anything else;
// every other name reads the last run's record. Functions are left to the built-in ones.
class LastRunResolver : public ValueResolver {
 public:
  LastRunResolver(std::vector<std::pair<std::string, Value>> named, const RunRecord& run,
                  const NodeRecord* node)
      : named_(std::move(named)), run_(run), node_(node) {}

  Value lookup(std::string_view name) const;

  Result<Value> lookup_name(std::string_view word) const override { return lookup(word); }

 private:
  std::vector<std::pair<std::string, Value>> named_;
  const RunRecord& run_;
  const NodeRecord* node_;
};

}  // namespace velmor::cli
