# vp_add_gtest(NAME LABEL SOURCES... LIBS ... [LABELS ...]): one GoogleTest binary registered with
# CTest, labelled by deliverable so a run can pick one (ctest -L provcommon). LABELS adds labels,
# such as "concurrency" for binaries whose tests run threads against each other (CI runs those
# under ThreadSanitizer too).
# Everything the concurrency tests need, so that the ThreadSanitizer run builds only that.
add_custom_target(vp_concurrency_tests)

function(vp_add_gtest name label)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} TIMEOUT ${T_TIMEOUT} DISCOVERY_TIMEOUT 60)
  # Discovery passes one value per property, so further labels are set by a script that CTest
  # reads after the discovered tests.
  if(T_LABELS)
    set(labels "${label};${T_LABELS}")
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${script} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
  if("concurrency" IN_LIST T_LABELS)
    add_dependencies(vp_concurrency_tests ${name})
  endif()
endfunction()
include(GoogleTest)

# vp_add_fuzz(NAME LABEL SOURCES... LIBS... CORPUS dir [MAX_LEN n] [DEFINES ...] [REPLAY]): a libFuzzer
# target, in the fuzz configuration only, registered as a bounded run (20000 inputs, fixed seed) over
# its committed corpus and a scratch corpus in the build tree. With REPLAY the other configurations
# build it too, with tests/support/fuzz_replay.cpp in place of libFuzzer: its corpus and 20000 inputs
# mutated from it with a fixed seed, so that the test command runs it under ASan/UBSan.
function(vp_add_fuzz name label)
  cmake_parse_arguments(F "REPLAY" "CORPUS;MAX_LEN" "SOURCES;LIBS;DEFINES;DEPENDS" ${ARGN})
  if(NOT VP_FUZZ AND NOT F_REPLAY)
    return()
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  if(VP_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(F_DEFINES)
    target_compile_definitions(${name} PRIVATE ${F_DEFINES})
  endif()
  if(F_DEPENDS)
    add_dependencies(${name} ${F_DEPENDS})
  endif()
  if(VP_FUZZ)
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(MAKE_DIRECTORY ${scratch})
    add_test(NAME ${name} COMMAND ${name} -runs=20000 -seed=1 -max_len=${F_MAX_LEN} ${scratch} ${F_CORPUS})
  else()
    add_test(NAME ${name} COMMAND ${name} -runs=20000 -seed=1 -max_len=${F_MAX_LEN} ${F_CORPUS})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT 300)
endfunction()
