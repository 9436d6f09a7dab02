/*
 * Writes the interface of a pipeline's links as PLC source documents, either data types
 * (comms_export) or a function block (comms_code). Both read the pipeline's interfaces, let
 * choose_links settle a protocol for each link, call a generator per link and print the result as
 * plain text or as one JSON object. They differ when a generator fails: the export stops before
 * printing anything, while the JSON form of the code command records the error in that link's row
 * and carries on.
 */
#include "cli/comms/comms_export.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "cli/comms/comms_status.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "comms/links_file.hpp"
#include "comms/plc_code/function_block.hpp"
#include "comms/plc_code/interface_types.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;
namespace plc = comms::plc_code;

namespace {

// One link's documents, or why none were written.
struct LinkDocuments {
  std::string link;
  std::string protocol;
  // Only finished lists are stored by comms_export, which returns on a failure before adding an
  // entry, so its later dereferences have a value.
  Result<std::vector<plc::GeneratedFile>> documents = std::vector<plc::GeneratedFile>();
};

// The chosen protocol (`--protocol <p>`), none, or the usage error.
Result<std::optional<std::string>> protocol_option(std::span<const std::string> extra,
                                                   std::string_view phrase) {
  // Accepts no words or exactly two; a single --protocol=ads is refused. The name itself is
  // checked later, in choose_links.
  if (extra.empty()) return std::optional<std::string>();
  if (extra.size() == 2 && extra[0] == "--protocol") return std::optional<std::string>(extra[1]);
  return bare_usage_error(std::string(phrase) + " takes `--protocol <name>` and nothing else");
}

// Converts to the generators' own type. Request fields are rebuilt with just their name and type,
// while answer fields are copied as they are. A half that is absent stays absent.
plc::Interface plc_interface(const comms::Interface& interface) {
  plc::Interface out{interface.link, std::nullopt, std::nullopt};
  if (interface.request) {
    comms::Declaration half{interface.request->node, interface.request->root, {}};
    for (const comms::TriggerField& field : interface.request->fields) {
      half.fields.push_back({field.name, field.type});
    }
    out.request = std::move(half);
  }
  if (interface.answer) {
    out.answer = comms::Declaration{interface.answer->node, interface.answer->root,
                                    interface.answer->fields};
  }
  return out;
}

// The interfaces with each link's protocol and settings chosen; the first refusal ends it.
struct ChosenLink {
  plc::Interface interface;
  std::string protocol;
  // Empty unless the links table holds this link under the very protocol chosen.
  toml::Table settings;
};
Result<std::vector<ChosenLink>> choose_links(const std::optional<std::string>& links,
                                             const std::vector<comms::Interface>& interfaces,
                                             const std::optional<std::string>& chosen,
                                             std::string_view phrase) {
  // Tested before the links are loaded, so a pipeline without an interface gets this message
  // whatever state the links are in.
  if (interfaces.empty()) {
    return bare_usage_error(
        "this pipeline has no trigger and no Send results node, so there is no interface to " +
        std::string(phrase));
  }
  VELMOR_TRY_ASSIGN(const comms::LinkTable table, load_links(links));
  std::vector<ChosenLink> out;
  for (const comms::Interface& interface : interfaces) {
    const auto known = table.find(interface.link);
    // The option beats the links table, and "ads" is used when neither names one. A link recorded
    // under another protocol therefore follows --protocol when it is given.
    std::string protocol = chosen ? *chosen : known != table.end() ? known->second.protocol : "ads";
    const auto words = comms::protocol_words();
    // Names from the links table pass through this check too, not just those typed by the user.
    if (std::find(words.begin(), words.end(), protocol) == words.end()) {
      std::vector<std::string> names(words.begin(), words.end());
      return bare_usage_error(
          "'" + protocol +
          "' is not a protocol this build speaks. It speaks: " + join_texts(names, ", ") + ".");
    }
    toml::Table settings;
    // Settings belong to the protocol they were recorded for. If the option picks a different one,
    // the table stays empty so that the generator is not given another protocol's values.
    if (known != table.end() && known->second.protocol == protocol) {
      settings = known->second.settings;
    }
    out.push_back({plc_interface(interface), std::move(protocol), std::move(settings)});
  }
  return out;
}

// Starting from an explicit array makes an empty list print as [] and not as null.
nlohmann::json documents_json(const std::vector<plc::GeneratedFile>& files) {
  nlohmann::json out = nlohmann::json::array();
  for (const plc::GeneratedFile& file : files) {
    out.push_back({{"name", file.file_name}, {"text", file.text}, {"title", file.title}});
  }
  return out;
}

// A heading line sets each document apart when several share one stream: a.txt titled T starts
// with "---- a.txt (T)".
std::string documents_text(const std::vector<plc::GeneratedFile>& files) {
  std::string out;
  for (const plc::GeneratedFile& file : files) {
    out += "---- " + file.file_name + " (" + file.title + ")\n" + file.text + "\n";
  }
  return out;
}

}  // namespace

