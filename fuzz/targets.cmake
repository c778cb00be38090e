# Fuzz targets: every fuzz/*_fuzz.cpp becomes an executable linked with libFuzzer and the whole
# library. scripts/fuzz.sh hands this file to CMake as CMAKE_PROJECT_INCLUDE, so the project's own
# CMakeLists.txt stays as it is; the targets are added once the library target exists.
function(_tavrin_add_fuzz_targets)
  file(GLOB _fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  add_custom_target(fuzz_targets)
  foreach(src ${_fuzz_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE tavrin_shared)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_targets ${name})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _tavrin_add_fuzz_targets)
