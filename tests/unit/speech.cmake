# Speech commands and child processes, against a recording speech client first on PATH.
add_executable(speech_fake_client ${CMAKE_CURRENT_LIST_DIR}/speech_fake_client.cpp)
target_compile_options(speech_fake_client PRIVATE ${VIMEL_WARNINGS})

add_executable(speech_test ${CMAKE_CURRENT_LIST_DIR}/speech_test.cpp)
target_link_libraries(speech_test PRIVATE vimel_speech ICU::uc GTest::gtest_main)
target_compile_definitions(speech_test PRIVATE
  VIMEL_FAKE_SPEECH_CLIENT="$<TARGET_FILE:speech_fake_client>")
target_compile_options(speech_test PRIVATE ${VIMEL_WARNINGS})
add_dependencies(speech_test speech_fake_client)
gtest_discover_tests(speech_test)

add_executable(process_test ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp)
target_link_libraries(process_test PRIVATE vimel_speech GTest::gtest_main)
target_compile_definitions(process_test PRIVATE
  VIMEL_FAKE_SPEECH_CLIENT="$<TARGET_FILE:speech_fake_client>")
target_compile_options(process_test PRIVATE ${VIMEL_WARNINGS})
gtest_discover_tests(process_test)

# One check against the real speech client and a private speech server.
add_executable(speech_say ${CMAKE_CURRENT_LIST_DIR}/speech_say.cpp)
target_link_libraries(speech_say PRIVATE vimel_speech)
target_compile_options(speech_say PRIVATE ${VIMEL_WARNINGS})
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME speech_real_client
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/speech_real_client.py
                   $<TARGET_FILE:speech_say>)
  set_tests_properties(speech_real_client PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 30)
endif()
