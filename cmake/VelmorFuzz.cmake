# velmor_fuzz_target(NAME name SOURCE file [LIBS ...] [PEER]): one libFuzzer harness of a
# tests/<folder>/ folder, with its seed corpus in fuzz_corpus/<name>/ beside it.
#
# With VELMOR_FUZZ (clang only) the harness becomes the fuzzer fuzz_<name>, linked with
# -fsanitize=fuzzer,address,undefined (scripts/run-fuzzers builds and runs them). In a Linux test
# tree the same harness is also linked into fuzz_<name>_seeds, a small program that feeds each
# seed file to it once, and the CTest FuzzSeeds.<name> runs it: the harnesses keep compiling and
# their seeds keep passing without a fuzzer. PEER links the loopback peer that harnesses of
# socket readers feed their input through.
function(velmor_fuzz_target)
  cmake_parse_arguments(F "PEER" "NAME;SOURCE" "LIBS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_corpus/${F_NAME})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${F_NAME} has no seed corpus at ${corpus}")
  endif()
  set(sources ${F_SOURCE})
  if(F_PEER)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/tests/support/fuzz_peer.cpp)
  endif()
  if(VELMOR_FUZZ)
    add_executable(fuzz_${F_NAME} ${sources})
    set_target_properties(fuzz_${F_NAME} PROPERTIES UNITY_BUILD OFF)
    target_include_directories(fuzz_${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_options(fuzz_${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${F_NAME} PRIVATE ${F_LIBS})
  endif()
  if(VELMOR_TSAN OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  add_executable(fuzz_${F_NAME}_seeds ${sources}
                 ${PROJECT_SOURCE_DIR}/tests/support/fuzz_seed_runner.cpp)
  set_target_properties(fuzz_${F_NAME}_seeds PROPERTIES UNITY_BUILD OFF)
  target_include_directories(fuzz_${F_NAME}_seeds PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(fuzz_${F_NAME}_seeds PRIVATE ${VELMOR_WARNINGS})
  target_link_libraries(fuzz_${F_NAME}_seeds PRIVATE ${F_LIBS})
  add_test(NAME FuzzSeeds.${F_NAME} COMMAND fuzz_${F_NAME}_seeds ${corpus})
endfunction()
