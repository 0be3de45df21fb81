# Unit tests of the URL parser, and a check of the url-inspect tool's answers.
add_executable(url_test ${CMAKE_CURRENT_LIST_DIR}/url_test.cpp)
target_link_libraries(url_test PRIVATE shell_url GTest::gtest_main)
target_compile_options(url_test PRIVATE ${VIMEL_WARNINGS})
gtest_discover_tests(url_test TEST_PREFIX "url_test." NO_PRETTY_VALUES)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME url_inspect_tool
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/url_inspect_test.py
                 $<TARGET_FILE:url-inspect>)
