#include "cli/run/screens_publish.hpp"

#include <string>
#include <utility>

#include "cli/run/publish.hpp"
#include "cli/run/run_frames_answer.hpp"
#include "cli/shell/text_helpers.hpp"

namespace velmor::cli {

namespace {

Result<nlohmann::json> frame_record(const ScreensFeed& feed, const Pipeline& pipeline,
                                    const FrameResult& frame, const Answer& answer,
                                    const StateStore& store) {
  VELMOR_TRY_ASSIGN(nlohmann::json base,
                    run_answer_object(pipeline, frame, {}, answer, feed_picture_width(feed.needs),
                                      !feed.needs.has_views));
  return screens_frame_object(
      std::move(base), last_run_record(feed.inspection.pipeline, frame, pipeline.active_variant),
      frame.elapsed_ms, pipeline.active_variant, store);
}

}  // namespace

PictureWidth feed_picture_width(const ViewNeeds& needs) {
  return [&needs](std::string_view name,
                  std::optional<std::string_view> frame) -> std::optional<std::uint32_t> {
    if (frame && needs.masked.contains(std::string(*frame))) {
      const auto width = needs.image_widths.find(std::string(*frame));
      if (width != needs.image_widths.end()) return width->second;
    }
    const auto width = needs.image_widths.find(std::string(name));
    if (width == needs.image_widths.end()) return std::nullopt;
    return width->second;
  };
}

void publish_to_screens(ScreensFeed* feed, bool force, const Pipeline& pipeline,
                        const FrameResult& frame, const Answer& answer, const StateStore& store) {
  if (feed == nullptr || !screens_publish_due(*feed, force)) return;
  Result<nlohmann::json> record = frame_record(*feed, pipeline, frame, answer, store);
  if (!record.ok()) {
    print_stderr("note: this frame could not be put together for the screens: " +
                 record.error().text() + "\n");
    return;
  }
  publish_frame_to_screens(*feed, std::move(record).value());
}

FramePublisher screens_frame_publisher(ScreensFeed* feed, std::shared_ptr<StateStore> store) {
  if (feed == nullptr) return {};
  return [feed, store = std::move(store)](const Pipeline& ran, const FrameResult& frame,
                                          const Answer& answer, bool force) -> Status {
    publish_to_screens(feed, force, ran, frame, answer, *store);
    return ok();
  };
}

}  // namespace velmor::cli
