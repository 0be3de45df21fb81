# URL parsing benchmark (bench/url/run.sh): our parser over the urltestdata inputs without a
# base; the baseline is Node's built-in URL (bench/url/baseline.mjs), needing no build.
add_executable(bench_url ${CMAKE_CURRENT_LIST_DIR}/url/bench_url.cpp)
target_link_libraries(bench_url PRIVATE shell_url nlohmann_json::nlohmann_json)
target_compile_options(bench_url PRIVATE ${VIMEL_WARNINGS})
