add_executable(urlpattern_test ${CMAKE_CURRENT_LIST_DIR}/urlpattern_test.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/urlpattern_policy_test.cpp)
target_link_libraries(urlpattern_test PRIVATE shell_urlpattern GTest::gtest_main)
target_compile_options(urlpattern_test PRIVATE ${VIMEL_WARNINGS})
gtest_discover_tests(urlpattern_test)
