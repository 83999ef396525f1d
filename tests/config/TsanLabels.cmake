# Read by CTest after the discovered tests of this folder: the concurrent
# reads run under ThreadSanitizer too (scripts/tsan.sh selects label "tsan").
foreach(test IN LISTS config_atlas_tests_TESTS config_engine_tests_TESTS)
  if(test MATCHES "Concurrent")
    set_tests_properties("${test}" PROPERTIES LABELS "asan;tsan")
  endif()
endforeach()
