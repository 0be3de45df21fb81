# The native end of page calls (access decision, built-ins, hand-over) under arbitrary origins,
# command literals and payloads. New inputs go to a folder in the build tree.
if(TARGET shell_api_router)
  add_executable(fuzz_page_call ${CMAKE_CURRENT_LIST_DIR}/fuzz_page_call.cpp)
  target_include_directories(fuzz_page_call PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit)
  target_link_libraries(fuzz_page_call PRIVATE shell_api_router)
  target_compile_options(fuzz_page_call PRIVATE ${VIMEL_WARNINGS} -fsanitize=fuzzer)
  target_link_options(fuzz_page_call PRIVATE -fsanitize=fuzzer)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/found/page_call)
  add_test(NAME fuzz_page_call
           COMMAND fuzz_page_call -seed=1 -runs=20000 ${CMAKE_CURRENT_BINARY_DIR}/found/page_call
                   ${CMAKE_CURRENT_LIST_DIR}/corpus/page_call)
endif()
