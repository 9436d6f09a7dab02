// A frame handed to the operator screens: its record put together with only the pictures the
// screens' views show, and written to the inspection's screens feed. Publishing never changes the
// run: what goes wrong is a note on standard error.
#pragma once

#include <memory>

#include "cli/hmi/screens_feed.hpp"
#include "cli/run/pictures.hpp"
#include "cli/run/run_answer.hpp"
#include "cli/run/run_follow_loop.hpp"
#include "graph/frame_result.hpp"
#include "pipeline/pipeline.hpp"
#include "records/state_store.hpp"

namespace velmor::cli {

// The widths the views ask for: a picture at the width its views bind it at; a highlight at the
// width of its frame picture when a view masks that one, else as a picture of its own.
PictureWidth feed_picture_width(const ViewNeeds& needs);

// Publishes the frame when there is a feed and it is due (always when `force` is set). A record
// that cannot be put together is noted every time and nothing is written.
void publish_to_screens(ScreensFeed* feed, bool force, const Pipeline& pipeline,
                        const FrameResult& frame, const Answer& answer, const StateStore& store);

// The follow loop's publisher for a feed; none without one. Publishing never ends the loop: its
// troubles are notes of their own.
FramePublisher screens_frame_publisher(ScreensFeed* feed, std::shared_ptr<StateStore> store);

}  // namespace velmor::cli
