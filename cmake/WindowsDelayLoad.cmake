# The Windows programs load the system libraries named here on the first call into them rather
# than at their start. The desktop window, the notification-area icon and the shell need user32,
# gdi32, shell32, ole32 and dwmapi, and loading them (user32 sets up Wine's windowing) is most of
# a start under Wine; every verb the editor's server runs starts the program again.
#
# For each library a delay-import library is made at configure time from MinGW's import library:
# its exports written as a module definition, then dlltool --output-delaylib. The delay-import
# libraries go on every link line after the project's own libraries and before the platform's
# default import libraries (the front of CMAKE_<LANG>_STANDARD_LIBRARIES, where CMake lists
# -luser32 -lshell32 and others), so they take every call into those libraries; no target links
# the plain import libraries of these. A library
# that cannot be loaded when a call wants it ends the program with the loader's exception: these
# are parts of every Windows installation.

set(VELMOR_DELAY_LOADED_LIBRARIES user32 gdi32 shell32 ole32 dwmapi)

find_program(VELMOR_MINGW_NM NAMES ${VELMOR_MINGW_TRIPLET}-nm REQUIRED)
find_program(VELMOR_MINGW_DLLTOOL NAMES ${VELMOR_MINGW_TRIPLET}-dlltool REQUIRED)
set(velmor_delay_folder ${PROJECT_BINARY_DIR}/delay-load)
file(MAKE_DIRECTORY ${velmor_delay_folder})

foreach(library ${VELMOR_DELAY_LOADED_LIBRARIES})
  find_library(VELMOR_IMPORT_${library} NAMES ${library} REQUIRED)
  set(delayed ${velmor_delay_folder}/lib${library}_delayed.a)
  set(definition ${velmor_delay_folder}/${library}.def)
  if(NOT EXISTS ${delayed} OR ${VELMOR_IMPORT_${library}} IS_NEWER_THAN ${delayed})
    execute_process(COMMAND ${VELMOR_MINGW_NM} -g ${VELMOR_IMPORT_${library}}
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
      message(FATAL_ERROR "cannot read the import library ${VELMOR_IMPORT_${library}}")
    endif()
    # Each function the import library holds has an import address symbol "__imp_<name>".
    string(REGEX MATCHALL "[0-9a-f]+ I __imp_[A-Za-z0-9_@?$]+" entries "${symbols}")
    set(names "")
    foreach(entry ${entries})
      string(REGEX REPLACE ".* I __imp_" "" name "${entry}")
      list(APPEND names ${name})
    endforeach()
    list(REMOVE_DUPLICATES names)
    list(SORT names)
    list(JOIN names "\n" exports)
    file(WRITE ${definition} "LIBRARY ${library}.dll\nEXPORTS\n${exports}\n")
    execute_process(COMMAND ${VELMOR_MINGW_DLLTOOL} --input-def ${definition} --dllname
                            ${library}.dll --output-delaylib ${delayed}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot make the delay-import library of ${library}")
    endif()
  endif()
  list(APPEND velmor_delayed_libraries "\"${delayed}\"")
endforeach()
list(JOIN velmor_delayed_libraries " " velmor_delayed_libraries)
set(CMAKE_C_STANDARD_LIBRARIES "${velmor_delayed_libraries} ${CMAKE_C_STANDARD_LIBRARIES}")
set(CMAKE_CXX_STANDARD_LIBRARIES "${velmor_delayed_libraries} ${CMAKE_CXX_STANDARD_LIBRARIES}")
