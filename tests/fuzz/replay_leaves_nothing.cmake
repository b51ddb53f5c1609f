# Runs one fuzz replay program over its seed corpus and past findings with a
# temp folder of its own (TMPDIR), and fails when the program fails or leaves
# anything in that folder.
#   cmake -DPROGRAM=... -DCORPUS=... -DFOUND=... -DTMP=... -P replay_leaves_nothing.cmake
file(REMOVE_RECURSE "${TMP}")
file(MAKE_DIRECTORY "${TMP}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "TMPDIR=${TMP}" "${PROGRAM}" "${CORPUS}" "${FOUND}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${status}")
endif()
file(GLOB left "${TMP}/*")
if(left)
  message(FATAL_ERROR "${PROGRAM} left files behind in its temp folder: ${left}")
endif()
file(REMOVE_RECURSE "${TMP}")
