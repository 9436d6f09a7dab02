# The Windows program's version information (Explorer's Properties, Details): product name, file
# and product version and description, in a resource written from the release version the
# program itself names (base/build_info.hpp), so the two never differ.
function(velmor_version_resource target)
  file(STRINGS ${PROJECT_SOURCE_DIR}/src/base/include/base/build_info.hpp velmor_release_line
       REGEX "kReleaseVersion = \"[^\"]+\"")
  if(NOT velmor_release_line MATCHES "kReleaseVersion = \"(([0-9]+)\\.([0-9]+)\\.([0-9]+)[^\"]*)\"")
    message(FATAL_ERROR "base/build_info.hpp names no release version of the form 1.2.3")
  endif()
  set(VELMOR_RC_VERSION_TEXT ${CMAKE_MATCH_1})
  set(VELMOR_RC_VERSION_NUMBERS "${CMAKE_MATCH_2},${CMAKE_MATCH_3},${CMAKE_MATCH_4},0")
  # A version with more after its three numbers (0.1.0-beta.2) is a pre-release.
  if(VELMOR_RC_VERSION_TEXT MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    set(VELMOR_RC_FLAGS 0x0L)
  else()
    set(VELMOR_RC_FLAGS 0x2L)
  endif()
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/velmor_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/velmor_version.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
endfunction()
