# velmor_asset_table(TARGET t FUNCTION f NAMESPACE ns [FOLDER dir] [BUILT_BY stamp]): adds to
# target t a source, made at build time, that defines ns::f() returning the asset table of every
# file under dir (an empty table without a folder). The files are linked in as they are
# (.incbin). Without BUILT_BY the folder's files are found when the build is configured, and a
# change to one builds the table again; with it the folder is the output of a build step that
# touches `stamp` when it is done, and the table is made again after each such build.
function(velmor_asset_table)
  cmake_parse_arguments(A "" "TARGET;FUNCTION;NAMESPACE;FOLDER;BUILT_BY" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${A_FUNCTION}_table.cpp)
  set(files "")
  if(A_FOLDER)
    get_filename_component(A_FOLDER ${A_FOLDER} ABSOLUTE)
    if(A_BUILT_BY)
      set(files ${A_BUILT_BY})
    else()
      file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${A_FOLDER}/*)
    endif()
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${A_FOLDER} -DNAMESPACE=${A_NAMESPACE} -DPE=${WIN32}
            -DFUNCTION=${A_FUNCTION} -DOUT=${out} -P ${PROJECT_SOURCE_DIR}/cmake/GenerateAssetTable.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/GenerateAssetTable.cmake
    COMMENT "Building the asset table ${A_FUNCTION}")
  target_sources(${A_TARGET} PRIVATE ${out})
  # The assembler reads the files, which the compiler's own dependency scan does not see; the
  # table keeps a translation unit of its own, as its local symbols need.
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS "${files}"
                              SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
