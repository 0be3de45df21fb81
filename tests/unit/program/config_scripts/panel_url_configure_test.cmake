# Script mode: configuring the project with a panel URL off the panel domain stops with the
# check's message.
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}
          "-DVIMEL_PANEL_URL=https://panel.vimel.io.evil.example/app" -DVIMEL_PANEL_DOMAIN=vimel.io
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE message)
file(REMOVE_RECURSE "${WORK_DIR}")
string(REGEX REPLACE "[ \n]+" " " flat "${message}")
if(result EQUAL 0)
  message(FATAL_ERROR "configuring with a foreign panel host succeeded")
endif()
if(NOT flat MATCHES "host \"panel.vimel.io.evil.example\" is neither the panel domain \"vimel.io\"")
  message(FATAL_ERROR "unexpected configure failure:\n${message}")
endif()
