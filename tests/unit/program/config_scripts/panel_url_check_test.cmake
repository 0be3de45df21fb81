# Script mode: the configure-time panel URL check, case by case. Each case runs the check in a
# cmake process of its own and compares the outcome (and the message of a refusal).
set(failures 0)
function(expect url domain expected)  # expected: "ok" or a text the error message must contain
  execute_process(
    COMMAND ${CMAKE_COMMAND} "-DURL=${url}" "-DDOMAIN=${domain}" -DCHECK_SCRIPT=${CHECK_SCRIPT}
            -P ${CMAKE_CURRENT_LIST_DIR}/panel_url_check_one.cmake
    RESULT_VARIABLE result ERROR_VARIABLE message OUTPUT_QUIET)
  if(expected STREQUAL "ok")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "\"${url}\" on ${domain}: refused, expected accepted:\n${message}")
    endif()
  else()
    string(REGEX REPLACE "[ \n]+" " " flat "${message}")
    if(result EQUAL 0)
      message(SEND_ERROR "\"${url}\" on ${domain}: accepted, expected \"${expected}\"")
    elseif(NOT flat MATCHES "${expected}")
      message(SEND_ERROR "\"${url}\" on ${domain}: message lacks \"${expected}\":\n${message}")
    endif()
  endif()
endfunction()

set(neither "is neither the panel domain")

# Hosts on the panel domain or a subdomain, any case, with user info and port.
expect("https://panel.vimel.io/app/volunteer?standalone=1" vimel.io ok)
expect("https://vimel.io/" vimel.io ok)
expect("http://a.b.vimel.io:8080/x" vimel.io ok)
expect("https://user:pw@panel.vimel.io/" vimel.io ok)
expect("https://PANEL.Vimel.IO/" vimel.io ok)
expect("https:panel.vimel.io/" vimel.io ok)
expect("https:\\\\panel.vimel.io\\x" vimel.io ok)
# Not remote: the local page, nothing to check.
expect("" vimel.io ok)
expect("index.html" vimel.io ok)
expect("HTTPS://evil.example/" vimel.io ok)
# Other hosts, including look-alikes and hosts hidden behind user info or backslashes.
expect("https://evil.example/" vimel.io "host \"evil.example\" ${neither}")
expect("https://panel.vimel.io.evil.example/" vimel.io "${neither}")
expect("https://xvimel.io/" vimel.io "${neither}")
expect("https://evil.example\\@panel.vimel.io/" vimel.io "host \"evil.example\" ${neither}")
expect("https://panel.vimel.io@evil.example/" vimel.io "host \"evil.example\" ${neither}")
expect("https://panel.vimel.io./" vimel.io "${neither}")
expect("https://1.2.3.4/" vimel.io "${neither}")
expect("https://vimel.io.:443/" vimel.io "${neither}")
# Hosts the simple reader refuses to guess at.
expect("https://panel%2evimel.io/" vimel.io "plain ASCII domain name")
expect("https://[::1]/" vimel.io "plain ASCII domain name")
expect("https://pänel.vimel.io/" vimel.io "plain ASCII domain name")
expect("https://" vimel.io "has no host")
expect("https://panel.vimel.io /" vimel.io "white space or a control character")
expect("httpx://panel.vimel.io/" vimel.io "not an http: or https: address")
expect("http" vimel.io "not an http: or https: address")
# The domain itself must be a plain lower-case host name.
expect("https://panel.vimel.io/" Vimel.IO "is not a lower-case host name")
expect("https://panel.vimel.io/" "vimel..io" "is not a lower-case host name")
expect("https://panel.vimel.io/" "" "is not a lower-case host name")
