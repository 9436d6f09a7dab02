# velmor_library(name DEPS ...): a static library velmor_<name> from every .cpp in src/<name>.
# Headers are included as "<name>/<file>.hpp" from src/.
function(velmor_library name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(velmor_${name} STATIC ${sources})
  target_include_directories(velmor_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velmor_${name} PUBLIC ${L_DEPS})
endfunction()
