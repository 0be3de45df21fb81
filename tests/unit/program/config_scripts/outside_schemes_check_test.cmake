# Script mode: the configure-time check of VIMEL_OUTSIDE_SCHEMES, case by case, each in a cmake
# process of its own (CHECK_SCRIPT given with -D).
function(expect schemes expected)  # expected: "ok" or a text the error message must contain
  execute_process(
    COMMAND ${CMAKE_COMMAND} "-DSCHEMES=${schemes}" -DCHECK_SCRIPT=${CHECK_SCRIPT}
            -P ${CMAKE_CURRENT_LIST_DIR}/outside_schemes_check_one.cmake
    RESULT_VARIABLE result ERROR_VARIABLE message OUTPUT_QUIET)
  string(REGEX REPLACE "[ \n]+" " " flat "${message}")
  if(expected STREQUAL "ok")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "\"${schemes}\": refused, expected accepted:\n${message}")
    endif()
  elseif(result EQUAL 0)
    message(SEND_ERROR "\"${schemes}\": accepted, expected \"${expected}\"")
  elseif(NOT flat MATCHES "${expected}")
    message(SEND_ERROR "\"${schemes}\": message lacks \"${expected}\":\n${message}")
  endif()
endfunction()

set(not_scheme "is not a scheme")
set(own "is one of the window's own schemes")
expect("" ok)
expect("magnet" ok)
expect("magnet  xmpp web+vimel" ok)
expect("irc.x-y+z" ok)
expect("Magnet" "\"Magnet\" ${not_scheme}")
expect("magnet:" "${not_scheme}")
expect("1abc" "${not_scheme}")
expect("smb://host" "${not_scheme}")
expect("a_b" "${not_scheme}")
expect("magnet é" "\"é\" ${not_scheme}")
foreach(scheme http https mailto tel sms file data javascript about blob vimel vimel-ipc)
  expect("magnet ${scheme}" "\"${scheme}\" ${own}")
endforeach()
