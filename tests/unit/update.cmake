# Installer download and hand-off: display-free tests of vimel_update.
find_program(VIMEL_MINISIGN_EXE minisign)
add_executable(update_test
  ${CMAKE_CURRENT_LIST_DIR}/update_pure_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_download_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_install_test.cpp)
target_link_libraries(update_test PRIVATE vimel_update GTest::gtest_main)
target_compile_options(update_test PRIVATE ${VIMEL_WARNINGS})
if(VIMEL_MINISIGN_EXE)
  target_compile_definitions(update_test PRIVATE VIMEL_TEST_MINISIGN="${VIMEL_MINISIGN_EXE}")
endif()
gtest_discover_tests(update_test)

# The https signature source needs libsoup: program build only.
if(TARGET vimel_update_fetch)
  add_executable(update_fetch_test ${CMAKE_CURRENT_LIST_DIR}/update_fetch_test.cpp)
  target_link_libraries(update_fetch_test PRIVATE vimel_update_fetch GTest::gtest_main)
  target_compile_options(update_fetch_test PRIVATE ${VIMEL_WARNINGS})
  target_compile_definitions(update_fetch_test PRIVATE
    VIMEL_TEST_HTTPS_SERVER="${CMAKE_CURRENT_LIST_DIR}/update_https_server.py")
  gtest_discover_tests(update_fetch_test)
endif()
