// camera_source while the run's cameras are on another computer: the node asks the provider for
// its picture with its own settings as texts, opens nothing here, and refuses an address.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graph/camera_provider.hpp"
#include "node_test_support.hpp"
#include "nodes/camera_source_node.hpp"
#include "nodes/shared_resource.hpp"

namespace velmor::nodes {
namespace {

// Answers every picture with `answer` and keeps what it was asked.
class TestProvider final : public CameraProvider {
 public:
  // One record for each grab call, so the length of the list is also the number of pictures
  // requested.
  struct Asked {
    std::string camera;
    CameraPictureSettings settings;
    std::uint64_t timeout_ms = 0;
  };

  // Takes a Result so that a test can pass either a frame or an Error and have every grab succeed
  // or fail accordingly.
  explicit TestProvider(Result<Frame> answer) : answer_(std::move(answer)) {}
  const std::string& name() const override { return name_; }
  Result<Frame> grab(const std::string& camera, const CameraPictureSettings& settings,
                     std::uint64_t timeout_ms) override {
    asked.push_back({camera, settings, timeout_ms});
    // Returned as a copy, so the provider can be asked again and gives the same answer.
    return answer_;
  }

  std::vector<Asked> asked;

 private:
  // The refusal text in the last test quotes this name, so the two have to change together.
  std::string name_ = "line3";
  Result<Frame> answer_;
};

class ProviderCameraSource : public ::testing::Test {
 protected:
  // The provider and node id are put in the context before bind, which is where the node receives
  // it. The ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // as well.
  void provide(Result<Frame> answer) {
    // The fixture keeps its own share, through which the tests read what was asked after the run.
    provider_ = std::make_shared<TestProvider>(std::move(answer));
    context_.camera_provider = provider_;
    context_.node_id = "cam";
    ASSERT_TRUE(node_.bind(context_).ok());
  }
  // The addresses cameras are held under in the context.
  std::vector<std::string> held_addresses() {
    std::vector<std::string> out;
    // Looks in the context's shared store under the key and type for held cameras, so an opened
    // camera would show up as an address here.
    auto held = shared_resource<HeldCameras>(context_, "camera_source.held");
    if (held.ok())
      for (const auto& entry : (*held)->by_address) out.push_back(entry.first);
    return out;
  }

  NodeContext context_ = NodeContext::create();
  std::shared_ptr<TestProvider> provider_;
  // Declared last and so destroyed first, while the context it was bound to still exists.
  CameraSourceNode node_;
};

TEST_F(ProviderCameraSource, HandsOnTheProvidersPictureTakenWithTheNodesSettings) {
  Result<Frame> frame = Frame::create(2, 1, FrameFormat::Mono8, {7, 9});
  ASSERT_TRUE(frame.ok());
  ASSERT_NO_FATAL_FAILURE(provide(*frame));
  // Not registered on this computer: the name is the line PC's, and nothing is opened here.
  ASSERT_EQ(configure_refusal(node_,
                              "camera = 'overhead'\nexposure_us = 800\ngain = 2.5\nmm_per_px = "
                              "0.25\ntimeout_ms = 1500\nwarmup_frames = 9\n"
                              "features = { Width = 320, ReverseX = true, PixelFormat = 'Mono8', "
                              "Gamma = 0.5 }"),
            "");
  EXPECT_EQ(held_addresses(), std::vector<std::string>{});

  // A camera source has the image output only; the picture name belongs to file sources.
  const Result<NodeAnswer> answer = node_.run({});
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  ASSERT_EQ(answer->size(), 1u);
  EXPECT_EQ((*answer)[0].name, "image");
  const Image& image = value_get<Image>((*answer)[0].value);
  EXPECT_EQ(image.frame.width(), 2u);
  // The second pixel was made as 9, so this is the provider's frame and not just one of the same
  // size.
  EXPECT_EQ(image.frame.data()[1], 9);
  // The scale is applied on this side: it is set on the image and does not appear among the
  // settings sent.
  EXPECT_EQ(image.mm_per_px, 0.25);
  EXPECT_EQ(image.transform, Transform());
  EXPECT_FALSE(image.robot.has_value());

  // Exactly one request, although warmup_frames is 9: the warm-up count causes no extra grabs and
  // is not passed on either.
  ASSERT_EQ(provider_->asked.size(), 1u);
  const TestProvider::Asked& asked = provider_->asked[0];
  EXPECT_EQ(asked.camera, "overhead");
  EXPECT_EQ(asked.timeout_ms, 1500u);
  // exposure_us = 800 becomes ExposureTime "800" and gain becomes Gain, joined with the entries of
  // features. Numbers and booleans turn into text, and the list is in name order, not in the order
  // they were configured.
  const CameraPictureSettings settings{{"ExposureTime", "800"}, {"Gain", "2.5"},
                                       {"Gamma", "0.5"},        {"PixelFormat", "Mono8"},
                                       {"ReverseX", "true"},    {"Width", "320"}};
  EXPECT_EQ(asked.settings, settings);
  EXPECT_EQ(held_addresses(), std::vector<std::string>{});
}

TEST_F(ProviderCameraSource, NoSettingsAskForNone) {
  // An empty frame will do, since only the request is examined.
  ASSERT_NO_FATAL_FAILURE(provide(Frame()));
  ASSERT_EQ(configure_refusal(node_, "camera = 'overhead'"), "");
  ASSERT_TRUE(node_.run({}).ok());
  ASSERT_EQ(provider_->asked.size(), 1u);
  EXPECT_TRUE(provider_->asked[0].settings.empty());
  // The time allowed when the node sets none.
  EXPECT_EQ(provider_->asked[0].timeout_ms, 5000u);
}

TEST_F(ProviderCameraSource, TheProvidersFailureIsTheRunsFailure) {
  ASSERT_NO_FATAL_FAILURE(provide(Error("on `line3`: no camera is registered as `overhead`")));
  ASSERT_EQ(configure_refusal(node_, "camera = 'overhead'"), "");
  const Result<NodeAnswer> answer = node_.run({});
  ASSERT_FALSE(answer.ok());
  // The text arrives unchanged, with no context of the node's own put around it.
  EXPECT_EQ(answer.error().text(), "on `line3`: no camera is registered as `overhead`");
}

TEST_F(ProviderCameraSource, ANodeThatOpensACameraByAddressIsRefused) {
  ASSERT_NO_FATAL_FAILURE(provide(Frame()));
  for (const char* device : {"auto", "192.168.1.50"}) {
    SCOPED_TRACE(device);
    // For "auto" the device key is left out, so this also covers a node that names neither a
    // camera nor an address: the refusal reports the default as `device = "auto"`.
    const std::string settings = std::string(device) == "auto"
                                     ? std::string("exposure_us = 800")
                                     : "device = '" + std::string(device) + "'";
    EXPECT_EQ(configure_refusal(node_, settings),
              "this node opens a camera by address (`device = \"" + std::string(device) +
                  "\"`), and its cameras are being taken from `line3`, which knows them by name. "
                  "Set `camera` to the name that machine registers it under (`velmor camera ls "
                  "--on line3` lists them), or choose this computer's cameras.");
  }
  // Each refusal came at configure, before any camera was opened.
  EXPECT_EQ(held_addresses(), std::vector<std::string>{});
  // A file source is not a camera: the provider changes nothing for it.
  EXPECT_EQ(configure_refusal(node_, "source = 'file'\ndirectory = '.'"), "");
}

}  // namespace
}  // namespace velmor::nodes
