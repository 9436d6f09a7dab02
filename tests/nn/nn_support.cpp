#include "nn/nn_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "nn/exp_bits.hpp"
#include "nn/network.hpp"
#include "nn/onnx_model.hpp"

namespace velmor::test {

Result<std::shared_ptr<const nn::Plan>> plan_from_bytes(const std::string& bytes) {
  VELMOR_TRY_ASSIGN(nn::ModelProto model, nn::parse_model(bytes));
  VELMOR_TRY_ASSIGN(nn::Network network, nn::build_network(model));
  VELMOR_TRY_ASSIGN(network, nn::analyse_network(std::move(network)));
  return nn::make_plan(network);
}

std::vector<const nn::kernels::KernelSet*> runnable_sets() {
  std::vector<const nn::kernels::KernelSet*> sets = {&nn::kernels::baseline_kernels()};
  for (const nn::kernels::KernelSet* wider :
       {nn::kernels::v3_kernels(), nn::kernels::v4_kernels()}) {
    if (wider != nullptr) sets.push_back(wider);
  }
  return sets;
}

bool oracle_runs_here() {
  return !std::string_view(VELMOR_NN_ORACLE_DIR).empty();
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

const std::vector<ExpCase>& glibc_expf_cases() {
  static const std::vector<ExpCase> cases = {
      {0x00000000, 0x3f800000},                            // 0 -> 1
      {0x80000000, 0x3f800000},                            // -0 -> 1
      {0x00000001, 0x3f800000},                            // the smallest subnormal -> 1
      {0x80000001, 0x3f800000}, {0x322bcc77, 0x3f800000},  // 1e-8 -> 1
      {0xb22bcc77, 0x3f800000}, {0x3f800000, 0x402df854},  // 1 -> e
      {0xbf800000, 0x3ebc5ab2},                            // -1
      {0x3f000000, 0x3fd3094c},                            // 0.5
      {0xbc7038c2, 0x3f7c4620},                            // -0.01466197
      {0x3b196303, 0x3f804cc9},  // 0.00234, where MinGW-w64's expf gives one bit less
      {0x3b66b6ea, 0x3f807390},  // 0.00352, likewise
      {0x3b916ec2, 0x3f8091c2},  // 0.00444, likewise
      {0xbd8ff400, 0x3f6e9fab},  // -0.0703
      {0x3b12dc00, 0x3f804983},  // 0.00224
      {0xbf53965d, 0x3ee0097d},  // -0.827
      {0xbeed1e54, 0x3f211ad8},  // -0.463
      {0xc27c65d9, 0x11fa2993},  // -63.1 and 32.6: the only two floats whose exponentials come
      {0x4202422f, 0x56fc9f1c},  // out otherwise when its multiply-adds are not fused
      {0x41200000, 0x46ac14ee},  // 10
      {0xc1200000, 0x383e6bce},  // -10
      {0xc19b189c, 0x3182bae9},  // -19.4
      {0x420e83e0, 0x592911b9},  // 35.6
      {0x42487df4, 0x639eece1},  // 50.123
      {0xc24a0000, 0x1b0d6cfa},  // -50.5
      {0x42afffff, 0x7ef8823b},  // just below 88, the main path's bound
      {0x42b00000, 0x7ef882b7},  // 88: the main path past its bound
      {0x42b10000, 0x7f4cdcc4},  // 88.5
      {0x42b17217, 0x7f7fff84},  // the largest float whose exponential is finite
      {0x42b17218, 0x7f800000},  // the next one overflows
      {0x43480000, 0x7f800000},  // 200
      {0x7f7fffff, 0x7f800000},  // the largest float
      {0xc2aeac50, 0x007fffe6},  // -87.34: the first subnormal results
      {0xc2b28b85, 0x001277fb},  // -89.27
      {0xc2c80000, 0x0000001b},  // -100
      {0xc2ce8ed0, 0x00000001},  // -103.28: the smallest subnormal
      {0xc2cff1b4, 0x00000001},  // the smallest float whose exponential is not 0
      {0xc2cff1b5, 0x00000000},  // the next one underflows
      {0xc2f00000, 0x00000000},  // -120
      {0xff7fffff, 0x00000000},  // the most negative float
      {0xff800000, 0x00000000},  // -inf -> 0
      {0x7f800000, 0x7f800000},  // inf -> inf
      {0x7fc00000, 0x7fc00000},  // a quiet NaN stays
      {0xffc00000, 0xffc00000},  // with its sign
      {0x7f800001, 0x7fc00001},  // a signalling NaN comes back quiet
  };
  return cases;
}

float fused(float a, float b, float c) {
  // The product is exact in a double; the sum is rounded to odd there (of the doubles either side
  // of it, the one with an odd last bit), which a rounding to float then rounds as once.
  const double p = static_cast<double>(a) * static_cast<double>(b);
  double s = p + static_cast<double>(c);
  const double c_part = s - p;
  const double e = (p - (s - c_part)) + (static_cast<double>(c) - c_part);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &s, sizeof bits);
  if (e != 0.0 && (bits & 1) == 0) {
    bits += (e < 0.0) == (s < 0.0) ? 1 : static_cast<std::uint64_t>(-1);
    std::memcpy(&s, &bits, sizeof s);
  }
  return static_cast<float>(s);
}

float from_bits(std::uint32_t bits) {
  float f = 0.0F;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::uint32_t bits_of(float f) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

bool c_library_expf_is_glibcs() {
  static const bool same = [] {
    for (const ExpCase& c : glibc_expf_cases()) {
      volatile float x = from_bits(c.x);  // the library's answer, not the compiler's
      if (bits_of(std::exp(static_cast<float>(x))) != c.e) return false;
    }
    return true;
  }();
  return same;
}

float reference_exp(float x) {
  return c_library_expf_is_glibcs() ? std::exp(x) : nn::exp_bits(x);
}

}  // namespace velmor::test
