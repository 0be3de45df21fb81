# The command table through its dispatcher, and the shell's argument decoders beneath it.
add_executable(command_table_test ${CMAKE_CURRENT_LIST_DIR}/command_table_test.cpp)
target_link_libraries(command_table_test PRIVATE vimel_commands GTest::gtest_main)
target_compile_options(command_table_test PRIVATE ${VIMEL_WARNINGS})
gtest_discover_tests(command_table_test)

add_executable(command_args_test ${CMAKE_CURRENT_LIST_DIR}/command_args_test.cpp)
target_include_directories(command_args_test PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(command_args_test PRIVATE shell_invoke GTest::gtest_main)
target_compile_options(command_args_test PRIVATE ${VIMEL_WARNINGS})
gtest_discover_tests(command_args_test)
