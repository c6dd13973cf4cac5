# oru_add_gtest(<target>
#   SOURCES <files...>
#   [LIBS <libraries...>]
#   [LABELS <labels...>]        (default: unit)
#   [ENVIRONMENT <VAR=value...>]
#   [TIMEOUT <seconds>]         (default: 120)
#   [RUN_SERIAL]
#   [NO_GST_MAIN])              (link plain gtest_main instead of the GStreamer test main)
#
# Builds one GoogleTest binary and registers each of its tests with CTest.
# The shared environment keeps GStreamer's registry inside the build tree and its debug
# output off, so tests never write to the user's cache.
set(ORU_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/sanitizers/lsan.supp)
set(ORU_TSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/sanitizers/tsan.supp)

function(oru_add_gtest target)
  cmake_parse_arguments(T "RUN_SERIAL;NO_GST_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${target} ${T_SOURCES})
  if(T_NO_GST_MAIN)
    target_link_libraries(${target} PRIVATE GTest::gtest_main GTest::gmock ${T_LIBS})
  else()
    target_link_libraries(${target} PRIVATE oru_gtest_main ${T_LIBS})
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
  # Test discovery flattens list-valued properties (several labels, several environment
  # entries), so the list properties are set by an include file that CTest reads after the
  # discovered tests.
  set(serial FALSE)
  if(T_RUN_SERIAL)
    set(serial TRUE)
  endif()
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${props_file}
    "foreach(t IN LISTS ${target}_TESTS)\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES LABELS [==[${T_LABELS}]==]\n"
    "    ENVIRONMENT [==[${env}]==] RUN_SERIAL ${serial})\n"
    "endforeach()\n")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_LIST ${target}_TESTS PROPERTIES TIMEOUT ${T_TIMEOUT})
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()
