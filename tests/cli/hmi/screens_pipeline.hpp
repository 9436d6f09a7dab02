// The pipeline of the inspection the screen tests and benchmarks work on: a camera reading a
// picture file, a tolerance on a measurement, the verdict that judges it (with its `failed` and
// `absent` lists), a counter of rejects, an Annotations node, a setting granted to the floor at
// each of `adjust`, `select` and `reset`, and two products.
#pragma once

#include <string_view>

namespace velmor::test {

// `fix.x` is granted `adjust`, `rejects.count_when` `select` and `rejects.name` `reset`; `gap.max`
// is a tolerance limit. The lint finds nothing in it.
inline constexpr std::string_view kScreensPipeline = R"toml(format_version = 2
default_variant = "small"

[[variant]]
id = "small"
label = "Small part"
set = { "fix.x" = 1.0 }

[[variant]]
id = "big"
set = { "fix.x" = 5.0 }

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "fix"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "fix"
type = "fixture_source"
next = "geom"
params = { x = 1.0 }

[node.authority.x]
operator = "adjust"
min = 0.0
max = 10.0
reason = "the stop moves"

[[node]]
id = "geom"
type = "math"
next = "gap"
params = { out = [{ name = "chars", expression = "length(cam.picture)" }] }

[[node]]
id = "gap"
type = "tolerance"
next = "result"
params = { value = "geom.values.chars", min = 1.0, max = 20.0 }

[[node]]
id = "result"
type = "verdict"
next = "rejects"
params = { checks = ["gap.verdict"] }

[[node]]
id = "rejects"
type = "counter"
next = "marks"
params = { verdict = "result.verdict", count_when = "fail", name = "rejects" }

[node.authority.count_when]
operator = "select"

[node.authority.name]
operator = "reset"

[[node]]
id = "marks"
type = "annotate"
params = { image = "cam.image", show = ["gap"] }
)toml";

}  // namespace velmor::test
