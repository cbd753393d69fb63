list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

# Image code: optimised builds compile it at -O3, so that the per-pixel loops the code leaves to
# the compiler (table lookups, ranges, conversions, fills) are vectorised in the product as in
# its benchmarks; at -O2 GCC vectorises only loops of a known trip count. No result changes:
# products are never fused with additions and no arithmetic is reassociated.
function(kestrix_image_code target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O3>)
  endif()
endfunction()

# Warnings for our own targets only (never for generated Qt code or third-party headers).
# CI turns them into errors (KESTRIX_WERROR); a developer's build only reports them.
option(KESTRIX_WERROR "Treat compiler warnings in our own code as errors" OFF)
function(kestrix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wpedantic)
  if(KESTRIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Shared libraries export only what their headers mark for export.
# Calls inside a library bind to the library's own functions: the data source and Mirelo both
# export a GetLine2D (with opposite signs), and each must keep calling its own.
function(kestrix_hidden_symbols target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # GCC marks the statics of inline functions and templates that the standard headers keep
  # visible (std::piecewise_construct, to_chars' digit tables, ...) STB_GNU_UNIQUE, and the
  # loader never unloads a library that defines one: dlclose would leave the data source and
  # its threads' code in the process for good.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "SHARED_LIBRARY" AND NOT WIN32)
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
  endif()
endfunction()

# One GoogleTest executable per test_*.cpp file of a folder, each linked with LIBS and the tests'
# support library (tests/support).
#   kestrix_test_folder(DIR <dir> LIBS <targets...> [ENV <VAR=value...>] [LABELS <labels...>]
#                       [DEPENDS <targets the tests run, e.g. FpdSys kestrix-sensor>]
#                       [WITHOUT_EVENTS <test names, or ALL>])
# The tests named in WITHOUT_EVENTS run a second time as <folder>.<name>.no_events with
# KESTRIX_TEST_EVENTS=0: their application then never sends DAT_EVENT, as on Linux. Not on
# Windows, where the host's message loop (here: DAT_EVENT) delivers the windows' messages.
function(kestrix_test_folder)
  cmake_parse_arguments(T "" "DIR" "LIBS;ENV;LABELS;DEPENDS;WITHOUT_EVENTS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${T_DIR}/test_*.cpp)
  foreach(source ${test_sources})
    get_filename_component(name ${source} NAME_WE)
    get_filename_component(folder ${T_DIR} NAME)
    set(target ${folder}_${name})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${T_LIBS} kestrix_test_support GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    if(T_DEPENDS)
      add_dependencies(${target} ${T_DEPENDS})
    endif()
    # Test headers are included from the tree's root ("tests/support/paths.h"); tests of Mirelo
    # also reach its internal headers ("imgproc/border.h").
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/sensor)
    kestrix_warnings(${target})
    add_test(NAME ${folder}.${name} COMMAND ${target} --gtest_brief=1)
    # Scratch files (testing::TempDir) in a folder of the test's own, so that the test, its
    # twins below and other builds running at the same time never share one.
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/tmp/${name})
    set_tests_properties(${folder}.${name} PROPERTIES
      # Each test keeps the data source's per-machine files in a folder of its own, never in
      # the user's home. KESTRIX_NOTICE=0: a failed acquisition's warning stays in the source's
      # windows, where these tests read it (kestrix-notice has its test on a real X server).
      ENVIRONMENT "KESTRIX_OUT_DIR=${KESTRIX_OUT_DIR};QT_QPA_PLATFORM=offscreen;KESTRIX_NOTICE=0;KESTRIX_DATA_ROOT=${CMAKE_CURRENT_BINARY_DIR}/data/${name};TEST_TMPDIR=${CMAKE_CURRENT_BINARY_DIR}/tmp/${name};${T_ENV}"
      LABELS "${folder};${T_LABELS}"
      TIMEOUT 600)
    if(NOT WIN32 AND ("ALL" IN_LIST T_WITHOUT_EVENTS OR name IN_LIST T_WITHOUT_EVENTS))
      add_test(NAME ${folder}.${name}.no_events COMMAND ${target} --gtest_brief=1)
      file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/tmp/${name}_no_events)
      set_tests_properties(${folder}.${name}.no_events PROPERTIES
        ENVIRONMENT "KESTRIX_OUT_DIR=${KESTRIX_OUT_DIR};QT_QPA_PLATFORM=offscreen;KESTRIX_NOTICE=0;KESTRIX_DATA_ROOT=${CMAKE_CURRENT_BINARY_DIR}/data/${name}_no_events;TEST_TMPDIR=${CMAKE_CURRENT_BINARY_DIR}/tmp/${name}_no_events;KESTRIX_TEST_EVENTS=0;${T_ENV}"
        LABELS "${folder};${T_LABELS}"
        TIMEOUT 600)
    endif()
  endforeach()
endfunction()
