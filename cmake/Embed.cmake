# embed_text(TARGET target FILE path SYMBOL name [NAMESPACE ns] [SUBSTITUTE])
# Compiles the file's bytes into `target` as
#   namespace ns { extern const char name[]; extern const std::size_t name_size; }
# with a header "<name>.hpp" in the target's generated include directory. With SUBSTITUTE, the
# file first goes through configure_file(@ONLY), so @VAR@ takes the value of a CMake variable.
function(embed_text)
  cmake_parse_arguments(E "SUBSTITUTE" "TARGET;FILE;SYMBOL;NAMESPACE" "" ${ARGN})
  if(NOT E_NAMESPACE)
    set(E_NAMESPACE embedded)
  endif()
  get_filename_component(src "${E_FILE}" ABSOLUTE)
  set(gen_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  file(MAKE_DIRECTORY "${gen_dir}")
  if(E_SUBSTITUTE)
    configure_file("${src}" "${gen_dir}/${E_SYMBOL}.in" @ONLY)
    set(src "${gen_dir}/${E_SYMBOL}.in")
  endif()
  set(out_cpp "${gen_dir}/${E_SYMBOL}.cpp")
  set(out_hpp "${gen_dir}/${E_SYMBOL}.hpp")
  add_custom_command(
    OUTPUT "${out_cpp}" "${out_hpp}"
    COMMAND ${CMAKE_COMMAND} -DIN=${src} -DOUT_CPP=${out_cpp} -DOUT_HPP=${out_hpp}
            -DSYMBOL=${E_SYMBOL} -DNS=${E_NAMESPACE} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS "${src}" ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    VERBATIM)
  target_sources(${E_TARGET} PRIVATE "${out_cpp}")
  target_include_directories(${E_TARGET} PUBLIC "${gen_dir}")
endfunction()
