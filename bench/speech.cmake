# Speech benchmark programs (bench/speech/run.sh): tts_speak timed per call, and a bare C
# baseline starting the same three processes.
add_executable(speech_bench ${CMAKE_CURRENT_LIST_DIR}/speech/speech_bench.cpp)
target_link_libraries(speech_bench PRIVATE vimel_speech)
target_compile_options(speech_bench PRIVATE ${VIMEL_WARNINGS})
add_executable(speech_bench_baseline ${CMAKE_CURRENT_LIST_DIR}/speech/baseline.c)
target_compile_options(speech_bench_baseline PRIVATE -Wall -Wextra -Werror)
