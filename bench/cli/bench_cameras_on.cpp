// A picture taken through a line PC's agent: the agent's answer to the verb for a 5 MP camera
// picture read into a frame (the answer's JSON, the verb's JSON, Base64, PNG) beside OpenCV's
// decoding of the same PNG bytes alone. Grey and colour, each as the agent's own encoder writes it.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "cli/run/cameras_on.hpp"
#include "imaging/picture_codec.hpp"

namespace {

using namespace velmor;

// A 5 MP camera picture: a lit disc on a dim ground, with the sensor's noise over both.
cv::Mat camera_picture(int type) {
  cv::Mat picture(1944, 2592, type, cv::Scalar::all(40));
  cv::circle(picture, {1296, 972}, 648, cv::Scalar(200, 180, 160), -1);
  cv::Mat noise(picture.size(), type);
  cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(3));
  return picture + noise;
}

struct Answer {
  std::vector<std::uint8_t> png;
  std::string body;  // the agent's answer to POST /verb
};

Answer answer_of(bool colour) {
  const cv::Mat picture = camera_picture(colour ? CV_8UC3 : CV_8UC1);
  const std::span<const std::uint8_t> pixels(picture.data, picture.total() * picture.elemSize());
  Answer answer;
  answer.png = imaging::encode_png(pixels, 2592, 1944, colour ? 3 : 1).value();
  const nlohmann::json out = {{"full", "data:image/png;base64," + base64_encode(answer.png)},
                              {"height", 1944},
                              {"width", 2592}};
  const nlohmann::json body = {{"exit", 0}, {"stderr", ""}, {"stdout", out.dump()}};
  answer.body = body.dump();
  return answer;
}

const Answer& answer_for(const benchmark::State& state) {
  static const Answer grey = answer_of(false);
  static const Answer colour = answer_of(true);
  return state.range(0) == 0 ? grey : colour;
}

void label(benchmark::State& state, const Answer& answer) {
  state.SetLabel(std::string(state.range(0) == 0 ? "grey" : "colour") + ", PNG of " +
                 std::to_string(answer.png.size() >> 10) + " KiB");
}

void BM_AgentPictureToFrame(benchmark::State& state) {
  const Answer& answer = answer_for(state);
  const TargetRecord line{"line3", "127.0.0.1:7374", "token", "sha256:"};
  for (auto _ : state) {
    Result<VerbAnswer> verb = parse_verb_answer(line, 200, answer.body);
    Result<Frame> frame = cli::agent_picture_frame("line3", verb.value().out);
    if (!frame.ok()) state.SkipWithError(frame.error().text().c_str());
    benchmark::DoNotOptimize(frame);
  }
  label(state, answer);
}
BENCHMARK(BM_AgentPictureToFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvDecodesThePng(benchmark::State& state) {
  const Answer& answer = answer_for(state);
  for (auto _ : state) {
    cv::Mat picture = cv::imdecode(answer.png, cv::IMREAD_UNCHANGED);
    benchmark::DoNotOptimize(picture.data);
  }
  label(state, answer);
}
BENCHMARK(BM_OpenCvDecodesThePng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
