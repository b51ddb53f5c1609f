# A project whose test names a source that is not there must fail to
# configure, naming the file, instead of leaving its suite out with a warning.
#   cmake -DPHYLAB_TEST_RULES=<cmake/PhylabTest.cmake> -DWORK=<folder> -P check_missing_test_source.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/src)
file(WRITE ${WORK}/src/test_present.cpp "int main() { return 0; }\n")
file(WRITE ${WORK}/src/CMakeLists.txt
  "cmake_minimum_required(VERSION 3.25)\n"
  "project(missing_source NONE)\n"
  "include(${PHYLAB_TEST_RULES})\n"
  "phylab_test(test_some SOURCES test_present.cpp test_not_written.cpp LIBS)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/build
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "the configure succeeded with a test source missing:\n${out}${err}")
endif()
string(REGEX REPLACE "[ \n]+" " " err_line "${err}")  # CMake wraps its messages
if(NOT err_line MATCHES "test_some: the test source [^ ]*test_not_written\\.cpp is missing")
  message(FATAL_ERROR "the configure failed without naming the missing source:\n${err}")
endif()
message(STATUS "a missing test source stops the configure: ${status}")
