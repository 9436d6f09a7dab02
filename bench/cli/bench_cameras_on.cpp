// A picture taken through a line PC's agent: the verb's answer of a 5 MP camera picture read into
// a frame (JSON, Base64, PNG) beside OpenCV's decoding of the same PNG bytes alone. Grey and
// colour, each as the agent's own encoder writes it.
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
  std::string out;  // the verb's standard output
};

Answer answer_of(bool colour) {
  const cv::Mat picture = camera_picture(colour ? CV_8UC3 : CV_8UC1);
  const std::span<const std::uint8_t> pixels(picture.data, picture.total() * picture.elemSize());
  Answer answer;
  answer.png = imaging::encode_png(pixels, 2592, 1944, colour ? 3 : 1).value();
  answer.out = nlohmann::json{
      {"full", "data:image/png;base64," + base64_encode(answer.png)},
      {"height", 1944},
      {"width",
       2592}}.dump();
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
  for (auto _ : state) {
    Result<Frame> frame = cli::agent_picture_frame("line3", answer.out);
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
