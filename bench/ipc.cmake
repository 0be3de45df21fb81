# ipc benchmark: the bare-engine baseline program (a message handler with reply, nothing else).
if(NOT VIMEL_PURE_ONLY)
  add_executable(bench_ipc_baseline ${CMAKE_CURRENT_LIST_DIR}/ipc/baseline.c
                                    ${CMAKE_CURRENT_LIST_DIR}/common/bare_view.c)
  target_link_libraries(bench_ipc_baseline PRIVATE PkgConfig::WEBKIT PkgConfig::SOUP)
  target_compile_options(bench_ipc_baseline PRIVATE ${VIMEL_WARNINGS})
endif()
