// The environment a node is given when it is bound: what this computer gives a run, shared by
// handle, and what the loader sets for each node. Also the process-wide picture reader.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "base/result.hpp"
#include "graph/camera_provider.hpp"
#include "graph/flow_graph_variable.hpp"
#include "records/positions.hpp"
#include "records/state_store.hpp"
#include "value/picture.hpp"

namespace velmor {

// Defined by the command line: its camera lookup maps. The context only carries a handle to
// them.
struct CameraMaps;

// Defined by the comms library: this machine's links, read once from its links file.
namespace comms {
struct MachineLinks;
}  // namespace comms

// Values the nodes bound with one context share under a text key, each of one kind (the typed
// lookup is `nodes::shared_resource`). Used from the thread that loads and runs the pipeline.
struct SharedResources {
  struct Entry {
    std::type_index kind;
    std::shared_ptr<void> value;
  };
  std::map<std::string, Entry, std::less<>> entries;
};

// One cell holding the id of the variant the loaded pipeline runs under.
using VariantCell = std::shared_ptr<std::optional<std::string>>;

// Takes a trouble to show: a key saying which file or thing, and the sentence.
using NoticeSink = std::function<void(const std::string& key, const std::string& sentence)>;

struct NodeContext {
  // Per node, set by the loader.
  std::vector<Variable> variables;  // the pipeline's variables as loaded
  std::vector<std::string> variants;
  // One cell shared by the loader and every node bound from it.
  VariantCell active_variant = std::make_shared<std::optional<std::string>>();
  std::string node_id;
  // Shared handles: every copy of the context refers to the same objects. Used from the thread
  // that runs frames only. `links` is none when the context was given no links.
  std::shared_ptr<const comms::MachineLinks> links;
  std::shared_ptr<StateStore> state;
  std::shared_ptr<FolderPositions> positions;
  std::shared_ptr<const CameraMaps> cameras;
  std::shared_ptr<CameraProvider> camera_provider;
  std::shared_ptr<SharedResources> shared_resources = std::make_shared<SharedResources>();
  bool online = false;
  // Told of troubles a run must not let pass unseen even though the answers carry them (a log
  // file that could not be written, a counter that has reached its end): a key saying which
  // file or thing, and the sentence. The command line shows the first of each key once a run;
  // empty when nobody is told.
  NoticeSink notify;

  // The empty context: nothing of this computer, a new variant cell, a new state store (no frame
  // clock, frame count 0, nothing stored, accumulating), empty folder positions, online off.
  static NodeContext create();
};

// Reads a picture file into a picture.
using PictureReader = std::function<Result<Frame>(const std::string& path)>;

// Installs the process-wide picture reader when none is installed yet; a later call changes
// nothing.
void set_picture_decoder(PictureReader reader);

// Reads a picture through the installed reader; while none is installed every picture is
// unreadable.
Result<Frame> read_picture_file(const std::string& path);

}  // namespace velmor
