# Script mode: the configure-time check of VIMEL_DEVELOPMENT_CERTIFICATE, case by case, each in
# a cmake process of its own (CHECK_SCRIPT and WORK_DIR given with -D).
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/folder.pem")
set(begin "-----BEGIN CERTIFICATE-----\n")
set(end "-----END CERTIFICATE-----\n")
set(body "MIIBfzCCASWgAwIBAgIUXbase64bodyOfACertificate0123456789abcdefgh\n")
set(key_block "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEGCCqGSM49\n-----END PRIVATE KEY-----\n")
file(WRITE "${WORK_DIR}/localhost.pem" "${begin}${body}${end}")
file(WRITE "${WORK_DIR}/localhost.key" "${key_block}")
file(WRITE "${WORK_DIR}/with-key.pem" "${begin}${body}${end}${key_block}")
file(WRITE "${WORK_DIR}/ec-key.pem" "${begin}${body}${end}-----BEGIN EC PRIVATE KEY-----\nx\n-----END EC PRIVATE KEY-----\n")
file(WRITE "${WORK_DIR}/two.pem" "${begin}${body}${end}${begin}${body}${end}")
file(WRITE "${WORK_DIR}/empty.pem" "")
file(WRITE "${WORK_DIR}/unended.pem" "${begin}${body}")
string(REPEAT "${body}" 1100 many_lines)
file(WRITE "${WORK_DIR}/large.pem" "${begin}${many_lines}${end}")

function(expect certificate url key expected)  # expected: "ok" or a text the message must contain
  if(NOT certificate STREQUAL "")
    set(certificate "${WORK_DIR}/${certificate}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} "-DCERTIFICATE=${certificate}" "-DURL=${url}" "-DKEY=${key}"
            -DCHECK_SCRIPT=${CHECK_SCRIPT}
            -P ${CMAKE_CURRENT_LIST_DIR}/development_certificate_check_one.cmake
    RESULT_VARIABLE result ERROR_VARIABLE message OUTPUT_QUIET)
  string(REGEX REPLACE "[ \n]+" " " flat "${message}")
  set(what "\"${certificate}\" for \"${url}\" (key \"${key}\")")
  if(expected STREQUAL "ok")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${what}: refused, expected accepted:\n${message}")
    endif()
  elseif(result EQUAL 0)
    message(SEND_ERROR "${what}: accepted, expected \"${expected}\"")
  elseif(NOT flat MATCHES "${expected}")
    message(SEND_ERROR "${what}: message lacks \"${expected}\":\n${message}")
  endif()
endfunction()

set(local "https://localhost:8443/app/volunteer?standalone=1")
set(key "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3")
set(with_key "cannot be combined with VIMEL_UPDATE_PUBLIC_KEY")
set(not_local "is trusted for a panel on this machine only")

# Without a certificate nothing is checked: the shipped settings, key or not.
expect("" "https://panel.vimel.io/app/volunteer?standalone=1" "${key}" ok)
expect("" "" "" ok)

# A certificate for a panel on localhost, or on a name under .localhost.
expect(localhost.pem "${local}" "" ok)
expect(localhost.pem "https://localhost/" "" ok)
expect(localhost.pem "https://panel.localhost:8443/" "" ok)
expect(localhost.pem "https://LocalHost:8443/" "" ok)
expect(localhost.pem "https://dev@localhost:8443/" "" ok)

# Never together with an update signing key.
expect(localhost.pem "${local}" "${key}" "${with_key}")
expect(localhost.pem "${local}" "x" "${with_key}")

# Only for https on this machine.
foreach(url "http://localhost:8080/" "https://panel.vimel.io/app" "https://localhost.vimel.io/"
            "https://xlocalhost/" "https://localhostx/" "https://evil.example/localhost"
            "https://evil.example?localhost" "https://localhost@evil.example/" "HTTPS://localhost/"
            "index.html" "")
  expect(localhost.pem "${url}" "" "${not_local}")
endforeach()

# One PEM certificate and no private key.
expect(localhost.key "${local}" "" "holds a private key")
expect(with-key.pem "${local}" "" "holds a private key")
expect(ec-key.pem "${local}" "" "holds a private key")
expect(two.pem "${local}" "" "must hold exactly one PEM certificate")
expect(empty.pem "${local}" "" "must hold exactly one PEM certificate")
expect(unended.pem "${local}" "" "must hold exactly one PEM certificate")
expect(large.pem "${local}" "" "a PEM certificate is a few kilobytes")
expect(folder.pem "${local}" "" "is not a file")
expect(missing.pem "${local}" "" "is not a file")
file(REMOVE_RECURSE "${WORK_DIR}")
