# The page API's call routing (access decision, built-ins, hand-over), without a display.
if(TARGET shell_api_router)
  add_executable(page_api_router_test ${CMAKE_CURRENT_LIST_DIR}/page_api_router_test.cpp)
  target_link_libraries(page_api_router_test PRIVATE shell_api_router GTest::gtest_main)
  target_compile_options(page_api_router_test PRIVATE ${VIMEL_WARNINGS})
  gtest_discover_tests(page_api_router_test)
endif()
