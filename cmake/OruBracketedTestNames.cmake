# Read by CTest after a binary's discovered tests: the discovered test list leaves out
# every name with a square bracket (a parameter printed as "[::1]"), so such tests would
# run without the shared environment, timeout and labels. Their names are read from the
# discovery file itself (each test is written there as add_test([=[<name>]=] ...) with a
# bracket argument) and handed to oru_set_discovered_test_properties().
if(EXISTS "${ORU_DISCOVERY_FILE}")
  file(READ "${ORU_DISCOVERY_FILE}" oru_text)
  set(oru_key "add_test([")
  string(LENGTH "add_test(" oru_skip)
  string(FIND "${oru_text}" "${oru_key}" oru_at)
  while(NOT oru_at EQUAL -1)
    math(EXPR oru_at "${oru_at} + ${oru_skip}")
    string(SUBSTRING "${oru_text}" ${oru_at} -1 oru_text)
    string(REGEX MATCH "^\\[=*\\[" oru_open "${oru_text}")
    string(LENGTH "${oru_open}" oru_open_length)
    string(REPLACE "[" "]" oru_close "${oru_open}")
    string(SUBSTRING "${oru_text}" ${oru_open_length} -1 oru_text)
    string(FIND "${oru_text}" "${oru_close}" oru_end)
    if(oru_end EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${oru_text}" 0 ${oru_end} oru_name)
    if(oru_name MATCHES "[][]")
      oru_set_discovered_test_properties("${oru_name}")
    endif()
    string(FIND "${oru_text}" "${oru_key}" oru_at)
  endwhile()
endif()
