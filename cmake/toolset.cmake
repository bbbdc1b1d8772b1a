# Helpers shared by every directory.

# toolset_unit_test(NAME [BLACKBOX] SOURCES src... LIBS lib...)
# A GoogleTest program whose tests CTest discovers when it runs them.
function(toolset_unit_test name)
  cmake_parse_arguments(T "BLACKBOX" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "TOOLSET_SCRATCH_DIR=${TOOLSET_SCRATCH_DIR}")
  # The whole program once more in one process, in four shuffled orders (seeds 1 to 4,
  # or from TOOLSET_SHUFFLE_SEED on): a test that relies on what another left behind
  # fails here.
  if(NOT T_BLACKBOX)
    add_test(NAME ${name}.Shuffled
      COMMAND sh -c "exec \"$0\" --gtest_shuffle --gtest_repeat=4 --gtest_random_seed=\${TOOLSET_SHUFFLE_SEED:-1} --gtest_brief=1"
        $<TARGET_FILE:${name}>
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name}.Shuffled PROPERTIES LABELS shuffled
      ENVIRONMENT "TOOLSET_SCRATCH_DIR=${TOOLSET_SCRATCH_DIR}")
  endif()
endfunction()

# toolset_blackbox_test(NAME SOURCES src... [LIBS lib...] [DEPENDS target...])
# A GoogleTest program that runs built programs through tests/support.
function(toolset_blackbox_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  toolset_unit_test(${name} BLACKBOX SOURCES ${T_SOURCES} LIBS testsupport ${T_LIBS})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
endfunction()

# toolset_fuzz_target(NAME SOURCES src... [LIBS lib...])
# A libFuzzer program in build/fuzz (fuzz builds only: -DTOOLSET_FUZZ=ON with clang).
function(toolset_fuzz_target name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# toolset_add_subdirectories([EXCLUDE name...])
# Adds every subdirectory of the current one that has a CMakeLists.txt, in name order.
function(toolset_add_subdirectories)
  cmake_parse_arguments(T "" "" "EXCLUDE" ${ARGN})
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT entries)
  foreach(entry ${entries})
    if(NOT entry IN_LIST T_EXCLUDE AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${entry}/CMakeLists.txt)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()
