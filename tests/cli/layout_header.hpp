// The fixed first lines of every layout file, as the tests compare whole files with them.
#pragma once

namespace velmor::test {

inline constexpr const char* kLayoutHeader =
    "# Where the boxes sit on the flowchart, and where its arrows bend, written by the editor\n"
    "# when one is moved. Not part of the inspection: it is not signed and changes nothing that\n"
    "# runs. Delete it to have the chart laid out again.\n"
    "\n"
    "[position]\n";

}  // namespace velmor::test
