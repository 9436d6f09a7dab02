# Text assets built into the program as they stand in the sources:
# velmor_embed_text(<target> <file> <function> <namespace>) adds to <target> a source defining
# `std::string_view <namespace>::<function>()` as the bytes of <file> (relative to the calling
# folder).
function(velmor_embed_text target source function namespace)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${function}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_SOURCE_DIR}/${source} -DOUT=${out}
            -DFUNCTION=${function} -DNAMESPACE=${namespace}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
    COMMENT "Building ${source} in")
  # Each text is a source of its own: a unity build never joins one with other code.
  set_source_files_properties(${out} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE ${out})
endfunction()
