/*
 * Settles which folder an assistant works in, preferring a resolved pipeline's folder over the
 * working directory.
 */
#include "cli/assist/inspection_folder.hpp"

#include <system_error>

#include "base/error.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "package/paths.hpp"

namespace velmor::cli {

Result<AssistInspection> find_assist_inspection(const std::optional<std::string>& pipeline) {
  if (std::optional<std::filesystem::path> file = try_resolve_pipeline(pipeline)) {
    // Taken before the next line moves the path out of `file`.
    std::filesystem::path folder = pipeline_folder(*file);
    return AssistInspection{std::move(folder), std::move(file)};
  }
  std::error_code error;
  // The error_code overload reports failure as a Result instead of throwing.
  std::filesystem::path here = std::filesystem::current_path(error);
  if (error) return os_error(error.value()).context("finding the working directory");
  return AssistInspection{std::move(here), std::nullopt};
}

}  // namespace velmor::cli
