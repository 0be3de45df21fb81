# Script mode: configuring the project with VIMEL_DEVELOPMENT_CERTIFICATE and an update signing
# key stops with the check's message; without the key it configures, and the shipped program is
# then the development build (development_build.cpp) rather than shipped_build.cpp.
# SOURCE_DIR and WORK_DIR given with -D.
file(REMOVE_RECURSE "${WORK_DIR}")
file(WRITE "${WORK_DIR}/localhost.pem"
     "-----BEGIN CERTIFICATE-----\nMIIBfzCCASWgAwIBAgIU\n-----END CERTIFICATE-----\n")
set(development -DVIMEL_PANEL_URL=https://localhost:8443/app/volunteer?standalone=1
    -DVIMEL_PANEL_DOMAIN=localhost -DVIMEL_DEVELOPMENT_CERTIFICATE=${WORK_DIR}/localhost.pem
    -DBUILD_TESTING=OFF)

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/with-key ${development}
          -DVIMEL_UPDATE_PUBLIC_KEY=RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE message)
string(REGEX REPLACE "[ \n]+" " " flat "${message}")
if(result EQUAL 0)
  message(SEND_ERROR "configuring a development certificate with an update key succeeded")
elseif(NOT flat MATCHES "VIMEL_DEVELOPMENT_CERTIFICATE cannot be combined with VIMEL_UPDATE_PUBLIC_KEY")
  message(SEND_ERROR "unexpected configure failure:\n${message}")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/development ${development}
          -G "Unix Makefiles"
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE message)
if(NOT result EQUAL 0)
  message(SEND_ERROR "configuring a development build failed:\n${message}")
else()
  file(READ "${WORK_DIR}/development/src/CMakeFiles/vimel-volunteer.dir/build.make" rules)
  if(NOT rules MATCHES "development_build\\.cpp" OR rules MATCHES "shipped_build\\.cpp")
    message(SEND_ERROR "the development build's program is not made from development_build.cpp")
  endif()
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
