# vimel_speech: the speech commands and the child-process helpers they (and the installer
# hand-off) use. Display-free.
add_library(vimel_speech STATIC
  ${CMAKE_CURRENT_LIST_DIR}/speech.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process.cpp)
target_include_directories(vimel_speech PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vimel_speech PUBLIC shell_base)
target_compile_options(vimel_speech PRIVATE ${VIMEL_WARNINGS})
