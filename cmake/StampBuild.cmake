# Run at every build of the program (cmake -P): writes the build stamp's source, OUT, with the
# short commit of SOURCE_DIR, whether tracked files differ from it, and the time in UTC. Without
# git, or outside a work tree, the commit is "unknown".
set(commit "unknown")
set(dirty "false")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short HEAD
    WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc
    OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND out)
    set(commit ${out})
    execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --untracked-files=no
      WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE changes ERROR_QUIET)
    if(rc EQUAL 0 AND changes)
      set(dirty "true")
    endif()
  endif()
endif()
string(TIMESTAMP built "%Y-%m-%dT%H:%M:%SZ" UTC)
set(text "// Generated at every build of the program; not kept in the sources.
#include \"base/build_stamp.hpp\"

namespace velmor {

BuildStamp build_stamp() { return {\"${commit}\", ${dirty}, \"${built}\"}; }

}  // namespace velmor
")
file(WRITE ${OUT}.new "${text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
