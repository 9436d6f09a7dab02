/*
 * Builds the empty node context and keeps the process's one picture reader in a mutex-guarded slot
 * that installing and reading both go through.
 */
#include "graph/node_context.hpp"

#include <mutex>

namespace velmor {
namespace {

struct PictureReaderSlot {
  std::mutex mutex;
  PictureReader reader;
};

PictureReaderSlot& picture_reader_slot() {
  static PictureReaderSlot slot;
  return slot;
}

}  // namespace

NodeContext NodeContext::create() {
  NodeContext context;
  context.state = std::make_shared<StateStore>(state_store_empty(true));
  context.positions = std::make_shared<FolderPositions>();
  return context;
}

void set_picture_decoder(PictureReader reader) {
  PictureReaderSlot& slot = picture_reader_slot();
  std::lock_guard lock(slot.mutex);
  // An empty reader leaves the slot open for a later install.
  if (!slot.reader) slot.reader = std::move(reader);
}

Result<Frame> read_picture_file(const std::string& path) {
  PictureReader reader;
  {
    PictureReaderSlot& slot = picture_reader_slot();
    std::lock_guard lock(slot.mutex);
    // Copied under the lock and called after its release, so a slow read does not hold up other
    // threads.
    reader = slot.reader;
  }
  if (!reader) {
    return Error("'" + path + "' cannot be read: no picture reader is installed in this program");
  }
  return reader(path);
}

}  // namespace velmor
