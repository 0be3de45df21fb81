add_executable(shell_base_test ${CMAKE_CURRENT_LIST_DIR}/shell_base_test.cpp)
target_link_libraries(shell_base_test PRIVATE shell_base GTest::gtest_main)
target_compile_options(shell_base_test PRIVATE ${VIMEL_WARNINGS})
gtest_discover_tests(shell_base_test)
