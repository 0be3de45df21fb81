# The shell core against the real toolkit and engine. It needs a display, so ctest does not run it
# directly: foundation/test_shell_core.py starts it under the harness (Xvfb, private bus and home).
add_executable(shell_core_test ${CMAKE_CURRENT_LIST_DIR}/foundation/shell_core_test.cpp)
target_link_libraries(shell_core_test PRIVATE shell_core_internal GTest::gtest_main)
target_compile_options(shell_core_test PRIVATE ${VIMEL_WARNINGS})
set_target_properties(shell_core_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/e2e)
