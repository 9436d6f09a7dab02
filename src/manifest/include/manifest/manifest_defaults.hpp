// The settings a node of a type starts from: every declared default, under its dotted path.
#pragma once

#include "manifest/manifest.hpp"
#include "toml/value.hpp"

namespace velmor {

// A table holding the default of every parameter that has one and is not a list item (its path
// holds no "[]"), nested into tables along its dotted path. A value that is not a table where a
// table is needed is replaced by one; a later declaration of the same path wins. Never fails.
toml::Value manifest_default_settings(const Manifest& manifest);

}  // namespace velmor
