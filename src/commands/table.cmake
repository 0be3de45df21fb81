# The command table and its dispatcher (vimel_commands), and the program's access policy
# (vimel_access_policy). The production bodies join the table once the speech and update
# commands are built; tests use recording bodies.
add_library(vimel_commands STATIC ${CMAKE_CURRENT_LIST_DIR}/command_table.cpp)
target_include_directories(vimel_commands PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vimel_commands PUBLIC shell_base shell_invoke)
target_compile_options(vimel_commands PRIVATE ${VIMEL_WARNINGS})
if(TARGET vimel_speech AND TARGET vimel_update)
  target_sources(vimel_commands PRIVATE ${CMAKE_CURRENT_LIST_DIR}/bodies.cpp)
  target_link_libraries(vimel_commands PUBLIC vimel_speech vimel_update)
endif()

if(TARGET shell_policy)
  add_library(vimel_access_policy STATIC ${PROJECT_SOURCE_DIR}/config/access_policy.cpp)
  target_include_directories(vimel_access_policy PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vimel_access_policy PUBLIC shell_policy PRIVATE shell_url)
  target_compile_options(vimel_access_policy PRIVATE ${VIMEL_WARNINGS})
endif()
