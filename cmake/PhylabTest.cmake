# phylab_test(<name> SOURCES <files...> LIBS <targets...> [TIMING <gtest filter>] [SLEEPS])
# One GoogleTest executable; every test case becomes a ctest entry.  Window
# tests run on the offscreen platform so they need no display.
#
# TIMING names (as a --gtest_filter pattern, "*" for all) the cases that wait
# on a process, a terminal, a signal, a timer or a socket: they carry the
# ctest label "timing", which scripts/stress-tests.sh runs again and again
# under load.  Keep a new such case in its suite's pattern.
#
# SLEEPS marks a suite whose cases spend their time waiting on the simulated
# bench in real time, not computing: label "sleeps", which scripts/test.sh
# runs in a pass of its own at a higher -j.
function(phylab_test name)
  cmake_parse_arguments(T "SLEEPS" "TIMING" "SOURCES;LIBS" ${ARGN})
  # A suite never vanishes quietly: a test source that is missing stops the
  # configure run with its name.
  foreach(src ${T_SOURCES})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "${name}: the test source ${src} is missing")
    endif()
  endforeach()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)

  # One value per property: a list value would be split into words here and
  # shift every later property by one (ENVIRONMENT holds one variable).
  set(properties ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 120)
  set(rest_properties ${properties})
  if(T_SLEEPS)
    list(APPEND rest_properties LABELS sleeps)
  endif()
  set(discover NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)
  if(T_TIMING)
    # The timing cases and the rest, each discovered with its own labels.
    set(timing_labels timing)
    if(T_SLEEPS)
      list(APPEND timing_labels sleeps)
    endif()
    gtest_discover_tests(${name} ${discover} TEST_FILTER "${T_TIMING}"
      PROPERTIES ${properties} LABELS "${timing_labels}")
    if(NOT T_TIMING STREQUAL "*")
      gtest_discover_tests(${name} ${discover} TEST_FILTER "-${T_TIMING}" PROPERTIES ${rest_properties})
    endif()
  else()
    gtest_discover_tests(${name} ${discover} PROPERTIES ${rest_properties})
  endif()
endfunction()
