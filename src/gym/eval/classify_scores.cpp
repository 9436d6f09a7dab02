// Scoring a classifier: top answers, verdicts, confusion table, sweep and misses.
#include "gym/eval/classify_scores.hpp"

#include <algorithm>
#include <limits>

#include "gym/eval/result_fields.hpp"
#include "gym/eval/sweep.hpp"

namespace velmor::gym {
namespace {

struct TopAnswer {
  std::size_t index = 0;
  double score = -std::numeric_limits<double>::infinity();
};

// The first of the highest scores. Only the scores of listed classes count, so the answer always
// names a class of the list (a model trained with more classes than the project lists now).
TopAnswer top_answer(const std::vector<double>& scores, std::size_t class_count) {
  TopAnswer top;
  const std::size_t considered = std::min(scores.size(), class_count);
  for (std::size_t i = 0; i < considered; ++i) {
    if (scores[i] > top.score) top = {i, scores[i]};
  }
  return top;
}

enum class Verdict { right, wrong, unanswered };

Verdict verdict_at(const TopAnswer& top, const std::optional<std::size_t>& truth,
                   double threshold) {
  if (!(top.score >= threshold)) return Verdict::unanswered;
  return truth == top.index ? Verdict::right : Verdict::wrong;
}

std::optional<std::string> listed_class_name(const std::vector<std::string>& classes,
                                             const std::optional<std::size_t>& index) {
  if (!index || *index >= classes.size()) return std::nullopt;
  return classes[*index];
}

// The name of a top answer's class; empty only when the class list is.
std::string answer_name(const std::vector<std::string>& classes, std::size_t index) {
  return index < classes.size() ? classes[index] : std::string();
}

}  // namespace

ClassifyResult score_classify(const std::vector<std::string>& classes,
                              const std::vector<ClassifyCapture>& captures, double threshold) {
  ClassifyResult result;
  result.classes = classes;
  const std::size_t m = classes.size();
  result.confusion.assign(m, std::vector<std::uint64_t>(m + 1, 0));

  std::vector<TopAnswer> tops;
  tops.reserve(captures.size());
  for (const ClassifyCapture& capture : captures) tops.push_back(top_answer(capture.scores, m));

  for (int i = 10; i <= 19; ++i) {
    const double t = sweep_threshold(i);
    ClassifySweepRow row{.threshold = sweep_label(t)};
    for (std::size_t c = 0; c < captures.size(); ++c) {
      switch (verdict_at(tops[c], captures[c].truth, t)) {
        case Verdict::right:
          ++row.right;
          break;
        case Verdict::wrong:
          ++row.wrong;
          break;
        case Verdict::unanswered:
          ++row.unanswered;
          break;
      }
    }
    result.sweep.push_back(row);
  }

  for (std::size_t c = 0; c < captures.size(); ++c) {
    const ClassifyCapture& capture = captures[c];
    const TopAnswer& top = tops[c];
    const Verdict verdict = verdict_at(top, capture.truth, threshold);
    const bool answered = verdict != Verdict::unanswered;
    switch (verdict) {
      case Verdict::right:
        ++result.right;
        break;
      case Verdict::wrong:
        ++result.wrong;
        break;
      case Verdict::unanswered:
        ++result.unanswered;
        break;
    }
    if (capture.truth && *capture.truth < m) {
      ++result.confusion[*capture.truth][answered ? top.index : m];
    }
    const std::optional<std::string> truth = listed_class_name(classes, capture.truth);
    const std::string best = answer_name(classes, top.index);
    result.each.push_back(
        {.capture = capture.capture, .truth = truth, .best = best, .score = top.score});
    if (verdict != Verdict::right) {
      result.misses.push_back({.capture = capture.capture,
                               .truth = truth,
                               .answer = answered ? std::optional(best) : std::nullopt,
                               .best = best,
                               .score = top.score});
    }
  }
  sort_highest_first(result.misses, [](const ClassifyMiss& miss) { return miss.score; });
  return result;
}

nlohmann::json result_json(const ClassifyResult& result) {
  nlohmann::json each = nlohmann::json::array();
  for (const ClassifyEachRow& row : result.each) {
    each.push_back({{"best", row.best},
                    {"capture", row.capture},
                    {"score", row.score},
                    {"truth", optional_json(row.truth)}});
  }
  nlohmann::json misses = nlohmann::json::array();
  for (const ClassifyMiss& row : result.misses) {
    misses.push_back({{"answer", optional_json(row.answer)},
                      {"best", row.best},
                      {"capture", row.capture},
                      {"score", row.score},
                      {"truth", optional_json(row.truth)}});
  }
  nlohmann::json sweep = nlohmann::json::array();
  for (const ClassifySweepRow& row : result.sweep) {
    sweep.push_back({{"right", row.right},
                     {"threshold", row.threshold},
                     {"unanswered", row.unanswered},
                     {"wrong", row.wrong}});
  }
  return {{"classes", result.classes},       {"confusion", result.confusion},
          {"each", std::move(each)},         {"misses", std::move(misses)},
          {"right", result.right},           {"sweep", std::move(sweep)},
          {"unanswered", result.unanswered}, {"wrong", result.wrong}};
}

}  // namespace velmor::gym
