#include "nn/nn_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "nn/network.hpp"
#include "nn/onnx_model.hpp"

namespace velmor::test {

Result<std::shared_ptr<const nn::Plan>> plan_from_bytes(const std::string& bytes) {
  VELMOR_TRY_ASSIGN(nn::ModelProto model, nn::parse_model(bytes));
  VELMOR_TRY_ASSIGN(nn::Network network, nn::build_network(model));
  VELMOR_TRY_ASSIGN(network, nn::analyse_network(std::move(network)));
  return nn::make_plan(network);
}

std::vector<OracleAnswer> run_oracle(const std::vector<OracleCase>& cases,
                                     const std::filesystem::path& folder) {
  std::filesystem::path oracle = VELMOR_NN_ORACLE_DIR;
  if (!std::filesystem::exists(oracle / "node_modules" / "onnxruntime-node")) {
    ADD_FAILURE() << "onnxruntime-node is not installed in " << oracle
                  << ": scripts/setup installs it (npm ci --ignore-scripts)";
    return {};
  }
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    nlohmann::json c;
    c["model"] = cases[i].model.string();
    c["input"] = cases[i].input;
    c["dims"] = cases[i].dims;
    c["data"] = cases[i].data;
    c["answer"] = (folder / ("answer-" + std::to_string(i) + ".json")).string();
    list.push_back(c);
  }
  std::filesystem::path manifest = folder / "cases.json";
  std::ofstream(manifest) << list.dump();
  std::string command = "node '" + (oracle / "run.js").string() + "' '" + manifest.string() +
                        "' > '" + (folder / "oracle.log").string() + "' 2>&1";
  if (std::system(command.c_str()) != 0) {  // NOLINT(cert-env33-c): the test's own script
    std::ifstream log(folder / "oracle.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    ADD_FAILURE() << "the oracle failed: " << text;
    return {};
  }
  std::vector<OracleAnswer> answers;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::ifstream in(folder / ("answer-" + std::to_string(i) + ".json"));
    nlohmann::json j = nlohmann::json::parse(in);
    OracleAnswer a;
    a.ok = j.at("ok").get<bool>();
    if (!a.ok) a.error = j.at("error").get<std::string>();
    if (a.ok) {
      for (const auto& o : j.at("outputs")) {
        OracleOutput out;
        out.type = o.at("type").get<std::string>();
        out.dims = o.at("dims").get<std::vector<std::int64_t>>();
        for (const auto& v : o.at("data")) {
          out.data.push_back(v.is_null()      ? std::numeric_limits<double>::quiet_NaN()
                             : v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0)
                                              : v.get<double>());
        }
        a.outputs.push_back(std::move(out));
      }
    }
    answers.push_back(std::move(a));
  }
  return answers;
}

double relative_gap(const std::vector<double>& ours, const std::vector<double>& theirs) {
  if (ours.size() != theirs.size()) return std::numeric_limits<double>::infinity();
  double worst = 0.0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    if (std::isnan(ours[i]) && std::isnan(theirs[i])) continue;
    double gap = std::fabs(ours[i] - theirs[i]) / (1.0 + std::fabs(theirs[i]));
    if (!(gap <= worst)) worst = gap;
  }
  return worst;
}

std::vector<double> reals(const nn::Tensor& t) {
  std::vector<double> out;
  for (std::int64_t i = 0; i < t.size(); ++i) out.push_back(t.real_at(i));
  return out;
}

}  // namespace velmor::test
