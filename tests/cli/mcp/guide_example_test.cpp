// The whole inspection the authoring guide shows as the shape of the document is one the program
// accepts: an assistant copies it, so it must validate as written.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cli/mcp/authoring_guide.hpp"
#include "cli/run_program.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

// The first TOML code block of the guide.
std::string first_toml_block(std::string_view guide) {
  constexpr std::string_view kOpen = "```toml\n";
  const std::size_t start = guide.find(kOpen);
  if (start == std::string_view::npos) return {};
  const std::size_t body = start + kOpen.size();
  return std::string(guide.substr(body, guide.find("```", body) - body));
}

TEST(GuideExample, TheDocumentItShowsValidates) {
  const std::string example = first_toml_block(authoring_guide_text());
  ASSERT_NE(example.find("format_version"), std::string::npos);
  test::TempFolder folder("guide-example");
  folder.write_pipeline(example, "seat");
  const test::ProgramOutput validated =
      test::run_program_in(folder.path().string(), {"validate", "seat", "--verbose"});
  EXPECT_EQ(validated.exit_code, 0) << validated.out << validated.err;
}

}  // namespace
}  // namespace velmor::cli
