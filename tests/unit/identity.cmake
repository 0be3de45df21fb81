# Identity, configuration, assets and the set-up step's decisions: display-free unit tests of the
# program's compiled-in context (they link the GTK core, so they live in the full build only).
if(TARGET vimel_config)
  # Build settings whose values exercise the escaping of the generated header.
  vimel_add_build_settings(TARGET vimel_settings_escape_probe
    PANEL_URL "https://x.vimel.test/a\"b\\c?d=ü&e='f'"
    PANEL_DOMAIN "vimel.test"
    WINDOW_TITLE "همیاری \"q\" \\ */ é"
    UPDATE_PUBLIC_KEY "RW\\x00\""
    UPDATE_SIGNATURE_URL "")

  add_executable(build_settings_test ${CMAKE_CURRENT_LIST_DIR}/build_settings_test.cpp)
  target_link_libraries(build_settings_test PRIVATE vimel_settings_escape_probe GTest::gtest_main)
  target_compile_options(build_settings_test PRIVATE ${VIMEL_WARNINGS})
  gtest_discover_tests(build_settings_test)

  add_executable(identity_test ${CMAKE_CURRENT_LIST_DIR}/identity_test.cpp)
  target_link_libraries(identity_test PRIVATE vimel_config vimel_panel vimel_settings
                        GTest::gtest_main)
  target_compile_definitions(identity_test PRIVATE VIMEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_compile_options(identity_test PRIVATE ${VIMEL_WARNINGS})
  gtest_discover_tests(identity_test)

  # The configure-time check of the panel URL's host, case by case, and once through a real
  # configure run.
  add_test(NAME panel_url_check
           COMMAND ${CMAKE_COMMAND} -DCHECK_SCRIPT=${PROJECT_SOURCE_DIR}/config/cmake/PanelUrlCheck.cmake
                   -P ${CMAKE_CURRENT_LIST_DIR}/config_scripts/panel_url_check_test.cmake)
  add_test(NAME panel_url_check_configure
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                   -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/panel_url_check_configure
                   -P ${CMAKE_CURRENT_LIST_DIR}/config_scripts/panel_url_configure_test.cmake)
  set_tests_properties(panel_url_check_configure PROPERTIES TIMEOUT 120)
endif()
