# Fuzz target of the URL parser (parse with and without a base, serialize, reparse, setters).
add_executable(fuzz_url ${CMAKE_CURRENT_LIST_DIR}/fuzz_url.cpp)
target_link_libraries(fuzz_url PRIVATE shell_url)
target_compile_options(fuzz_url PRIVATE ${VIMEL_WARNINGS} -fsanitize=fuzzer)
target_link_options(fuzz_url PRIVATE -fsanitize=fuzzer)
# libFuzzer adds the inputs it finds to its first corpus folder: that is an emptied scratch folder
# in the build tree, so that the run stays the same every time and the seed corpus stays as
# committed.
add_test(NAME fuzz_url
         COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && exec \"$2\" -seed=1 -runs=20000 \"$1\" \"$3\""
                 fuzz_url ${CMAKE_CURRENT_BINARY_DIR}/corpus-scratch/url $<TARGET_FILE:fuzz_url>
                 ${CMAKE_CURRENT_LIST_DIR}/corpus/url)
