# Benchmarks of the installer download: our base64 decoder against GLib's (base64), and the
# streamed download through the page API against a bare web view (update).
pkg_check_modules(BENCH_GLIB IMPORTED_TARGET glib-2.0)
if(BENCH_GLIB_FOUND)
  add_executable(bench_base64 ${CMAKE_CURRENT_LIST_DIR}/base64/bench_base64.cpp)
  target_link_libraries(bench_base64 PRIVATE vimel_update PkgConfig::BENCH_GLIB)
  target_compile_options(bench_base64 PRIVATE ${VIMEL_WARNINGS})
endif()

# The bare-engine baseline of the update benchmark.
if(NOT VIMEL_PURE_ONLY)
  add_executable(bench_update_baseline ${CMAKE_CURRENT_LIST_DIR}/update/baseline.c
                                       ${CMAKE_CURRENT_LIST_DIR}/common/bare_view.c)
  target_link_libraries(bench_update_baseline PRIVATE PkgConfig::WEBKIT PkgConfig::SOUP)
  target_compile_options(bench_update_baseline PRIVATE ${VIMEL_WARNINGS})
endif()
