// `velmor comms status <pipeline>`: the inspection's interfaces read from its file, and where
// each link's handshake stands, read once from the PLC.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "comms/interface.hpp"

namespace velmor::cli {

// The resolved pipeline.toml and the interfaces its trigger and Send results nodes declare,
// read through the tolerant load, so a node that fails its own checks still gives its half.
Result<std::pair<std::filesystem::path, std::vector<comms::Interface>>> read_pipeline_interfaces(
    const std::optional<std::string>& pipeline);

// One half as JSON: node, root, fields (design only when given) and the slots given.
nlohmann::json interface_half_json(const std::optional<comms::RequestHalf>& half,
                                   std::span<const comms::LinkPoint> slots);
nlohmann::json interface_half_json(const std::optional<comms::AnswerHalf>& half,
                                   std::span<const comms::LinkPoint> slots);

// The boolean a handshake member's slot read as, or none.
std::optional<bool> handshake_flag_read(const nlohmann::json& records, std::string_view member,
                                        std::span<const comms::LinkPoint> slots);

Result<int> comms_link_show(const std::optional<std::string>& links, const std::string& pipeline,
                            const std::vector<std::string>& after, bool json);

}  // namespace velmor::cli
