# Fuzz target of the speech commands' text handling (code-point cut, white-space trim, language
# code).
add_executable(fuzz_speech_text ${CMAKE_CURRENT_LIST_DIR}/fuzz_speech_text.cpp)
target_link_libraries(fuzz_speech_text PRIVATE vimel_speech)
target_compile_options(fuzz_speech_text PRIVATE ${VIMEL_WARNINGS} -fsanitize=fuzzer)
target_link_options(fuzz_speech_text PRIVATE -fsanitize=fuzzer)
# New inputs go to a folder in the build tree, never into the seed corpus.
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/found/speech_text)
add_test(NAME fuzz_speech_text
         COMMAND fuzz_speech_text -seed=1 -runs=50000 ${CMAKE_CURRENT_BINARY_DIR}/found/speech_text
                 ${CMAKE_CURRENT_LIST_DIR}/corpus/speech_text)
