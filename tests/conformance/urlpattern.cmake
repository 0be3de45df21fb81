# URL pattern conformance: the web-platform-tests data, read at test time.
add_executable(urlpattern_conformance_test ${CMAKE_CURRENT_LIST_DIR}/urlpattern_conformance_test.cpp)
target_link_libraries(urlpattern_conformance_test PRIVATE shell_urlpattern
                      nlohmann_json::nlohmann_json GTest::gtest_main)
target_compile_options(urlpattern_conformance_test PRIVATE ${VIMEL_WARNINGS})
target_compile_definitions(urlpattern_conformance_test PRIVATE
  VIMEL_URLPATTERN_TESTDATA="${PROJECT_SOURCE_DIR}/../shared/testdata/urlpattern/urlpatterntestdata.json")
gtest_discover_tests(urlpattern_conformance_test DISCOVERY_TIMEOUT 60)
