# Fuzz targets of the installer download and hand-off: the base64 decoder, the installer-name
# cleaner, and the signature, comment, key and version parsers.
foreach(name base64 installer_name signature)
  add_executable(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp)
  target_link_libraries(fuzz_${name} PRIVATE vimel_update)
  target_compile_options(fuzz_${name} PRIVATE ${VIMEL_WARNINGS} -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  # New inputs go to a folder in the build tree, never into the seed corpus.
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/found/${name})
  add_test(NAME fuzz_${name}
           COMMAND fuzz_${name} -seed=1 -runs=20000 ${CMAKE_CURRENT_BINARY_DIR}/found/${name}
                   ${CMAKE_CURRENT_LIST_DIR}/corpus/${name})
endforeach()
