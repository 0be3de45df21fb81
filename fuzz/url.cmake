# Fuzz target of the URL parser (parse with and without a base, serialize, reparse, setters).
add_executable(fuzz_url ${CMAKE_CURRENT_LIST_DIR}/fuzz_url.cpp)
target_link_libraries(fuzz_url PRIVATE shell_url)
target_compile_options(fuzz_url PRIVATE ${VIMEL_WARNINGS} -fsanitize=fuzzer)
target_link_options(fuzz_url PRIVATE -fsanitize=fuzzer)
add_test(NAME fuzz_url COMMAND fuzz_url -seed=1 -runs=20000 ${CMAKE_CURRENT_LIST_DIR}/corpus/url)
