// `velmor comms export` and `velmor comms code`: which protocol each link is written for, the
// framing of the documents, and where a refused link stops the output.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cli/comms/comms_export.hpp"
#include "cli/comms_rows.hpp"
#include "cli/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

using test::ProgramOutput;
using test::run_comms;

// Runs the export and code commands on small generated inspections and checks which documents come
// out for which link. The constructor sets up a links file with two known links, `ua` and `tel`; a
// test that names another link gets one the file does not know. inspection() writes a pipeline for
// a list of links and returns its folder, which goes to run_comms as an argument. For JSON
// answers, listed() then boils the output down to one short row per link, so a test can compare
// protocols, document names and refusals in one step.
class CommsExport : public ::testing::Test {
 protected:
  // VELMOR_HOME has to name the folder that receives links.toml, and VELMOR_LINKS is cleared so
  // that a value from the caller's shell cannot affect which links are found.
  CommsExport() {
    env_.set("VELMOR_HOME", (folder_ / "home").string());
    env_.unset("VELMOR_LINKS");
    folder_.write(
        "home/links.toml",
        "[[link]]\nname = \"ua\"\nprotocol = \"opcua\"\nendpoint = \"opc.tcp://plc:4840\"\n"
        "[[link]]\nname = \"tel\"\nprotocol = \"tcp\"\nport = 2000\nseparator = \";\"\n");
  }
  // A trigger and a Send results node on each link, in order; the inspection's folder.
  std::string inspection(const std::string& name, const std::vector<std::string>& links) {
    // With no links the text stays at this header, which gives the pipeline without an interface
    // that the last refusal rows need.
    std::string text = "format_version = 2\n\n";
    int i = 0;
    for (const std::string& link : links) {
      // The counter keeps ids and roots apart when there are several links: the first pair is ask0
      // and tell0 on GVL.req0 and GVL.ans0, the second ask1 and tell1. Each tell node takes its
      // value from the ask node of its own pair.
      const std::string n = std::to_string(i++);
      text += "[[node]]\nid = \"ask" + n + "\"\ntype = \"trigger\"\nparams = { link = \"" + link +
              "\", root = \"GVL.req" + n +
              "\", field = [{ name = \"recipe\", type = \"int\" }] }\n\n";
      text += "[[node]]\nid = \"tell" + n + "\"\ntype = \"send_results\"\nparams = { link = \"" +
              link + "\", root = \"GVL.ans" + n +
              "\", field = [{ name = \"n\", type = \"int\", value = \"ask" + n +
              ".request.recipe\" }] }\n\n";
    }
    // The folder name matters beyond the path, since the function block is named after it: line_3
    // gives FB_Inspect_line_3.
    folder_.write_pipeline(text, name);
    return (folder_ / name).string();
  }
  // Each link of the JSON answer as "link protocol document-names [error]".
  static std::vector<std::string> listed(const ProgramOutput& out) {
    // The first newline must be the last character, so the whole JSON answer sits on one line.
    EXPECT_EQ(out.out.find('\n'), out.out.size() - 1) << out.out;
    std::vector<std::string> rows;
    const nlohmann::json document = nlohmann::json::parse(out.out);
    for (const nlohmann::json& link : document["links"]) {
      std::string row = link["link"].get<std::string>() + " " + link["protocol"].get<std::string>();
      for (const nlohmann::json& d : link["documents"]) row += " " + d["name"].get<std::string>();
      // The mark shows that an error is present without its text: a refused `tel` reads "tel tcp
      // !".
      if (link.contains("error")) row += " !";
      rows.push_back(row);
    }
    return rows;
  }

  // Declared before env_, so the folder exists before the environment points into it and outlives
  // env_ on destruction.
  test::TempFolder folder_{"comms"};
  test::ScopedEnv env_;
};

