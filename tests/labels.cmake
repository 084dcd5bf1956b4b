# Read by CTest after the test binaries' lists of cases (<binary>_TESTS, as
# gtest_discover_tests leaves them): the label of each case of the harness's
# tests, unit but for those that run a real terminal (tmux), which are e2e.
set(terminalcases HarnessScreen.ShowsWhatATerminalShows)
foreach(name ${test_testing_TESTS})
  list(FIND terminalcases ${name} at)
  if(at EQUAL -1)
    set_tests_properties(${name} PROPERTIES LABELS unit)
  else()
    set_tests_properties(${name} PROPERTIES LABELS e2e)
  endif()
endforeach()
