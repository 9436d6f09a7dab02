// A `watch` run that the editor started as one of its lines ends when the editor goes away: the
// editor holds the run's standard input, and a watcher thread waits for it to close.
#pragma once

#include <filesystem>

namespace velmor::cli {

// The line written to the folder's runtime.log when the editor that ran the line went away.
inline constexpr const char* kEditorClosedLine = "── the editor that ran it closed ──";

// When VELMOR_TETHERED is exactly "1", starts the watcher thread on the line folder and leaves it
// running: once standard input ends or fails it removes runtime.pid if that names this process,
// appends kEditorClosedLine to runtime.log and ends the process with exit code 0. Otherwise does
// nothing. A thread the system refuses ends the program ("failed to spawn thread").
void spawn_tethered_run(const std::filesystem::path& folder);

// The watcher's work once standard input has ended: runtime.pid removed when it holds `pid`, the
// closing line appended to runtime.log (failures ignored).
void note_editor_closed(const std::filesystem::path& folder, long pid);

}  // namespace velmor::cli
