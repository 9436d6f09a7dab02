# The editor's web client (web/): built with npm into ${CMAKE_BINARY_DIR}/web/dist whenever its
# sources change, and nowhere near the program's own build otherwise. With -DVELMOR_WEB=OFF, or
# where npm is missing, the program carries an empty asset table and no web notices.
#
# Sets for the folders below:
#   VELMOR_WEB_BUILT      ON when the client is built into the program
#   VELMOR_WEB_DIST       the build's output folder (index.html, hmi.html, docs/, assets/)
#   VELMOR_WEB_STAMP      the file the build touches when it is done (the output's dependency)
#   VELMOR_WEB_NOTICES    the notices of the npm packages the built client carries (an empty file
#                         when it is not built in)
set(velmor_web_source ${PROJECT_SOURCE_DIR}/web)
find_program(VELMOR_NPM npm)
find_program(VELMOR_NODE node)
# Vite needs Node.js 20.19 or newer (Debian 12's own nodejs is 18).
set(velmor_node_fits OFF)
if(VELMOR_NODE)
  execute_process(COMMAND ${VELMOR_NODE} --version OUTPUT_VARIABLE velmor_node_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX REPLACE "^v" "" velmor_node_version "${velmor_node_version}")
  if(velmor_node_version VERSION_GREATER_EQUAL 20.19)
    set(velmor_node_fits ON)
  endif()
endif()
set(velmor_web_default OFF)
if(VELMOR_NPM AND velmor_node_fits AND EXISTS ${velmor_web_source}/package.json)
  set(velmor_web_default ON)
endif()
option(VELMOR_WEB "Build the editor's web client into the program (needs npm)" ${velmor_web_default})

set(VELMOR_WEB_BUILT OFF)
set(VELMOR_WEB_DIST ${CMAKE_BINARY_DIR}/web/dist)
set(VELMOR_WEB_STAMP ${CMAKE_BINARY_DIR}/web/dist.stamp)
set(VELMOR_WEB_NOTICES ${CMAKE_BINARY_DIR}/web/notices.md)

if(VELMOR_WEB AND NOT (VELMOR_NPM AND velmor_node_fits))
  message(WARNING "VELMOR_WEB is on but npm, or Node.js 20.19 or newer, is missing: the program "
                  "is built without its web client (the server answers its API page at /).")
elseif(VELMOR_WEB)
  set(VELMOR_WEB_BUILT ON)
endif()

if(NOT VELMOR_WEB_BUILT)
  # An empty notices file, written only when it is not one already so nothing is rebuilt.
  if(NOT EXISTS ${VELMOR_WEB_NOTICES})
    file(WRITE ${VELMOR_WEB_NOTICES} "")
  endif()
  file(SIZE ${VELMOR_WEB_NOTICES} velmor_web_notices_size)
  if(NOT velmor_web_notices_size EQUAL 0)
    file(WRITE ${VELMOR_WEB_NOTICES} "")
  endif()
  set(VELMOR_WEB_STAMP "")
  set(VELMOR_WEB_DIST "")
  return()
endif()

# What the build reads: the sources, the pages, the configuration and the lock file. Changing
# none of them leaves the client as it is.
file(GLOB_RECURSE velmor_web_inputs CONFIGURE_DEPENDS
     ${velmor_web_source}/src/* ${velmor_web_source}/public/* ${velmor_web_source}/docs/*
     ${PROJECT_SOURCE_DIR}/docs/pages.json ${PROJECT_SOURCE_DIR}/docs/md/* ${PROJECT_SOURCE_DIR}/docs/tools/*.mjs)
list(APPEND velmor_web_inputs ${velmor_web_source}/index.html ${velmor_web_source}/hmi.html
     ${velmor_web_source}/minimal.html ${velmor_web_source}/package.json
     ${velmor_web_source}/package-lock.json ${velmor_web_source}/vite.config.ts
     ${velmor_web_source}/vite.config.docs.ts ${velmor_web_source}/vite.config.page-theme.ts
     ${velmor_web_source}/tsconfig.json ${velmor_web_source}/scripts/build.mjs
     ${velmor_web_source}/scripts/notices.mjs ${velmor_web_source}/scripts/compress.mjs)
# The benchmarks time the editor page against a page of React alone, built beside it.
set(velmor_web_bench 0)
if(VELMOR_BENCH)
  set(velmor_web_bench 1)
endif()
set(velmor_tool_wineprefix)
if(CMAKE_CROSSCOMPILING)
  set(velmor_tool_wineprefix WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix)
endif()
add_custom_command(OUTPUT ${VELMOR_WEB_STAMP} ${VELMOR_WEB_NOTICES}
  COMMAND ${VELMOR_NODE} ${velmor_web_source}/scripts/build.mjs --out ${VELMOR_WEB_DIST}
          --notices ${VELMOR_WEB_NOTICES} --bench ${velmor_web_bench}
  # The documentation goes into the same output: its node pages are made from what the program's
  # built-in node types declare (tools/docs_node_manifests.cpp), so they cannot fall behind them.
  # (A Windows build runs its copy of the tool under Wine, in the Wine prefix of its own tree.)
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${velmor_tool_wineprefix}
          ${CMAKE_CROSSCOMPILING_EMULATOR}
          $<TARGET_FILE:docs-node-manifests> ${CMAKE_BINARY_DIR}/web/node-manifests.json
  COMMAND ${VELMOR_NODE} ${PROJECT_SOURCE_DIR}/docs/tools/build.mjs
          --manifests ${CMAKE_BINARY_DIR}/web/node-manifests.json --out ${VELMOR_WEB_DIST}/docs
  # Compressed copies of every text file, pages and documentation alike, which the asset table
  # carries with the file for browsers that accept them.
  COMMAND ${VELMOR_NODE} ${velmor_web_source}/scripts/compress.mjs ${VELMOR_WEB_DIST}
  COMMAND ${CMAKE_COMMAND} -E touch ${VELMOR_WEB_STAMP}
  DEPENDS ${velmor_web_inputs} docs-node-manifests
  WORKING_DIRECTORY ${velmor_web_source}
  COMMENT "Building the web client"
  VERBATIM)
add_custom_target(velmor_web_client DEPENDS ${VELMOR_WEB_STAMP} ${VELMOR_WEB_NOTICES})
