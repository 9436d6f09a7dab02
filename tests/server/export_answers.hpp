// The export route's answer written into a string, the error it names, and whether it left any
// export folder of this process behind.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "os/process.hpp"
#include "serve_exchange.hpp"
#include "server/export_route.hpp"
#include "string_writer.hpp"

namespace velmor::server::test {

inline std::string export_answer(const std::filesystem::path& program, const std::string& body,
                                 const std::filesystem::path& root) {
  StringWriter writer;
  EXPECT_TRUE(serve_export_with(program, body, root, writer).ok());
  return writer.bytes;
}

inline std::string error_of(const std::string& answer) {
  return nlohmann::json::parse(body_of(answer)).at("error").get<std::string>();
}

// No export folder of this process is left in the temporary folder.
inline bool export_folders_gone() {
  const std::string prefix = "velmor-export-" + std::to_string(os::this_process_id()) + "-";
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    if (entry.path().filename().string().starts_with(prefix)) return false;
  }
  return true;
}

}  // namespace velmor::server::test
