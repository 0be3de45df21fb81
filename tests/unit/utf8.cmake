# Unit tests of the shared UTF-8 encoder and decoder (shell_base).
add_executable(utf8_test ${CMAKE_CURRENT_LIST_DIR}/utf8_test.cpp)
target_link_libraries(utf8_test PRIVATE shell_base GTest::gtest_main)
target_compile_options(utf8_test PRIVATE ${VIMEL_WARNINGS})
gtest_discover_tests(utf8_test TEST_PREFIX "utf8_test." NO_PRETTY_VALUES)
