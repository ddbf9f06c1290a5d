# One engine subsystem = one folder = one static library, so a folder that does
# not compile yet never blocks the others. Sources are every .cpp beside the
# CMakeLists; tests are every .cpp under tests/ and end up in one gtest binary.
#
#   tolvane_module(TolvaneCopy DEPS TolvaneFoundation PkgConfig::XXHASH)
# Test programs are compiled for a quick build, not for speed: on a fresh
# machine with two cores their sources are most of the build's time, while
# the code under test keeps its own optimisation. A program's sources are
# compiled a few to a unit, so the headers they share are read once per unit
# while both cores still have units to work on; the rest of the shared
# headers come precompiled (cmake/TolvanePrecompiled.cmake). A source that
# cannot share a unit with others says so with SKIP_UNITY_BUILD_INCLUSION.
#
#   tolvane_test_program(TolvaneUiTests TolvaneWidgetTestHeaders)
#
# These test sources are compiled alone: each has a helper, fake or
# using-declaration whose name another source of its program uses too.
set(TOLVANE_SEPARATE_TEST_SOURCES
  Tolvane/tests/model_CopyActivityTest.cpp
  Tolvane/tests/model_DeckHeaderTest.cpp
  Tolvane/tests/model_DeckWordsTest.cpp
  Tolvane/tests/model_DriveClaimTest.cpp
  Tolvane/tests/model_MainViewTest.cpp
  Tolvane/tests/model_TakeOnEngineTest.cpp
  Tolvane/tests/model_WellTest.cpp
  Tolvane/tests/ui_KnobSheetsTest.cpp
  Tolvane/tests/window_ClipfolioPlayTest.cpp
  Tolvane/tests/window_ClipfolioPreviewTest.cpp
  engine/clipcheck/tests/TreeVerifyTest.cpp
  engine/cloud/tests/S3UploaderTest.cpp
  engine/copy/tests/SeamFaultTest.cpp
  engine/copy/tests/VerifyReadAheadTest.cpp
  engine/history/tests/FootageTests.cpp
  engine/papers/tests/DeliveryReturnTest.cpp
  engine/papers/tests/ManifestWriterTest.cpp
  engine/papers/tests/PrintLearnerTest.cpp
  engine/papers/tests/ReceiptTest.cpp
  engine/planner/tests/GoldenListingTest.cpp
  engine/report/tests/ReportSampleTest.cpp
  engine/report/tests/ReportSealTest.cpp
  engine/rewrap/tests/MoviePublishTest.cpp
  engine/rewrap/tests/StructuralVerifyTest.cpp)

function(tolvane_test_program target)
  target_compile_options(${target} PRIVATE -O1)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    foreach(source IN LISTS TOLVANE_SEPARATE_TEST_SOURCES)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
    if(ARGC GREATER 1)
      tolvane_use_precompiled(${target} ${ARGV1})
    else()
      tolvane_use_precompiled(${target} TolvaneTestHeaders)
    endif()
  endif()
endfunction()

function(tolvane_module target)
  cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/engine)
  target_link_libraries(${target} PUBLIC ${M_DEPS})
  tolvane_use_precompiled(${target} TolvaneLibraryHeaders)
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
