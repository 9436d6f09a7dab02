// The checks that belong to one kind of element: a logo's file, a picture's annotation, a product
// picker's variants, a button's action and a verdict light's words and diagnosis.
#pragma once

#include <vector>

#include "manifest/registry.hpp"
#include "pipeline/pipeline.hpp"
#include "screens/screen_checks.hpp"
#include "screens/view.hpp"

namespace velmor::screens {

// Appends what the element's kind finds wrong with it; other kinds add nothing.
void check_kind_specific(const ViewElement& element, const Pipeline& pipeline,
                         const ManifestRegistry& manifests, bool has_logo,
                         std::vector<ScreenFinding>& findings);

}  // namespace velmor::screens
