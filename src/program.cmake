# The program: configuration, the speech bridge script and the two executables
#   vimel-volunteer       the shipped program (build/vimel-volunteer)
#   vimel-volunteer-test  the test build: panel on vimel.test and the test-only settings of
#                         test_build.hpp; never shipped
include(${PROJECT_SOURCE_DIR}/config/config.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/bridge/bridge.cmake OPTIONAL)

set(VIMEL_TEST_PANEL_URL "https://panel.vimel.test/app/volunteer?standalone=1")
if(NOT DEFINED VIMEL_TEST_PANEL_DOMAIN)
  set(VIMEL_TEST_PANEL_DOMAIN "vimel.test")
endif()

vimel_add_build_settings(TARGET vimel_settings
  PANEL_URL "${VIMEL_PANEL_URL}" PANEL_DOMAIN "${VIMEL_PANEL_DOMAIN}"
  WINDOW_TITLE "${VIMEL_WINDOW_TITLE}"
  UPDATE_PUBLIC_KEY "${VIMEL_UPDATE_PUBLIC_KEY}"
  UPDATE_SIGNATURE_URL "${VIMEL_UPDATE_SIGNATURE_URL}")
vimel_add_build_settings(TARGET vimel_settings_test
  PANEL_URL "${VIMEL_TEST_PANEL_URL}" PANEL_DOMAIN "${VIMEL_TEST_PANEL_DOMAIN}"
  WINDOW_TITLE "${VIMEL_WINDOW_TITLE}"
  UPDATE_PUBLIC_KEY "${VIMEL_UPDATE_PUBLIC_KEY}"
  UPDATE_SIGNATURE_URL "${VIMEL_UPDATE_SIGNATURE_URL}")

# The set-up step, shared by both executables and by the unit tests.
add_library(vimel_panel STATIC ${CMAKE_CURRENT_LIST_DIR}/panel_window.cpp)
target_include_directories(vimel_panel PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vimel_panel PUBLIC shell_core)
target_compile_options(vimel_panel PRIVATE ${VIMEL_WARNINGS})

# vimel_add_program(TARGET name SETTINGS settings-target BRIDGE bridge-target [TEST])
function(vimel_add_program)
  cmake_parse_arguments(P "TEST" "TARGET;SETTINGS;BRIDGE" "" ${ARGN})
  add_executable(${P_TARGET} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/main.cpp)
  set_target_properties(${P_TARGET} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_libraries(${P_TARGET} PRIVATE vimel_panel vimel_config ${P_SETTINGS})
  # The page API needs the access policy engine, which needs the URL pattern matcher.
  if(TARGET shell_api AND TARGET vimel_access_policy)
    target_link_libraries(${P_TARGET} PRIVATE shell_api vimel_commands vimel_access_policy
                          vimel_update_fetch)
    target_compile_definitions(${P_TARGET} PRIVATE VIMEL_HAVE_PAGE_API=1)
  else()
    target_compile_definitions(${P_TARGET} PRIVATE VIMEL_HAVE_PAGE_API=0)
  endif()
  target_compile_options(${P_TARGET} PRIVATE ${VIMEL_WARNINGS})
  if(TARGET ${P_BRIDGE})
    target_link_libraries(${P_TARGET} PRIVATE ${P_BRIDGE})
    target_compile_definitions(${P_TARGET} PRIVATE VIMEL_HAVE_SPEECH_BRIDGE=1)
  else()
    target_compile_definitions(${P_TARGET} PRIVATE VIMEL_HAVE_SPEECH_BRIDGE=0)
  endif()
  if(P_TEST)
    target_sources(${P_TARGET} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/test_build.cpp)
    target_compile_definitions(${P_TARGET} PRIVATE VIMEL_TEST_BUILD)
    target_link_libraries(${P_TARGET} PRIVATE shell_core_internal)
  endif()
endfunction()

vimel_add_program(TARGET vimel-volunteer SETTINGS vimel_settings BRIDGE vimel_bridge)
vimel_add_program(TARGET vimel-volunteer-test SETTINGS vimel_settings_test
                  BRIDGE vimel_bridge_test TEST)
