# Script mode: the configure-time check of VIMEL_EXTRA_TOP_ORIGINS, case by case, each in a
# cmake process of its own (CHECK_SCRIPT given with -D).
function(expect origins expected)  # expected: "ok" or a text the error message must contain
  execute_process(
    COMMAND ${CMAKE_COMMAND} "-DORIGINS=${origins}" -DCHECK_SCRIPT=${CHECK_SCRIPT}
            -P ${CMAKE_CURRENT_LIST_DIR}/extra_top_origins_check_one.cmake
    RESULT_VARIABLE result ERROR_VARIABLE message OUTPUT_QUIET)
  string(REGEX REPLACE "[ \n]+" " " flat "${message}")
  if(expected STREQUAL "ok")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "\"${origins}\": refused, expected accepted:\n${message}")
    endif()
  elseif(result EQUAL 0)
    message(SEND_ERROR "\"${origins}\": accepted, expected \"${expected}\"")
  elseif(NOT flat MATCHES "${expected}")
    message(SEND_ERROR "\"${origins}\": message lacks \"${expected}\":\n${message}")
  endif()
endfunction()

set(plain "is not a plain https origin")
expect("" ok)
expect("https://login.example.org" ok)
expect("https://login.example.org  https://id.example.net:8443" ok)
expect("http://login.example.org" "\"http://login.example.org\" ${plain}")
expect("https://login.example.org/" "${plain}")
expect("https://login.example.org/path" "${plain}")
expect("https://Login.example.org" "${plain}")
expect("https://user@login.example.org" "${plain}")
expect("https://login.example.org https://evil.example/x" "\"https://evil.example/x\" ${plain}")
expect("https://xn--pnel-5qa.example ok" "\"ok\" ${plain}")
expect("https://[::1]" "${plain}")
expect("https://login.example.org:443" "leave out the default port")
expect("https://login.example.org:70000" "ports up to 65535")
expect("https://login.example.org:0" "${plain}")
