# One engine subsystem = one folder = one static library, so a folder that does
# not compile yet never blocks the others. Sources are every .cpp beside the
# CMakeLists; tests are every .cpp under tests/ and end up in one gtest binary.
#
#   tolvane_module(TolvaneCopy DEPS TolvaneFoundation PkgConfig::XXHASH)
# Test programs are compiled for a quick build, not for speed: on a fresh
# machine with two cores their sources are most of the build's time, while
# the code under test keeps its own optimisation.
function(tolvane_test_program target)
  target_compile_options(${target} PRIVATE -O1)
endfunction()

function(tolvane_module target)
  cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/engine)
  target_link_libraries(${target} PUBLIC ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY TOLVANE_MODULES ${target})

  if(TOLVANE_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(test_sources)
      set(test_target ${target}Tests)
      add_executable(${test_target} ${test_sources})
      target_include_directories(${test_target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_link_libraries(${test_target} PRIVATE ${target} ${M_TEST_DEPS} TolvaneTestSupport GTest::gmock GTest::gtest_main)
      target_compile_definitions(${test_target} PRIVATE
        TOLVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        TOLVANE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      tolvane_test_program(${test_target})
      gtest_discover_tests(${test_target} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
    endif()
  endif()
endfunction()
