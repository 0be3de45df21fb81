# libFuzzer target for the URL pattern code; `make test` runs it briefly over its seed corpus.
# The pattern sources are compiled into the target itself so that libFuzzer sees their coverage
# (a plain link to shell_urlpattern would instrument only this file).
get_target_property(urlpattern_sources shell_urlpattern SOURCES)
get_target_property(urlpattern_dir shell_urlpattern SOURCE_DIR)
list(TRANSFORM urlpattern_sources PREPEND ${urlpattern_dir}/)
add_executable(fuzz_url_pattern ${CMAKE_CURRENT_LIST_DIR}/fuzz_url_pattern.cpp
                                ${urlpattern_sources})
target_include_directories(fuzz_url_pattern PRIVATE ${PROJECT_SOURCE_DIR}/shell/include)
target_link_libraries(fuzz_url_pattern PRIVATE shell_url shell_base ICU::uc)
target_compile_options(fuzz_url_pattern PRIVATE ${VIMEL_WARNINGS} -fsanitize=fuzzer)
target_link_options(fuzz_url_pattern PRIVATE -fsanitize=fuzzer)
# New inputs that libFuzzer finds go to a folder in the build tree, never into the seed corpus.
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/found/url_pattern)
add_test(NAME fuzz_url_pattern
         COMMAND fuzz_url_pattern -seed=1 -runs=20000 ${CMAKE_CURRENT_BINARY_DIR}/found/url_pattern
                 ${CMAKE_CURRENT_LIST_DIR}/corpus/url_pattern)