TEST_F(CommsExport, ChoosesEachLinksProtocol) {
  const std::string p = inspection("line_3", {"ua", "other"});
  // A known link keeps its protocol; an unknown one is written for ads.
  EXPECT_EQ(listed(run_comms({"export", p, "--json"})),
            (std::vector<std::string>{"ua opcua ua_interface.st ua_nodes.tsv",
                                      "other ads other_interface.st"}));
  // --protocol moves `other` from one ads document to the two opcua ones, while `ua` is listed as
  // before.
  EXPECT_EQ(listed(run_comms({"export", p, "--protocol", "opcua", "--json"})),
            (std::vector<std::string>{"ua opcua ua_interface.st ua_nodes.tsv",
                                      "other opcua other_interface.st other_nodes.tsv"}));
  // Settings go only with the link's own protocol: the telegram link's separator.
  ProgramOutput own = run_comms({"export", inspection("t2", {"tel"})});
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(own.out.rfind("---- tel_telegrams.txt (", 0), 0u) << own.out;
  EXPECT_NE(own.out.find(";"), std::string::npos) << own.out;

  // A row holds the arguments, exit code, standard output and error text; the error may be just a
  // piece of the message, as in the last row. 'opc' is refused, not taken as short for opcua, and
  // the `--protocol=ads` form is not accepted.
  test::expect_comms_rows({
      {{"export", p, "--protocol", "opc"},
       64,
       "",
       "error: 'opc' is not a protocol this build speaks. It speaks: ads, opcua, ethernet_ip, "
       "modbus_tcp, modbus_rtu, tcp, serial, memory.\n"},
      {{"export", p, "--protocol"},
       64,
       "",
       "error: export takes `--protocol <name>` and nothing else\n"},
      {{"export", p, "--protocol=ads"},
       64,
       "",
       "export takes `--protocol <name>` and nothing else"},
      {{"code", p, "--protocol", "ads", "x"},
       64,
       "",
       "error: write PLC code for takes `--protocol <name>` and nothing else\n"},
      {{"export", inspection("none", {})},
       64,
       "",
       "error: this pipeline has no trigger and no Send results node, so there is no interface to "
       "export\n"},
      {{"code", inspection("none", {})},
       64,
       "",
       "so there is no interface to write PLC code for\n"},
  });
}

TEST_F(CommsExport, CodeStopsAtTheFirstRefusedLink) {
  // Text: a refused first link prints nothing; a refused second one prints the first's block.
  ProgramOutput out = run_comms({"code", inspection("a", {"tel", "plc"})});
  // `plc` is not in links.toml, so it is written for ads and succeeds. The two text runs use the
  // same pair of links, and their order alone decides whether a block is printed before exit 3.
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_EQ(out.out, "");
  EXPECT_NE(out.err.find("error: a function block for a telegram link is not built yet"),
            std::string::npos)
      << out.err;
  out = run_comms({"code", inspection("line_3", {"plc", "tel"})});
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_EQ(out.out.rfind("---- FB_Inspect_line_3_declaration.st (", 0), 0u) << out.out;
  // The leading newline requires the second header to begin a line of its own.
  EXPECT_NE(out.out.find("\n---- FB_Inspect_line_3_implementation.st ("), std::string::npos);
  // JSON: every link, the refused one with its error, exit 0.
  out = run_comms({"code", inspection("b", {"tel", "plc"}), "--json"});
  // Since the exit code is 0 even with a refused link, a caller reading JSON has to look at each
  // link's error field.
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(listed(out), (std::vector<std::string>{"tel tcp !",
                                                   "plc ads FB_Inspect_b_declaration.st "
                                                   "FB_Inspect_b_implementation.st"}));
}

TEST(InspectionName, FromTheFileOrItsFolder) {
  // A leading dot and the .draft part are dropped first, so .bottle.draft.toml gives bottle. If
  // the name left is pipeline, the folder is used instead: /x/line_3/.pipeline.draft.toml gives
  // line_3. A bare pipeline.toml has no folder to fall back on and keeps pipeline.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/x/line_3/pipeline.toml", "line_3"}, {"/x/line_3/.pipeline.draft.toml", "line_3"},
      {"/x/any/bottle.toml", "bottle"},      {"/x/any/.bottle.draft.toml", "bottle"},
      {"pipeline.toml", "pipeline"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(cli::inspection_name(path), name) << path;
}

}  // namespace
}  // namespace velmor
