# jox_area(NAME SOURCES ... DEPS ...): the library of one area of the service, jox_<NAME>.
# Headers are included as "<area>/<file>.hpp" from src/.
function(jox_area name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(A_SOURCES)
    add_library(jox_${name} STATIC ${A_SOURCES})
    target_include_directories(jox_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(jox_${name} PUBLIC ${A_DEPS})
  else()
    add_library(jox_${name} INTERFACE)
    target_include_directories(jox_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(jox_${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# jox_test(NAME SOURCES ... DEPS ... [LABELS ...]): one GoogleTest binary, each case its own CTest test
# so that `ctest -j` spreads the cases over the cores.
function(jox_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # Test sources keep file-local helpers of the same names (fixtures, sample keys): one unit a file.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_compile_options(${name} PRIVATE ${JOX_TEST_OPTIMIZATION})
  if(TARGET jox_test_pch)
    # A header that does not fit (other flags) is only warned about and parsed instead: slower, still right.
    target_precompile_headers(${name} REUSE_FROM jox_test_pch)
    target_compile_options(${name} PRIVATE -Wno-error=invalid-pch ${JOX_TEST_PCH_FLAGS})
  endif()
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src
                             ${PROJECT_BINARY_DIR}/generated)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}."
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()
include(GoogleTest)

# Sources that parse times with the date library: GCC 12 reports a false "may be used uninitialized"
# inside the library's parser once it is inlined into our code.
function(jox_date_parser_sources)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                              PROPERTIES COMPILE_OPTIONS -Wno-maybe-uninitialized)
endfunction()
