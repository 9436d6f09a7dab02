// Expectations judged against answers, the check of one case, and answers recorded as
// expectations.
#include "node_host/truth_judge.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "toml/document.hpp"

namespace velmor::node_host {
namespace fs = std::filesystem;

std::string Expectation::display() const {
  struct Text {
    std::string operator()(const Absent&) const { return "nothing (absent)"; }
    std::string operator()(const Present&) const { return "something"; }
    std::string operator()(const Number& n) const {
      return number_text(n.value) + " \u00b1 " + number_text(n.within);
    }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const std::string& t) const { return toml::quote_string(t); }
  };
  return std::visit(Text{}, is);
}

std::optional<std::string> Expectation::judge(std::string_view port, const Value& answer) const {
  const auto line = [&](const std::string& expected) {
    return fmt::format("{} is {}, expected {}", port, value_display(answer), expected);
  };
  if (std::holds_alternative<Absent>(is)) {
    if (answer.is_absent()) return std::nullopt;
    return line(display());
  }
  if (std::holds_alternative<Present>(is)) {
    if (answer.is_absent()) return line(display());
    return std::nullopt;
  }
  if (const Number* number = std::get_if<Number>(&is)) {
    std::optional<double> got;
    if (const auto* i = std::get_if<std::int64_t>(&answer)) got = static_cast<double>(*i);
    if (const auto* s = std::get_if<Scalar>(&answer)) got = s->value;
    // A difference that is not a number (a NaN on either side) never meets the expectation.
    if (got && std::fabs(*got - number->value) <= number->within) return std::nullopt;
    return line(display());
  }
  if (const bool* expected = std::get_if<bool>(&is)) {
    const bool* got = std::get_if<bool>(&answer);
    if (got != nullptr && *got == *expected) return std::nullopt;
    return line(display());
  }
  const std::string& text = std::get<std::string>(is);
  if (const auto* verdict = std::get_if<Verdict>(&answer)) {
    if (verdict_word(*verdict) == text) return std::nullopt;
    return line(text);
  }
  if (const auto* got = std::get_if<std::string>(&answer); got != nullptr && *got == text) {
    return std::nullopt;
  }
  return line(display());
}

std::vector<PortExpectation> expectations_from_answers(const TruthRun& run) {
  std::vector<PortExpectation> out;
  out.reserve(run.answers.size());
  for (const NamedValue& answer : run.answers) {
    const Value& value = answer.value;
    Expectation expectation = Expectation::present();
    if (value.is_absent()) {
      expectation = Expectation::absent();
    } else if (const bool* b = std::get_if<bool>(&value)) {
      expectation = Expectation::boolean(*b);
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
      expectation = Expectation::number(static_cast<double>(*i));
    } else if (const auto* s = std::get_if<Scalar>(&value)) {
      expectation = Expectation::number(s->value);
    } else if (const auto* t = std::get_if<std::string>(&value)) {
      expectation = Expectation::text(*t);
    } else if (const auto* v = std::get_if<Verdict>(&value)) {
      expectation = Expectation::text(std::string(verdict_word(*v)));
    }
    out.emplace_back(answer.name, std::move(expectation));
  }
  return out;
}

Result<std::vector<std::string>> check_truth_case(const fs::path& node_folder,
                                                  const TruthCase& truth_case) {
  Image picture;
  if (!truth_case.picture.empty()) {
    VELMOR_TRY_ASSIGN(picture, load_case_picture(truth_case.picture, truth_case.mm_per_px));
  } else {
    VELMOR_TRY_ASSIGN(picture.frame, Frame::create(1, 1, FrameFormat::Mono8, {0}));
  }
  VELMOR_TRY_ASSIGN(const TruthRun run,
                    run_truth_case(node_folder, std::move(picture), truth_case.settings,
                                   truth_case.inputs, truth_case.frame));
  // Settings the node refuses mean the case cannot be run at all, which is not a fault of the run.
  if (run.refused) return Error(*run.fault);
  if (run.fault) return std::vector<std::string>{"faulted: " + *run.fault};

  const auto answer_of = [&](const std::string& port) -> const Value* {
    for (const NamedValue& answer : run.answers) {
      if (answer.name == port) return &answer.value;
    }
    return nullptr;
  };
  std::vector<std::string> missing;
  for (const auto& [port, expectation] : truth_case.expect) {
    if (answer_of(port) == nullptr) missing.push_back("`" + port + "`");
  }
  if (!missing.empty()) {
    return std::vector<std::string>{
        fmt::format("recorded for answers this node no longer has ({}). Record it again under the "
                    "same name, or delete it.",
                    join_texts(missing, ", "))};
  }
  std::vector<std::string> lines;
  for (const auto& [port, expectation] : truth_case.expect) {
    if (std::optional<std::string> failure = expectation.judge(port, *answer_of(port))) {
      lines.push_back(std::move(*failure));
    }
  }
  return lines;
}

}  // namespace velmor::node_host
