# Fails unless the x86-64-v3 kernels' object defines exactly one external symbol, its entry
# point: a weak body there (an inline function or template the linker may merge) could be
# chosen for code that runs on a baseline processor. Called with OBJECTS (the library's objects)
# and NM.
foreach(object ${OBJECTS})
  if(object MATCHES "kernels_v3\\.cpp\\.o(bj)?$")
    set(v3 ${object})
  endif()
endforeach()
if(NOT v3)
  message(FATAL_ERROR "no kernels_v3 object among ${OBJECTS}")
endif()
execute_process(COMMAND ${NM} --defined-only --extern-only ${v3} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${v3}")
endif()
string(STRIP "${symbols}" symbols)
string(REPLACE "\n" ";" lines "${symbols}")
# A sanitizer build's compiler may add symbols of the sanitizer's own (clang's AddressSanitizer
# defines ___asan_globals_registered in every object): they are not ours and are left out.
list(FILTER lines EXCLUDE REGEX " _*(asan|ubsan|tsan|sanitizer)_")
list(JOIN lines "\n" symbols)
list(LENGTH lines count)
if(NOT count EQUAL 1 OR NOT symbols MATCHES "v310kernel_set")
  message(FATAL_ERROR "the v3 kernels define more than their entry point:\n${symbols}")
endif()
