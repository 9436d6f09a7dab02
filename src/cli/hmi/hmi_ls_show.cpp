// `velmor hmi ls <pipeline>` and `velmor hmi show <pipeline> <view>`: an inspection's screens with
// how many problems each has, and one screen whole as the editor's HMI page draws it.
#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/edit/view_files.hpp"
#include "cli/hmi/hmi_files.hpp"
#include "cli/hmi/hmi_findings.hpp"
#include "cli/hmi/hmi_verbs.hpp"
#include "cli/hmi/kind_json.hpp"
#include "cli/hmi/logo_files.hpp"
#include "cli/hmi/screen_state.hpp"
#include "cli/shell/text_helpers.hpp"
#include "manifest/param_decl.hpp"
#include "screens/element_kinds.hpp"
#include "screens/screen_checks.hpp"

namespace velmor::cli {

namespace {

// The loaded inspection the screens are checked against.
struct CheckedInspection {
  // Its `pipeline` path is what `open_checked` loads, while `folder` and `through_draft` decide
  // which view files are listed.
  InspectionDir inspection;
  // The checker made in `check` keeps a reference to this pipeline, so this struct must outlive
  // every check run against it.
  Pipeline pipeline;
};

// The pipeline is loaded before `inspection` is moved into the result, because the load still
// reads its path. A failed load is returned as the error, and no screen is then checked.
Result<CheckedInspection> open_checked(InspectionDir inspection) {
  VELMOR_TRY_ASSIGN(Pipeline pipeline, open_hmi_pipeline(inspection.pipeline));
  return CheckedInspection{std::move(inspection), std::move(pipeline)};
}

// A new checker is made for each call, so each screen looks for the logo again, and a pipeline
// that carries no manifests has its fallback registry built again. The report is returned by value
// and the checker is gone when the call ends.
screens::ViewReport check(const screens::View& view, const CheckedInspection& checked) {
  return ScreenChecker(checked.inspection, checked.pipeline).check(view);
}

// Counts findings of every severity, the view's own and its elements' together: two on the view
// and one and three on its elements give 6.
std::size_t problem_count(const screens::ViewReport& report) {
  std::size_t count = report.findings.size();
  for (const screens::ElementReport& element : report.elements) count += element.findings.size();
  return count;
}

// One screen line of `ls`: the screen checked, or the error that kept it from reading.
nlohmann::json screen_line(const CheckedInspection& checked, const std::string& name) {
  // The name comes from the inspection's own listing, so it skips the check that typed names go
  // through.
  Result<screens::View> view = read_listed_view(checked.inspection, name);
  // A view that does not read still gets its line, so one broken file does not end the listing.
  // The first five keys match those of a readable view, which the text output relies on, and
  // `unreadable` is present only here.
  if (!view.ok()) {
    return {{"elements", 0}, {"file", view_display_text(name)},  {"name", name}, {"problems", 1},
            {"title", ""},   {"unreadable", view.error().text()}};
  }
  return {{"elements", view->elements.size()},
          {"file", view->path},
          {"name", name},
          {"problems", problem_count(check(*view, checked))},
          {"title", view->title}};
}

// Every setting of the element's kind: the file's value, else the default, else null.
nlohmann::json settings_in_force(const screens::ViewElement& element) {
  // The walk goes over the settings the kind declares, not over those in the file, so every
  // declared key is present in the result.
  nlohmann::json settings = nlohmann::json::object();
  for (const screens::SettingDecl& setting : element.kind->settings) {
    const std::string key(setting.key);
    if (auto given = element.settings.find(key); given != element.settings.end()) {
      settings[key] = toml_to_json(given->second);
    } else {
      // A setting with neither a file value nor a default is written as null rather than left out.
      settings[key] = setting_default_json(setting).value_or(nullptr);
    }
  }
  return settings;
}

// Joins an element as the file has it with what the checks reported about it. `report` must belong
// to this same element, which the caller ensures by pairing the two by index.
nlohmann::json element_json(const screens::ViewElement& element,
                            const screens::ElementReport& report) {
  nlohmann::json problems = nlohmann::json::array();
  for (const screens::ScreenFinding& finding : report.findings) {
    problems.push_back(finding_json(finding));
  }
  nlohmann::json authored = nlohmann::json::array();
  // Only the keys written in the file go in here, which lets a reader tell them from the defaults
  // that `settings` mixes in.
  for (const auto& entry : element.settings) authored.push_back(entry.first);
  nlohmann::json object = {{"at", place_json(element.at)},
                           {"authored", std::move(authored)},
                           {"id", element.id},
                           {"kind", std::string(element.kind->kind)},
                           {"line", element.line},
                           {"problems", std::move(problems)},
                           {"settings", settings_in_force(element)}};
  // From here on a key is added only when there is a value, so a missing `bind`, `type` or `grant`
  // is absent from the object, not null.
  if (element.bind) object["bind"] = *element.bind;
  if (report.shown_type) object["type"] = *report.shown_type;
  if (report.granted) {
    object["grant"] = report.granted->declaration;
    // `deployed` can appear only beside `grant`: a granted parameter without a value gives `grant`
    // alone.
    if (report.granted->value) object["deployed"] = *report.granted->value;
  }
  return object;
}

// Gives an empty array, not null, for a pipeline without variants, so the `variants` key of `show`
// always holds a list.
nlohmann::json variants_json(const Pipeline& pipeline) {
  nlohmann::json variants = nlohmann::json::array();
  if (!pipeline.variants) return variants;
  for (const LoadedVariant& variant : pipeline.variants->variants) {
    // The label is turned into JSON explicitly so that both arms of the choice have one type; a
    // variant without a label gets null.
    variants.push_back(
        {{"id", variant.id}, {"label", variant.label ? nlohmann::json(*variant.label) : nullptr}});
  }
  return variants;
}

}  // namespace

// An inspection that cannot be found or loaded ends the command with that error, while problems in
// the screens only show in the counts and leave the exit code at 0.
Result<int> hmi_ls(const std::string& pipeline, bool json) {
  VELMOR_TRY_ASSIGN(InspectionDir inspection, hmi_inspection_dir(pipeline));
  VELMOR_TRY_ASSIGN(const CheckedInspection checked, open_checked(std::move(inspection)));
  nlohmann::json lines = nlohmann::json::array();
  for (const std::string& name :
       list_view_files(checked.inspection.folder, checked.inspection.through_draft)) {
    lines.push_back(screen_line(checked, name));
  }
  if (json) {
    print_stdout(json_text(lines) + "\n");
    return 0;
  }
  std::string text;
  // The text is made from the same objects as the JSON, so every line must carry these four keys
  // with these types. An unreadable screen prints an empty title, 0 elements and 1 problem; its
  // error text is in the JSON form alone.
  for (const nlohmann::json& line : lines) {
    text += fmt::format("{}\t{}\t{} elements\t{} problems\n", line["name"].get<std::string>(),
                        line["title"].get<std::string>(), line["elements"].get<std::size_t>(),
                        line["problems"].get<std::size_t>());
  }
  print_stdout(text);
  return 0;
}

Result<int> hmi_show(const std::string& pipeline, const std::string& name) {
  VELMOR_TRY_ASSIGN(InspectionDir inspection, hmi_inspection_dir(pipeline));
  // The view is read before the pipeline is loaded, so a mistyped name is refused without that
  // work. It also has to come before `inspection` is moved from on the next line.
  VELMOR_TRY_ASSIGN(const screens::View view, read_view_checked(inspection, name));
  VELMOR_TRY_ASSIGN(const CheckedInspection checked, open_checked(std::move(inspection)));
  const screens::ViewReport report = check(view, checked);
  VELMOR_TRY_ASSIGN(nlohmann::json logo, logo_data_url(checked.inspection));

  // Collects the findings of the whole screen, the view's own first and then those of each element
  // in order.
  nlohmann::json problems = nlohmann::json::array();
  for (const screens::ScreenFinding& finding : report.findings) {
    problems.push_back(finding_json(finding));
  }
  nlohmann::json elements = nlohmann::json::array();
  // Elements and their reports are paired by position, and the loop stops at the shorter list, so
  // neither is read past its end.
  for (std::size_t i = 0; i < view.elements.size() && i < report.elements.size(); ++i) {
    nlohmann::json element = element_json(view.elements[i], report.elements[i]);
    // An element's findings are copied, so they appear both here and under the element. The copy
    // must be made before the element is moved into the list.
    for (const nlohmann::json& finding : element["problems"]) problems.push_back(finding);
    elements.push_back(std::move(element));
  }
  const Pipeline& loaded = checked.pipeline;
  // `elements`, `logo` and `problems` are moved into this object and must not be used after it.
  // `views` lists the inspection's views again, so the answer names the other screens beside the
  // one shown.
  const nlohmann::json show = {
      {"active_variant", loaded.active_variant ? nlohmann::json(*loaded.active_variant) : nullptr},
      {"columns", view.columns},
      {"elements", std::move(elements)},
      {"file", view.path},
      {"logo", std::move(logo)},
      {"problems", std::move(problems)},
      {"rows", view.rows},
      {"state", path_utf8(screens_state_path(checked.inspection.pipeline))},
      {"theme", view.theme},
      {"title", view.title},
      {"variants", variants_json(loaded)},
      {"view", view.name},
      {"views", list_view_files(checked.inspection.folder, checked.inspection.through_draft)}};
  print_stdout(json_text(show) + "\n");
  return 0;
}

}  // namespace velmor::cli
