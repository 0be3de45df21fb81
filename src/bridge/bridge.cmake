# The speech bridge script, compiled in with the panel domain written into its text.
#
# vimel_add_speech_bridge(TARGET name DOMAIN domain) makes a static library holding
# vimel::bridge::speech_bridge_js / speech_bridge_js_size (header "speech_bridge_js.hpp") for one
# panel domain. Each variant is generated in a build folder of its own, so the shipped program and
# the test build can carry different domains under the same symbol and header names.
#
#   vimel_bridge       the shipped program's script (VIMEL_PANEL_DOMAIN)
#   vimel_bridge_test  the test build's script (VIMEL_TEST_PANEL_DOMAIN, default vimel.test)

set(VIMEL_BRIDGE_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
if(NOT DEFINED VIMEL_TEST_PANEL_DOMAIN)
  set(VIMEL_TEST_PANEL_DOMAIN "vimel.test")
endif()

function(vimel_add_speech_bridge)
  cmake_parse_arguments(B "" "TARGET;DOMAIN" "" ${ARGN})
  # The domain lands inside script string literals: accept a plain lower-case host name only, so
  # no build setting can change what the script does.
  if(NOT B_DOMAIN MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$")
    message(FATAL_ERROR "panel domain \"${B_DOMAIN}\" is not a lower-case host name")
  endif()
  set(VIMEL_BRIDGE_TARGET ${B_TARGET})
  set(VIMEL_BRIDGE_DOMAIN ${B_DOMAIN})
  add_subdirectory(${VIMEL_BRIDGE_SOURCE_DIR}/variant ${CMAKE_BINARY_DIR}/src/bridge/${B_TARGET})
endfunction()

if(NOT TARGET vimel_bridge)
  vimel_add_speech_bridge(TARGET vimel_bridge DOMAIN "${VIMEL_PANEL_DOMAIN}")
  vimel_add_speech_bridge(TARGET vimel_bridge_test DOMAIN "${VIMEL_TEST_PANEL_DOMAIN}")
endif()
