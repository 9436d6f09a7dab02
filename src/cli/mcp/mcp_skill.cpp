/*
 * Assembles one SKILL.md from three parts, YAML front matter, a preface and the shared authoring
 * guide, and writes it below a given folder. mcp_skill_text only builds the text; mcp_skill makes
 * the folder, writes the file and prints what to do with it. The parts are joined without
 * separators, so each one must end with its own blank line. The guide comes from authoring_guide
 * and the tools note from a shared constant, so changes to either reach the skill the next time it
 * is written.
 */
#include "cli/mcp/mcp_skill.hpp"

#include <string_view>
#include <system_error>

#include "base/error.hpp"
#include "base/files.hpp"
#include "cli/assist/assistant_pages.hpp"
#include "cli/mcp/authoring_guide.hpp"
#include "cli/mcp/mcp_tools.hpp"
#include "cli/shell/text_helpers.hpp"
#include "os/file_system.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// The package version the skill names: fixed text, whatever this build's version is.
constexpr std::string_view kSkillVersion = "0.1.0";

// Contains ": ", which would end a plain YAML scalar, so it has to go through yaml_quoted.
constexpr std::string_view kSkillDescription =
    "Authoring, checking and explaining Velmor machine-vision inspections: flowcharts written as a "
    "TOML document (pipeline.toml) and run by the velmor engine on a factory line. Use when "
    "someone asks to build, change, validate, run or explain a Velmor inspection or pipeline, a "
    "node such as camera_source, edge_finder, blob_analysis or tolerance, a region, a tolerance "
    "limit, or why a part was rejected or could not be judged.";

// A text in YAML's double-quoted form: backslashes doubled, double quotes escaped.
std::string yaml_quoted(std::string_view text) {
  // The text `a\b"c` comes out as `"a\\b\"c"`. Everything else, line breaks included, passes
  // through unchanged, so the text should be a single line.
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string front_matter() {
  const std::string compatibility =
      "Runs velmor commands where a shell has the velmor binary on its PATH (Codex, terminal "
      "agents). On " +
      std::string(kClaudeChatAddress) +
      " and other chat hosts it is knowledge only and pairs with Velmor's MCP connector (velmor "
      "mcp) to run anything.";
  // The `---` must be the very first characters of the file for readers to recognize front matter,
  // so nothing may be put before it. The two spaces before `velmor-version` and `generated-by`
  // nest them under `metadata`. The closing fence is followed by a blank line, after which the
  // preface begins.
  return "---\nname: velmor\ndescription: " + yaml_quoted(kSkillDescription) +
         "\ncompatibility: " + yaml_quoted(compatibility) +
         "\nmetadata:\n  velmor-version: " + yaml_quoted(kSkillVersion) +
         "\n  generated-by: " + yaml_quoted("velmor mcp --skill") + "\n---\n\n";
}

// Covers three situations in turn: a shell with the program, a chat host with the connector, and
// neither. The last tells the reader not to invent measurements.
std::string preface() {
  return "# Velmor, as a skill\n\nThis is Velmor's guide to authoring machine-vision inspections, "
         "written by `velmor mcp --skill` (velmor " +
         std::string(kSkillVersion) +
         ") from the same text an inspection folder's `AGENTS.md` holds. It is knowledge: it does "
         "not carry the `velmor` engine.\n\n- **With a shell that has `velmor` on its PATH** "
         "(Codex, a terminal agent): run the commands below as written, from the folder the "
         "inspections are in.\n- **On " +
         std::string(kClaudeChatAddress) +
         " or another chat host**: this skill pairs with Velmor's MCP connector (`velmor mcp`, on "
         "the person's own computer). With it connected, read the guide this way. " +
         std::string(kMcpToolsNote) +
         "\n- **With neither**, nothing can be run, validated or looked at. Say so, write the TOML "
         "for the person to check with `velmor validate`, and never present a number as measured "
         "when nothing measured it.\n\n";
}

}  // namespace

std::string mcp_skill_text() {
  return front_matter() + preface() + authoring_guide();
}

Result<int> mcp_skill(const fs::path& folder) {
  // The subfolder bears the same name as `name: velmor` in the front matter. `--skill skills`
  // therefore gives skills/velmor/SKILL.md, and missing parents are made along the way.
  const fs::path skill_folder = folder / "velmor";
  std::error_code error;
  os::create_directories(skill_folder, error);
  if (error) {
    return Error("could not make " + display_path(skill_folder) + ": " +
                 os_error(error.value()).message());
  }
  const fs::path file = skill_folder / "SKILL.md";
  // An existing SKILL.md is replaced whole, so edits made to it by hand do not last. The path is
  // printed only after the write succeeded.
  VELMOR_CHECK(write_file_atomic(file, mcp_skill_text()));
  print_stdout(display_path(file) + "\nFor " + std::string(kClaudeChatAddress) +
               ", zip the `velmor` folder and upload it under Settings > Features, then add "
               "Velmor's MCP connector (`velmor mcp --config claude-desktop`) to run anything. For "
               "Codex, put the folder in its skills folder.\n");
  return 0;
}

}  // namespace velmor::cli
