// The order of the screen checks over a view and each of its elements: the grid, overlaps, the
// binding of read and write elements, then what each kind asks for.
#include "screens/screen_checks.hpp"

#include <string>
#include <string_view>
#include <variant>

#include "base/unicode.hpp"
#include "screens/element_finding.hpp"
#include "screens/element_kinds.hpp"
#include "screens/kind_checks.hpp"
#include "screens/member_reference.hpp"

namespace velmor::screens {
namespace {

constexpr std::int64_t kMaxRows = 96;

// Reads like "col 0, row 0, 8 x 4".
std::string place_text(const GridPlace& at) {
  return "col " + std::to_string(at.col) + ", row " + std::to_string(at.row) + ", " +
         std::to_string(at.w) + " x " + std::to_string(at.h);
}

std::string grid_text(std::int64_t columns, std::int64_t rows) {
  return std::to_string(columns) + " x " + std::to_string(rows);
}

// For faults of the view itself: no element is attached, and the fields not set here keep their
// defaults.
ScreenFinding view_finding(std::string message) {
  ScreenFinding finding;
  finding.message = std::move(message);
  finding.check = "hmi.layout";
  return finding;
}

void check_grid(const View& view, const ViewElement& element,
                std::vector<ScreenFinding>& findings) {
  // Uses the grid as the file gives it, even when `check_view` has already refused those numbers.
  // In a view of 30 columns, an element reaching column 28 is not reported here; only the column
  // count is.
  if (place_on_grid(element.at, view.columns, view.rows)) return;
  findings.push_back(element_finding(element, "hmi.layout",
                                     "it sits at " + place_text(element.at) +
                                         ", which is off the " +
                                         grid_text(view.columns, view.rows) + " grid"));
}

// Only the first element that overlaps this one is named; namesakes are the id check's concern.
void check_overlap(const View& view, const ViewElement& element,
                   std::vector<ScreenFinding>& findings) {
  for (const ViewElement& other : view.elements) {
    // The loop also meets the element itself, and comparing ids is what skips it. An overlapping
    // pair is found from both sides, so each of the two elements gets its own warning.
    if (other.id == element.id || !places_overlap(element.at, other.at)) continue;
    findings.push_back(
        element_finding(element, "hmi.layout",
                        "it overlaps `" + other.id + "`, so one of them hides part of the other",
                        Severity::warning, true));
    return;
  }
}

std::string lower_label(const ElementKind& kind) {
  return to_lower(kind.label);
}

// Needs a non-null `element.kind`, which `check_element` tests before calling.
void check_port_binding(const ViewElement& element, const Pipeline& pipeline,
                        ElementReport& report) {
  const ElementKind& kind = *element.kind;
  if (!element.bind) {
    report.findings.push_back(element_finding(
        element, "hmi.binding",
        "it is bound to nothing, so on the line it would show nothing. Bind it to " +
            std::string(kind.renders),
        Severity::error, true));
    return;
  }
  const MemberResolution resolved = resolve_member(*element.bind, pipeline);
  if (!resolved.ok) {
    report.findings.push_back(element_finding(element, "hmi.binding", resolved.message,
                                              Severity::error, resolved.unfinished));
    return;
  }
  const std::string type_name = value_type_name(resolved.type);
  // Stored before the type is judged, so the report carries it even when the kind turns out not to
  // accept it.
  report.shown_type = type_name;
  // A kind with no `accepts` function takes no type at all here and falls through to the finding.
  if (kind.accepts != nullptr && kind.accepts(resolved.type)) return;
  // The extra words are added for a run status only, such as a binding to `<node>.status`, where
  // the reader may have meant the verdict.
  const std::string_view tail =
      resolved.type.kind == ValueTypeKind::RunStatus
          ? " -- that is whether the answer can be believed, not whether the part is good; bind a "
            "judging node's `verdict` to show the part's"
          : "";
  report.findings.push_back(
      element_finding(element, "hmi.binding",
                      "a " + lower_label(kind) + " shows " + std::string(kind.renders) + ", and `" +
                          *element.bind + "` is " + type_name + std::string(tail)));
}

// Needs a non-null kind, like the port check. The outcome is either one finding or a filled
// `report.granted`, never both.
void check_grant_binding(const ViewElement& element, const Pipeline& pipeline,
                         const ManifestRegistry& manifests, ElementReport& report) {
  const ElementKind& kind = *element.kind;
  if (!element.bind) {
    report.findings.push_back(
        element_finding(element, "hmi.grant",
                        "it is bound to no setting. Bind it to a parameter the pipeline grants `" +
                            std::string(kind.grant) + "`",
                        Severity::error, true));
    return;
  }
  auto grant =
      check_grant(pipeline, manifests, *element.bind, kind.grant, "a " + lower_label(kind));
  // The variant is held by a non-const pointer so that the message can be moved out of it.
  if (auto* refused = std::get_if<GrantRefusal>(&grant)) {
    report.findings.push_back(element_finding(element, "hmi.grant", std::move(refused->message),
                                              Severity::error, refused->unfinished));
    return;
  }
  report.granted = std::get<GrantedSetting>(std::move(grant));
}

}  // namespace

ViewReport check_view(const View& view, const Pipeline& pipeline, const ManifestRegistry& manifests,
                      bool has_logo) {
  ViewReport report;
  // Faults of the whole view do not stop the work: the elements are still checked, so one run
  // reports everything.
  if (view.columns != kGridColumns) {
    report.findings.push_back(view_finding("`view.columns` is " + std::to_string(view.columns) +
                                           ", and a view is laid out on " +
                                           std::to_string(kGridColumns) + " columns"));
  }
  // Both ends are allowed: 1 and 96 pass, 0 and 97 are reported.
  if (view.rows < 1 || view.rows > kMaxRows) {
    report.findings.push_back(view_finding("`view.rows` is " + std::to_string(view.rows) +
                                           ", and it is 1 to " + std::to_string(kMaxRows)));
  }
  report.elements.reserve(view.elements.size());
  for (std::size_t i = 0; i < view.elements.size(); ++i) {
    const ViewElement& element = view.elements[i];
    ElementReport checked = check_element(view, element, pipeline, manifests, has_logo);
    // Looks only at earlier elements, so the first holder of an id is not blamed: with ids a, b, a
    // only the third gets the finding. The break keeps a later namesake from being reported once
    // per earlier one.
    for (std::size_t earlier = 0; earlier < i; ++earlier) {
      if (view.elements[earlier].id != element.id) continue;
      checked.findings.push_back(element_finding(
          element, "hmi.id",
          "two elements are called `" + element.id + "`, and a gesture could not tell them apart"));
      break;
    }
    // One report is added per element in view order, so index `i` means the same element in both
    // lists.
    report.elements.push_back(std::move(checked));
  }
  return report;
}

// Judges one element, with the rest of the view used only for overlaps. Repeated ids are not
// looked for here; `check_view` adds that finding afterwards, so it comes last in the element's
// list.
ElementReport check_element(const View& view, const ViewElement& element, const Pipeline& pipeline,
                            const ManifestRegistry& manifests, bool has_logo) {
  ElementReport report;
  check_grid(view, element, report.findings);
  check_overlap(view, element, report.findings);
  // An element without a kind still has its place checked, but the binding checks read through the
  // pointer and must be skipped.
  if (element.kind != nullptr) {
    switch (element.kind->binds) {
      case Binds::port:
        check_port_binding(element, pipeline, report);
        break;
      case Binds::grant:
        check_grant_binding(element, pipeline, manifests, report);
        break;
      case Binds::nothing:
        break;
    }
  }
  check_kind_specific(element, pipeline, manifests, has_logo, report.findings);
  return report;
}

// Measures against the fixed 24 columns and takes no view, so a view's own `columns` plays no
// part. At w = 8, col 16 ends exactly at 24 and fits, while col 17 does not.
Status place_fits(const GridPlace& place, std::int64_t rows) {
  if (place_on_grid(place, kGridColumns, rows)) return ok();
  return Error(place_text(place) + " is off the " + grid_text(kGridColumns, rows) +
               " grid. A place is whole cells, at least 1 x 1, inside the screen");
}

}  // namespace velmor::screens
