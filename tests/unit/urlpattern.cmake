# Unit tests of the URL pattern code, and of url-inspect's --pattern mode (run as a program).
add_executable(urlpattern_test ${CMAKE_CURRENT_LIST_DIR}/urlpattern_test.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/urlpattern_policy_test.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/urlpattern_inspect_test.cpp)
target_link_libraries(urlpattern_test PRIVATE shell_urlpattern GTest::gtest_main)
target_compile_options(urlpattern_test PRIVATE ${VIMEL_WARNINGS})
target_compile_definitions(urlpattern_test PRIVATE URL_INSPECT_PATH="$<TARGET_FILE:url-inspect>")
add_dependencies(urlpattern_test url-inspect)
gtest_discover_tests(urlpattern_test)
