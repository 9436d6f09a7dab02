# The Windows programs load the system libraries named here on the first call into them rather
# than at their start. The desktop window, the notification-area icon and the shell need user32,
# gdi32, shell32, ole32 and dwmapi, and the certificate store crypt32 (which under Wine loads
# user32 itself); loading them (user32 sets up Wine's windowing) is much of a start under Wine,
# and every verb the editor's server runs starts the program again.
#
# For each library a delay-import library is made at configure time from MinGW's import library
# (its exports written as a module definition, then dlltool --output-delaylib) under the import
# library's own name, in a folder searched before the compiler's: every -l<library> of a link,
# the compiler's own default ones too, takes it. A library that cannot be loaded when a call wants
# it ends the program with the loader's exception: these are parts of every Windows installation.
#
# iphlpapi (the network's adapters and neighbours) and bcrypt (random numbers, OpenSSL's too) are
# loaded so for another reason: the loader looks for a library imported at the start in the
# program's own folder first, where the agent's service, running as SYSTEM, would take a planted
# copy. Loaded on the first call, they are looked for where the program's start has set every
# load to look, the system's own folder alone (os/library_search.hpp).

set(VELMOR_DELAY_LOADED_LIBRARIES user32 gdi32 shell32 ole32 dwmapi crypt32 iphlpapi bcrypt)


find_program(VELMOR_MINGW_NM NAMES ${VELMOR_MINGW_TRIPLET}-nm REQUIRED)
find_program(VELMOR_MINGW_DLLTOOL NAMES ${VELMOR_MINGW_TRIPLET}-dlltool REQUIRED)
# lld builds the delay-import tables itself (--delayload), keeping the addresses its loader helper
# fills in writable; a delay-import library of GNU dlltool would put them in data that lld makes
# read-only, where the helper's first write faults. lld takes the short import libraries that
# llvm-dlltool writes.
if(VELMOR_MINGW_LLD)
  find_program(VELMOR_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  set(velmor_delay_folder ${PROJECT_BINARY_DIR}/delay-load-lld)
else()
  set(velmor_delay_folder ${PROJECT_BINARY_DIR}/delay-load)
endif()
file(MAKE_DIRECTORY ${velmor_delay_folder})

foreach(library ${VELMOR_DELAY_LOADED_LIBRARIES})
  find_library(VELMOR_IMPORT_${library} NAMES ${library} REQUIRED)
  set(delayed ${velmor_delay_folder}/lib${library}.a)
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
    if(VELMOR_MINGW_LLD)
      execute_process(COMMAND ${VELMOR_LLVM_DLLTOOL} -m i386:x86-64 -d ${definition} -D
                              ${library}.dll -l ${delayed}
                      RESULT_VARIABLE failed)
    else()
      execute_process(COMMAND ${VELMOR_MINGW_DLLTOOL} --input-def ${definition} --dllname
                              ${library}.dll --output-delaylib ${delayed}
                      RESULT_VARIABLE failed)
    endif()
    if(failed)
      message(FATAL_ERROR "cannot make the delay-import library of ${library}")
    endif()
  endif()
  # pkg_check_modules turns each -l<library> of a package's .pc file into the file it finds and
  # keeps that in pkgcfg_lib_<PREFIX>_<library>: libssh's (found so in src/deploy, and naming
  # what OpenSSL needs) is given the delay-import library.
  set(pkgcfg_lib_LIBSSH_${library} ${delayed} CACHE FILEPATH "" FORCE)
  if(VELMOR_MINGW_LLD)
    add_link_options(-Wl,--delayload=${library}.dll)
  endif()
endforeach()
add_link_options(-L${velmor_delay_folder})
