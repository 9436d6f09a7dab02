#include "cli/run/screens_publish.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/run/publish.hpp"
#include "cli/run/run_frames_answer.hpp"
#include "cli/shell/text_helpers.hpp"
#include "imaging/preview_encoding.hpp"

namespace velmor::cli {

namespace {

Result<nlohmann::json> frame_record(const ScreensFeed& feed, const Pipeline& pipeline,
                                    const FrameResult& frame, const Answer& answer,
                                    const StateStore& store, const PreviewEncoder& encode = {}) {
  VELMOR_TRY_ASSIGN(nlohmann::json base,
                    run_answer_object(pipeline, frame, {}, answer, feed_picture_width(feed.needs),
                                      !feed.needs.has_views, encode));
  return screens_frame_object(
      std::move(base), last_run_record(feed.inspection.pipeline, frame, pipeline.active_variant),
      frame.elapsed_ms, pipeline.active_variant, store);
}

void note_unmade_record(const Error& error) {
  print_stderr("note: this frame could not be put together for the screens: " + error.text() +
               "\n");
}

// The pictures of a frame record whose PNGs are made later: each record is put together at once,
// checked as it would be when encoded then, with a stand-in for its data URL that no encoded one
// can equal; `fill` encodes the pictures whose stand-ins are in the record's frames, in their
// place (one the record no longer holds is not encoded at all).
class LaterPreviews {
 public:
  PreviewEncoder encoder() {
    return [this](const Image& picture, std::uint32_t width) -> Result<nlohmann::json> {
      VELMOR_CHECK(imaging::check_previewable(picture));
      std::string stand_in = std::string(kStandIn) + std::to_string(pictures_.size());
      pictures_.push_back({picture, width});
      return imaging::preview_record(picture, width, std::move(stand_in));
    };
  }

  Status fill(nlohmann::json& record) const {
    const auto frames = record.find("frames");
    if (pictures_.empty() || frames == record.end() || !frames->is_object()) return ok();
    for (auto& [name, entry] : frames->items()) {
      if (!entry.is_object()) continue;
      const auto png = entry.find("png");
      if (png == entry.end() || !png->is_string()) continue;
      const std::string& text = png->get_ref<const std::string&>();
      if (!text.starts_with(kStandIn)) continue;
      const std::size_t index = std::stoul(text.substr(kStandIn.size()));
      if (index >= pictures_.size()) return Error("the record names a picture it was not given");
      const Later& later = pictures_[index];
      VELMOR_TRY_ASSIGN(*png, imaging::preview_data_url(later.picture, later.width));
    }
    return ok();
  }

 private:
  static constexpr std::string_view kStandIn = "later:";
  struct Later {
    Image picture;  // shares the frame's pixels, which stay as they are while it is held
    std::uint32_t width = 0;
  };
  std::vector<Later> pictures_;
};

// A follow loop's publications. The run's thread decides whether a frame is due and puts its
// record together, as a single run does; encoding its pictures and writing the feed, most of a
// publication's time, are done on a thread of this publisher's own while the run goes on with the
// next frame. One publication is under way at a time, so records reach the feed whole and in
// order: a frame that comes while one is under way is not due (unless forced, when it waits for
// it), and nothing of the feed is read or written by the run's thread meanwhile. Ending waits for
// the publication under way, so the last forced frame is in the feed before the run ends.
class LaterPublisher {
 public:
  explicit LaterPublisher(ScreensFeed& feed) : feed_(feed) {}
  LaterPublisher(const LaterPublisher&) = delete;
  LaterPublisher& operator=(const LaterPublisher&) = delete;
  ~LaterPublisher() {
    {
      std::unique_lock<std::mutex> held(lock_);
      ending_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void publish(bool force, const Pipeline& pipeline, const FrameResult& frame, const Answer& answer,
               const StateStore& store) {
    {
      std::unique_lock<std::mutex> held(lock_);
      if (job_ && !force) return;
      done_.wait(held, [&] { return !job_; });
    }
    if (!screens_publish_due(feed_, force)) return;
    Job job;
    Result<nlohmann::json> record =
        frame_record(feed_, pipeline, frame, answer, store, job.previews.encoder());
    if (!record.ok()) {
      note_unmade_record(record.error());
      return;
    }
    job.record = std::move(record).value();
    if (!start_thread()) {
      finish(job);
      return;
    }
    {
      std::unique_lock<std::mutex> held(lock_);
      job_ = std::move(job);
    }
    wake_.notify_all();
  }

 private:
  struct Job {
    nlohmann::json record;
    LaterPreviews previews;
  };

  // Without a thread to be had, publications are finished on the run's thread.
  bool start_thread() {
    if (thread_.joinable()) return true;
    try {
      thread_ = std::thread([this] { serve(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  void finish(Job& job) {
    if (const Status filled = job.previews.fill(job.record); !filled.ok()) {
      note_unmade_record(filled.error());
      return;
    }
    publish_frame_to_screens(feed_, std::move(job.record));
  }

  void serve() {
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
      wake_.wait(held, [&] { return job_ || ending_; });
      if (!job_) return;
      held.unlock();
      // Memory running out while encoding ends this publication alone: publishing never ends a run.
      try {
        finish(*job_);
      } catch (const std::exception& e) {
        note_unmade_record(Error(e.what()));
      }
      held.lock();
      job_.reset();
      done_.notify_all();
    }
  }

  ScreensFeed& feed_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::optional<Job> job_;  // the publication under way
  bool ending_ = false;
  std::thread thread_;
};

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
    note_unmade_record(record.error());
    return;
  }
  publish_frame_to_screens(*feed, std::move(record).value());
}

FramePublisher screens_frame_publisher(ScreensFeed* feed, std::shared_ptr<StateStore> store) {
  if (feed == nullptr) return {};
  auto publisher = std::make_shared<LaterPublisher>(*feed);
  return [publisher, store = std::move(store)](const Pipeline& ran, const FrameResult& frame,
                                               const Answer& answer, bool force) -> Status {
    publisher->publish(force, ran, frame, answer, *store);
    return ok();
  };
}

}  // namespace velmor::cli
