# oru_add_gtest(<target>
#   SOURCES <files...>
#   [LIBS <libraries...>]
#   [LABELS <labels...>]        (default: unit)
#   [ENVIRONMENT <VAR=value...>]
#   [TIMEOUT <seconds>]         (default: 120)
#   [TEST_PREFIX <prefix>]      (prepended to every CTest name)
#   [FIXTURES_REQUIRED <fixture>] (e.g. nginx_rtmp: the RTMP server of the ctest run)
#   [RUN_SERIAL]
#   [NO_GST_MAIN])              (link plain gtest_main instead of the GStreamer test main)
#
# Builds one GoogleTest binary and registers each of its tests with CTest.
# The shared environment keeps GStreamer's registry inside the build tree and its debug
# output off, so tests never write to the user's cache.
set(ORU_TESTING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ORU_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/sanitizers/lsan.supp)
set(ORU_TSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/sanitizers/tsan.supp)

function(oru_add_gtest target)
  cmake_parse_arguments(T "RUN_SERIAL;NO_GST_MAIN" "TIMEOUT;TEST_PREFIX;FIXTURES_REQUIRED"
    "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${target} ${T_SOURCES})
  if(T_NO_GST_MAIN)
    target_link_libraries(${target} PRIVATE oru_test_support GTest::gtest_main GTest::gmock ${T_LIBS})
  else()
    target_link_libraries(${target} PRIVATE oru_gtest_main ${T_LIBS})
  endif()
  set(serial)
  if(T_RUN_SERIAL)
    set(serial RUN_SERIAL)
  endif()
  if(T_TEST_PREFIX)
    list(APPEND serial TEST_PREFIX ${T_TEST_PREFIX})
  endif()
  if(T_FIXTURES_REQUIRED)
    list(APPEND serial FIXTURES_REQUIRED ${T_FIXTURES_REQUIRED})
  endif()
  oru_discover_gtest(${target} LABELS ${T_LABELS} TIMEOUT ${T_TIMEOUT} ENVIRONMENT ${T_ENVIRONMENT}
    ${serial})
endfunction()

# oru_discover_gtest(<target> [TEST_PREFIX <prefix>] [TEST_FILTER <gtest filter>]
#   [LABELS ...] [ENVIRONMENT ...] [TIMEOUT n] [RUN_SERIAL] [FIXTURES_REQUIRED <fixture>])
#
# Registers the tests of an existing GoogleTest binary with CTest (oru_add_gtest calls it);
# call it again with another prefix, filter and environment to run the same binary in
# another setting.
function(oru_discover_gtest target)
  cmake_parse_arguments(T "RUN_SERIAL" "TIMEOUT;TEST_PREFIX;TEST_FILTER;FIXTURES_REQUIRED" "LABELS;ENVIRONMENT"
    ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(env
    "GST_REGISTRY=${CMAKE_BINARY_DIR}/gst-registry.bin"
    "GST_DEBUG=*:0"
    "ORU_SCK_BACKEND=fake"
    "ASAN_OPTIONS=fast_unwind_on_malloc=0:detect_leaks=1"
    "LSAN_OPTIONS=suppressions=${ORU_LSAN_SUPPRESSIONS}:print_suppressions=0"
    "TSAN_OPTIONS=suppressions=${ORU_TSAN_SUPPRESSIONS}:halt_on_error=1:second_deadlock_stack=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    ${T_ENVIRONMENT})
  if(ORU_SANITIZE STREQUAL "thread")
    # GLib's locks described to ThreadSanitizer (tests/support/tsan_glib_locks.c), and
    # GLib's slices taken from malloc, so that memory GLib hands to a new owner is new
    # memory to TSan too.
    list(APPEND env "LD_PRELOAD=$<TARGET_FILE:oru_tsan_glib_locks>" "G_SLICE=always-malloc")
    add_dependencies(${target} oru_tsan_glib_locks)
  endif()
  # Tests of a target marked with oru_sanitizer_tests() also carry the label "asan" or
  # "tsan" (under TSan optionally only those whose name matches the target's filter).
  set(asan_on "$<BOOL:$<TARGET_PROPERTY:${target},ORU_ASAN_TEST>>")
  set(tsan_on "$<BOOL:$<TARGET_PROPERTY:${target},ORU_TSAN_TEST>>")
  set(tsan_filter "$<TARGET_PROPERTY:${target},ORU_TSAN_FILTER>")
  set(props "TIMEOUT ${T_TIMEOUT} ENVIRONMENT [==[${env}]==]")
  if(T_RUN_SERIAL)
    string(APPEND props " RUN_SERIAL TRUE")
  endif()
  if(T_FIXTURES_REQUIRED)
    string(APPEND props " FIXTURES_REQUIRED ${T_FIXTURES_REQUIRED}")
  endif()
  set(extra)
  if(T_TEST_PREFIX)
    list(APPEND extra TEST_PREFIX ${T_TEST_PREFIX})
  endif()
  if(T_TEST_FILTER)
    list(APPEND extra TEST_FILTER ${T_TEST_FILTER})
  endif()
  # gtest_discover_tests flattens list-valued PROPERTIES (only the first label and the
  # first variable would survive), so the properties are set by an include file of our own
  # that CTest reads after the discovered tests.
  get_property(count GLOBAL PROPERTY ORU_GTEST_REGISTRATIONS_${target})
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY ORU_GTEST_REGISTRATIONS_${target} ${count})
  set(list_var "${target}_${count}_TESTS")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${extra}
    TEST_LIST ${list_var})
  set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_${count}_properties.cmake")
  # The discovery file of this call (GoogleTest's own counter names it).
  get_property(discovery TARGET ${target} PROPERTY CTEST_DISCOVERED_TEST_COUNTER)
  if(NOT discovery)
    set(discovery ${count})
  endif()
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}[${discovery}]_tests.cmake")
  file(GENERATE OUTPUT "${props_file}" CONTENT
"function(oru_set_discovered_test_properties test)
  set_tests_properties(\"\${test}\" PROPERTIES ${props})
  set(labels [==[${T_LABELS}]==])
  if(${asan_on})
    list(APPEND labels asan)
  endif()
  set(tsan_filter [==[${tsan_filter}]==])
  if(${tsan_on} AND (tsan_filter STREQUAL \"\" OR test MATCHES \"\${tsan_filter}\"))
    list(APPEND labels tsan)
  endif()
  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"\${labels}\")
endfunction()
foreach(test IN LISTS ${list_var})
  oru_set_discovered_test_properties(\"\${test}\")
endforeach()
set(ORU_DISCOVERY_FILE [==[${tests_file}]==])
include([==[${ORU_TESTING_DIR}/OruBracketedTestNames.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props_file}")
endfunction()

# oru_sanitizer_tests(<target>... [ASAN] [TSAN] [TSAN_FILTER <regex of test names>])
#
# Marks GoogleTest targets for the sanitizer stages of the test command: in a tree
# configured with ORU_SANITIZE=address the stage builds only `oru_asan_tests` (the targets
# marked ASAN) and runs `ctest -L asan`; likewise `oru_tsan_tests` and `ctest -L tsan` with
# ORU_SANITIZE=thread.
add_custom_target(oru_asan_tests)
add_custom_target(oru_tsan_tests)
function(oru_sanitizer_tests)
  cmake_parse_arguments(S "ASAN;TSAN" "TSAN_FILTER" "" ${ARGN})
  foreach(target ${S_UNPARSED_ARGUMENTS})
    if(S_ASAN)
      set_property(TARGET ${target} PROPERTY ORU_ASAN_TEST ON)
      add_dependencies(oru_asan_tests ${target})
    endif()
    if(S_TSAN)
      set_property(TARGET ${target} PROPERTY ORU_TSAN_TEST ON)
      if(S_TSAN_FILTER)
        set_property(TARGET ${target} PROPERTY ORU_TSAN_FILTER "${S_TSAN_FILTER}")
      endif()
      add_dependencies(oru_tsan_tests ${target})
    endif()
  endforeach()
endfunction()
