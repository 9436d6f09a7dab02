// The pictures a run's file sources read in its first frame, known from `pipeline.toml` alone,
// so that their decoding can begin while the rest of the run is loaded.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmor::cli {

// A source node and the file its first frame reads.
struct FirstPicture {
  std::string node_id;
  std::filesystem::path file;
};

// The named pictures of the enabled camera_source nodes reading from disk, each as the node will
// name it once loaded (its folder resolved against the pipeline's). None when the file cannot be
// read as a pipeline, or declares variants, which may change what a source reads: a guess is only
// a head start, and the sources read whatever they are set to read in any case.
std::vector<FirstPicture> first_pictures(const std::filesystem::path& pipeline_file);

}  // namespace velmor::cli
