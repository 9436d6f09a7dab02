// `velmor gym label <gym> <capture> (<class> | --nothing | --clear | --stdin)`: sets, replaces or
// clears the label of one capture. The project, the capture and its sidecar are read before the
// form is judged, so a wrong form for a capture that does not exist reports the capture; the
// sidecar is written back, whole, only when the label operation succeeds.
#include <string_view>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/gym/gym_usage.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "gym/captures.hpp"
#include "gym/gym_paths.hpp"
#include "gym/gym_project.hpp"
#include "gym/labels.hpp"
#include "toml/document.hpp"

namespace velmor::cli {

namespace {

// The most a drawn label sent on standard input may hold.
constexpr std::size_t kLargestLabelText = std::size_t{16} * 1024 * 1024;

enum class LabelForm { set_class, nothing, clear, draw, wrong };

LabelForm label_form(const std::vector<std::string>& rest) {
  if (rest.size() != 1) return LabelForm::wrong;
  const std::string& word = rest.front();
  if (word == "--clear") return LabelForm::clear;
  if (word == "--nothing") return LabelForm::nothing;
  if (word == "--stdin") return LabelForm::draw;
  if (word.starts_with("--")) return LabelForm::wrong;
  return LabelForm::set_class;
}

// The usage error of a form the project's task does not take.
Error wrong_form(gym::GymTask task) {
  switch (task) {
    case gym::GymTask::Classify:
      return usage_error_of(
          "gym", "a classify project's label is one class: gym label <gym> <capture> <class>");
    case gym::GymTask::Anomaly:
      return usage_error_of(
          "gym", "an anomaly project's label is good or defect: gym label <gym> <capture> good");
    case gym::GymTask::Segment:
    case gym::GymTask::Detect:
      break;
  }
  return usage_error_of(
      "gym", fmt::format("a {} project's label is drawn: gym label <gym> <capture> --stdin, with "
                         "[[{}]] tables on standard input; --nothing for a capture with nothing "
                         "in it; --clear to start again",
                         gym::gym_task_name(task), gym::task_label_key(task)));
}

// The operation the form and the task choose, performed on the sidecar document.
Result<std::string> label_operation(LabelForm form, const std::vector<std::string>& rest,
                                    const gym::GymProject& project, toml::Document& sidecar,
                                    const std::filesystem::path& path) {
  const gym::GymTask task = project.task;
  const bool drawn = gym::task_is_drawn(task);
  switch (form) {
    case LabelForm::clear:
      return gym::label_clear(sidecar, path, task);
    case LabelForm::set_class:
      if (drawn) return wrong_form(task);
      return gym::label_set_class(sidecar, path, project, rest.front());
    case LabelForm::nothing:
      if (task == gym::GymTask::Classify) {
        return Error(fmt::format(
            "a classifier always answers one of its classes, so \"nothing here\" is a class of "
            "its own: label it with the class that means nothing is wrong ({}).",
            gym::class_names_text(project)));
      }
      if (task == gym::GymTask::Anomaly) {
        return Error(
            "an anomaly project labels a capture `good` or `defect`, so an empty one is `good`");
      }
      return gym::label_nothing(sidecar, path, task);
    case LabelForm::draw: {
      if (!drawn) return wrong_form(task);
      Result<std::string> text = read_standard_input_text(kLargestLabelText);
      if (!text.ok()) {
        return std::move(text).error().context("reading the label from standard input");
      }
      return gym::label_draw(sidecar, path, project, *text);
    }
    case LabelForm::wrong:
      break;
  }
  return wrong_form(task);
}

}  // namespace

Result<int> gym_label(const std::string& project_word, const std::string& capture_word,
                      const std::vector<std::string>& rest) {
  VELMOR_TRY_ASSIGN(const gym::GymProject project,
                    with_gym_forms(gym::GymProject::load(project_word)));
  VELMOR_TRY_ASSIGN(const InspectionLock lock, gym::lock_gym_project(project.folder));
  VELMOR_TRY_ASSIGN(const std::string id, gym::find_capture(project.folder, capture_word));
  const std::filesystem::path path = gym::capture_sidecar_path(project.folder, id);
  VELMOR_TRY_ASSIGN(const std::string text, read_file(path));
  Result<toml::Document> read = toml::parse_document(text);
  if (!read.ok()) {
    return std::move(read).error().context(
        fmt::format("{} is not a capture sidecar", path_utf8(path)));
  }
  toml::Document sidecar = std::move(read).value();
  VELMOR_CHECK(gym::sidecar_label(sidecar, path));

  VELMOR_TRY_ASSIGN(const std::string result,
                    label_operation(label_form(rest), rest, project, sidecar, path));
  // Written as `dataset label` writes a sidecar: the captures folder is swept once for the
  // temporaries killed writers left there.
  VELMOR_CHECK(write_file_atomic(path, sidecar.render()));
  print_stdout(fmt::format("{}\t{}\n", id, result));
  return 0;
}

}  // namespace velmor::cli
