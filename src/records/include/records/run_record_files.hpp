// The file steps shared by the run record, the state store, the folder positions and the target
// slots. Each step fails with the operating system's message alone, so that the caller adds the
// context its own file calls for.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

// The path with its last extension replaced by `toml.tmp` (state.toml -> state.toml.tmp,
// line.cfg -> line.toml.tmp, state -> state.toml.tmp).
std::filesystem::path temporary_toml_path(const std::filesystem::path& path);

// The path with its last extension replaced by this process's id and `.part`
// (pipeline.last-run.toml -> pipeline.last-run.812.part).
std::filesystem::path temporary_part_path(const std::filesystem::path& path);

// A scratch file of a pipeline file: `.velmor/{stem}{suffix}` in the pipeline file's folder. The
// stem is the file name without its last extension (a name whose only dot leads keeps it);
// `pipeline` when the path names no file (a root, `..`, an empty path). A path without a folder
// part lies in the current folder. Names that are not UTF-8 get U+FFFD for their bad bytes.
std::filesystem::path scratch_file_path(const std::filesystem::path& pipeline,
                                        std::string_view suffix);

// Creates the folder and its missing ancestors; an existing folder is success.
Status create_folders(const std::filesystem::path& folder);

// Whether a write waits until its bytes are on the disk. Records that are rewritten every frame
// (the last run's record) skip the wait: a crash may lose the record, and the swap into place
// still shows readers the old file or the new one whole.
enum class Flush { ToDisk, No };

// Writes the whole text to the file, creating it or emptying it first, and flushes it to disk
// unless told not to.
Status write_whole_file(const std::filesystem::path& path, std::string_view contents,
                        Flush flush = Flush::ToDisk);

// Renames `from` over `to`, replacing what is there.
Status rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file; a missing file is success.
Status remove_if_present(const std::filesystem::path& path);

// Removes the part files beside `path` that processes no longer running left behind (a kill
// between writing and renaming); parts of live processes stay.
void remove_stale_parts(const std::filesystem::path& path);

// Writes the text to the temporary part name beside `path` and renames it over `path`, so that
// readers see the old content or the new (a part written without a flush is swapped with the old
// file, which is then removed). A failed rename removes the part, and parts that dead
// processes left beside `path` are removed first. The error's context
// names the file that could not be written.
Status write_through_part(const std::filesystem::path& path, std::string_view text,
                          Flush flush = Flush::ToDisk);

// Writes the text to the shared temporary name `temporary` and renames it over `path`, so that
// readers see the old content or the new. Writers of one file all use that one name, so each
// holds an exclusive lock on the temporary file from emptying it to renaming it: two processes
// saving the same file at once write one after the other instead of into each other's bytes.
// A failure to write has the context "writing {temporary}", a failed rename "replacing {path}".
Status replace_through_temporary(const std::filesystem::path& temporary,
                                 const std::filesystem::path& path, std::string_view text);

// Whether anything stands at the path (its metadata can be read).
bool path_exists(const std::filesystem::path& path);

}  // namespace velmor
