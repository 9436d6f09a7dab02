# velmor_library(name DEPS ...): a static library velmor_<name> from every .cpp in src/<name>.
# EXCLUDE names sources of the folder that belong to no library, or subfolders whose sources are
# another library's (src/platform/os is the library os inside platform's folder). Headers are
# included as
# "<name>/<file>.hpp" and come in two kinds:
# - public ones, the library's face, in src/<name>/include/<name>/: what other libraries use;
# - private ones, beside the sources in src/<name>/: seen only by the library itself, by the
#   target velmor_<name>_private (its own test program, a program built from its folder).
# A library sees the public headers of the libraries it depends on and no others: an include
# across the layers, or of another library's private header, fails to compile.
function(velmor_library name)
  cmake_parse_arguments(L "" "" "DEPS;EXCLUDE" ${ARGN})
  set(public_root ${CMAKE_CURRENT_SOURCE_DIR}/include)
  # The private headers are reached through a folder that holds only the link <name> -> src/<name>,
  # so they are included with the same prefix as the public ones.
  set(private_root ${PROJECT_BINARY_DIR}/private/${name})
  if(NOT EXISTS ${private_root}/${name})
    file(MAKE_DIRECTORY ${private_root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${private_root}/${name} SYMBOLIC)
  endif()
  add_library(velmor_${name}_private INTERFACE)
  target_include_directories(velmor_${name}_private INTERFACE ${private_root})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${L_EXCLUDE})
    set(excluded_path ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    if(IS_DIRECTORY ${excluded_path})
      foreach(source ${sources})
        string(FIND ${source} ${excluded_path}/ at)
        if(at EQUAL 0)
          list(REMOVE_ITEM sources ${source})
        endif()
      endforeach()
    else()
      list(REMOVE_ITEM sources ${excluded_path})
    endif()
  endforeach()
  if(sources)
    add_library(velmor_${name} STATIC ${sources})
    target_include_directories(velmor_${name} PUBLIC ${public_root} PRIVATE ${private_root})
    target_link_libraries(velmor_${name} PUBLIC ${L_DEPS})
    target_compile_options(velmor_${name} PRIVATE ${VELMOR_WARNINGS})
  else()
    add_library(velmor_${name} INTERFACE)
    target_include_directories(velmor_${name} INTERFACE ${public_root})
    target_link_libraries(velmor_${name} INTERFACE ${L_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VELMOR_LIBRARIES ${name})
endfunction()