// For ".line1.draft.toml" the name has 17 characters and the suffix 11, so the 5 after the dot are
// kept: "line1". The file "line1.toml" gives the same stem, so a draft and its pipeline agree.
std::string pipeline_state_stem(const fs::path& pipeline) {
  const std::string name = path_utf8(pipeline.filename());
  constexpr std::string_view kDraft = ".draft.toml";
  // The length test demands at least one character between the dot and the suffix. The bare name
  // ".draft.toml" fails it and falls through to the ordinary stem.
  if (name.size() > kDraft.size() + 1 && name.front() == '.' && name.ends_with(kDraft)) {
    return name.substr(1, name.size() - 1 - kDraft.size());
  }
  const std::string stem = path_utf8(pipeline.stem());
  return stem.empty() ? std::string("pipeline") : stem;
}

// "cap/pipeline.toml" gives "cap", and so does its draft "cap/.pipeline.draft.toml". A path with
// no folder part, or a folder name that is not valid UTF-8, keeps "pipeline".
std::string inspection_name(const fs::path& pipeline) {
  std::string stem = pipeline_state_stem(pipeline);
  std::string folder = path_utf8(pipeline.parent_path().filename());
  if (stem == "pipeline" && !folder.empty() && utf8_valid(folder)) return folder;
  return stem;
}

Result<int> comms_export(const std::optional<std::string>& links, const std::string& pipeline,
                         std::span<const std::string> extra, bool json) {
  constexpr std::string_view kPhrase = "export";
  VELMOR_TRY_ASSIGN(const std::optional<std::string> chosen, protocol_option(extra, kPhrase));
  VELMOR_TRY_ASSIGN(const auto read, read_pipeline_interfaces(pipeline));
  VELMOR_TRY_ASSIGN(const std::vector<ChosenLink> chosen_links,
                    choose_links(links, read.second, chosen, kPhrase));
  // All links are generated before any output, so a failure on the second link leaves standard
  // output empty instead of holding half an export.
  std::vector<LinkDocuments> written;
  for (const ChosenLink& link : chosen_links) {
    VELMOR_TRY_ASSIGN(std::vector<plc::GeneratedFile> files,
                      plc::write_interface_types(link.protocol, link.settings, link.interface));
    written.push_back({link.interface.link_name, link.protocol, std::move(files)});
  }
  if (json) {
    nlohmann::json rows = nlohmann::json::array();
    for (const LinkDocuments& link : written) {
      rows.push_back({{"documents", documents_json(*link.documents)},
                      {"link", link.link},
                      {"protocol", link.protocol}});
    }
    print_stdout(json_text(nlohmann::json{{"links", std::move(rows)}}) + "\n");
    return 0;
  }
  std::string out;
  for (const LinkDocuments& link : written) out += documents_text(*link.documents);
  print_stdout(out);
  return 0;
}

Result<int> comms_code(const std::optional<std::string>& links, const std::string& pipeline,
                       std::span<const std::string> extra, bool json) {
  constexpr std::string_view kPhrase = "write PLC code for";
  VELMOR_TRY_ASSIGN(const fs::path path, pipeline_arg(pipeline));
  // Taken from the path that pipeline_arg returns, not from the raw argument, and shared by every
  // link's function block.
  const std::string name = inspection_name(path);
  VELMOR_TRY_ASSIGN(const std::optional<std::string> chosen, protocol_option(extra, kPhrase));
  VELMOR_TRY_ASSIGN(const auto read, read_pipeline_interfaces(path_utf8(path)));
  VELMOR_TRY_ASSIGN(const std::vector<ChosenLink> chosen_links,
                    choose_links(links, read.second, chosen, kPhrase));
  if (json) {
    nlohmann::json rows = nlohmann::json::array();
    for (const ChosenLink& link : chosen_links) {
      // The result is kept, not returned on failure, so one link that cannot be generated does not
      // hide the others.
      Result<std::vector<plc::GeneratedFile>> files =
          plc::write_function_block(link.protocol, name, link.interface);
      nlohmann::json row = {
          {"documents", files.ok() ? documents_json(*files) : nlohmann::json::array()},
          {"link", link.interface.link_name},
          {"protocol", link.protocol}};
      // Such a row has an empty documents list plus this key, and the exit code is still 0, so a
      // reader of the JSON must look for "error" in each row.
      if (!files.ok()) row["error"] = files.error().text();
      rows.push_back(std::move(row));
    }
    print_stdout(json_text(nlohmann::json{{"links", std::move(rows)}}) + "\n");
    return 0;
  }
  // Text is printed link by link. A failure ends the command with that error, and the documents of
  // earlier links have already been written.
  for (const ChosenLink& link : chosen_links) {
    VELMOR_TRY_ASSIGN(const std::vector<plc::GeneratedFile> files,
                      plc::write_function_block(link.protocol, name, link.interface));
    print_stdout(documents_text(files));
  }
  return 0;
}

}  // namespace velmor::cli
