# The command table's argument decoding under arbitrary payloads. New inputs that libFuzzer finds
# go to a folder in the build tree, never into the seed corpus.
add_executable(fuzz_args ${CMAKE_CURRENT_LIST_DIR}/fuzz_args.cpp)
target_include_directories(fuzz_args PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit)
target_link_libraries(fuzz_args PRIVATE vimel_commands shell_invoke nlohmann_json::nlohmann_json)
target_compile_options(fuzz_args PRIVATE ${VIMEL_WARNINGS} -fsanitize=fuzzer)
target_link_options(fuzz_args PRIVATE -fsanitize=fuzzer)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/found/args)
add_test(NAME fuzz_args
         COMMAND fuzz_args -seed=1 -runs=20000 ${CMAKE_CURRENT_BINARY_DIR}/found/args
                 ${CMAKE_CURRENT_LIST_DIR}/corpus/args)
