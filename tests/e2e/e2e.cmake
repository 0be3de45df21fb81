# End-to-end tests: every tests/e2e/**/test_*.py file is one ctest entry, run with Debian's
# python3 and pytest against the programs of this build folder. Each file starts its own Xvfb,
# window manager and local servers (see README.md here), so entries may run in parallel.
find_program(VIMEL_E2E_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(VIMEL_E2E_PYTHON)
  execute_process(COMMAND ${VIMEL_E2E_PYTHON} -c "import pytest"
                  RESULT_VARIABLE pytest_missing OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT VIMEL_E2E_PYTHON OR pytest_missing)
  message(WARNING "/usr/bin/python3 with pytest (python3-pytest) not found: "
                  "end-to-end tests are not registered; run scripts/deps.sh")
  return()
endif()

file(GLOB_RECURSE e2e_test_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.py)
list(SORT e2e_test_files)
foreach(test_file IN LISTS e2e_test_files)
  file(RELATIVE_PATH relative ${CMAKE_CURRENT_LIST_DIR} ${test_file})
  string(REGEX REPLACE "\\.py$" "" name "${relative}")
  string(REPLACE "/" "." name "${name}")
  add_test(NAME e2e.${name}
           COMMAND ${VIMEL_E2E_PYTHON} -m pytest -q -p no:cacheprovider --tb=short -rfEs
                   ${relative}
           WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(e2e.${name} PROPERTIES
    ENVIRONMENT "VIMEL_BUILD_DIR=${CMAKE_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1"
    TIMEOUT 600
    PROCESSORS 2
    LABELS e2e)
endforeach()
