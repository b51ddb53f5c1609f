# phylab_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable; every test case becomes a ctest entry.  Window
# tests run on the offscreen platform so they need no display.
function(phylab_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  # A test file that is still being written leaves its suite out of this
  # configure run instead of breaking everyone's build.
  foreach(src ${T_SOURCES})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${src})
      message(WARNING "${name}: ${src} is missing; the suite is left out")
      return()
    endif()
  endforeach()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PHYLAB_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}"
               TIMEOUT 120)
endfunction()
