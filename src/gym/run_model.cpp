#include "gym/run_model.hpp"

#include <string>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "toml/error.hpp"
#include "toml/parse.hpp"

namespace velmor::gym {

Result<RunModel> check_run_model(const std::filesystem::path& run_folder) {
  const std::filesystem::path record_path = run_folder / "run.toml";
  Result<std::string> text = read_text_file(record_path);
  if (!text.ok()) {
    return Error::caused_by(
        fmt::format("{} is not a run folder: it has no run.toml. Runs are in a project's runs/",
                    path_utf8(run_folder)),
        text.error());
  }
  Result<toml::Value> record = toml::parse_value(*text);
  if (!record.ok()) {
    return Error::caused_by(fmt::format("{} is not TOML", path_utf8(record_path)),
                            toml::to_error(*text, record.error(), ErrorKind::TomlRecord));
  }
  const toml::Value* model = record->as_table().find("model");
  const toml::Value* pinned =
      model != nullptr && model->is_table() ? model->as_table().find("hash") : nullptr;
  if (pinned == nullptr || !pinned->is_string()) {
    return Error("this run did not finish with a model: its run.toml says why");
  }
  RunModel out{run_folder / "model.onnx", std::move(*record)};
  VELMOR_TRY_ASSIGN(const std::string actual, file_sha256(out.model));
  const std::string& expected = pinned->as_string();
  if (expected != actual) {
    return Error(
        fmt::format("model.onnx is not the model this run wrote: run.toml pins {} and the file is "
                    "{}. Use the run that made it, or train again.",
                    short_digest(expected), short_digest(actual)));
  }
  return out;
}

}  // namespace velmor::gym
