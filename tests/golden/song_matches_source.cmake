# SPDX-License-Identifier: MIT
# Rebuilds one demo song from its text and fails when kwcompose complains or
# the bytes differ from the committed module.
# Arguments: TOOL (kwcompose), SOURCE (the text), MODULE (committed), OUT (scratch file).
execute_process(COMMAND ${TOOL} ${SOURCE} ${OUT} RESULT_VARIABLE result ERROR_VARIABLE messages)
if(NOT result EQUAL 0 OR NOT messages STREQUAL "")
  message(FATAL_ERROR "kwcompose ${SOURCE} (status ${result}):\n${messages}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${MODULE} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${MODULE} is not what its text ${SOURCE} makes; rebuild it with kwcompose")
endif()
