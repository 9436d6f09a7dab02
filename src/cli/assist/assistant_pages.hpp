// The web addresses this program sends people to for the coding assistants it works with: one
// place for each, so a moved page is changed once.
#pragma once

#include <string_view>

namespace velmor::cli {

// Claude's chat service, where a skill folder is uploaded.
inline constexpr std::string_view kClaudeChatAddress = "https://claude.ai";
// Where Claude Code is downloaded.
inline constexpr std::string_view kClaudeCodeDownloadPage =
    "https://claude.com/product/claude-code";
// Where OpenAI's Codex CLI is downloaded.
inline constexpr std::string_view kCodexDownloadPage = "https://developers.openai.com/codex/cli";

}  // namespace velmor::cli
