# Script mode: the package-time check of the update signing key, case by case. Each case runs in
# a cmake process of its own, since a refusal ends the script.
cmake_minimum_required(VERSION 3.25)
set(valid_key "RWTiwt3lwW7xSwHPRzfZLy90TcvfTUkEX2mwpQOxQHOex/5yPc0P7hIB")
# name | key | ALLOW_UNSIGNED_UPDATES | expected: "ok" or a piece of the message
set(cases
    "missing key|||could never update itself"
    "blank key|   ||could never update itself"
    "missing key, allowed on purpose||1|ok"
    "allowed only by exactly 1||yes|could never update itself"
    "allowed only by exactly 1, not 0||0|could never update itself"
    "a key line|${valid_key}||ok"
    "a key line with the white space the program trims| ${valid_key}\n||ok"
    "a key line, unsigned allowed too|${valid_key}|1|ok"
    "the whole .pub file|untrusted comment: minisign public key 4BF16EC1E5DDC2E2 ${valid_key}||is not a public key line"
    "a key cut short|RWTiwt3lwW7xSwHPRzfZLy90TcvfTUkEX2mwpQOxQHOex/5yPc0P7hI||is not a public key line"
    "a key with a character outside base64|RWTiwt3lwW7xSwHPRzfZLy90TcvfTUkEX2mwpQOxQHOex-5yPc0P7hIB||is not a public key line"
    "a key of another kind|RWxiwt3lwW7xSwHPRzfZLy90TcvfTUkEX2mwpQOxQHOex/5yPc0P7hIB||is not a public key line"
    "a malformed key is refused even when unsigned is allowed|RWxx|1|is not a public key line")

file(MAKE_DIRECTORY "${WORK_DIR}")
set(failures "")
# Runs `call` (the module included first) in a cmake process of its own and compares its outcome
# with `expected`: "ok", or a piece of the refusal's message.
function(check_case name call expected)
  file(WRITE "${WORK_DIR}/case.cmake" "include(\"${MODULE}\")\n${call}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P "${WORK_DIR}/case.cmake"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " flat "${out}${err}")
  if(expected STREQUAL "ok")
    if(NOT result EQUAL 0)
      string(APPEND failures "${name}: refused\n${err}\n")
    endif()
  elseif(result EQUAL 0)
    string(APPEND failures "${name}: accepted\n")
  elseif(NOT flat MATCHES "${expected}")
    string(APPEND failures "${name}: refused without \"${expected}\"\n${err}\n")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 key)
  list(GET fields 2 allow)
  list(GET fields 3 expected)
  string(REPLACE "\\n" "\n" key "${key}")
  check_case("${name}"
             "vimel_check_package_update_key(KEY [==[${key}]==] ALLOW [==[${allow}]==])"
             "${expected}")
endforeach()
# A development build is refused whatever its key: name | certificate | expected.
set(development_cases
    "no development certificate||ok"
    "white space only|  |ok"
    "a development certificate|/home/dev/panel/cert.pem|this is a development build")
foreach(case IN LISTS development_cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 certificate)
  list(GET fields 2 expected)
  check_case("${name}"
             "vimel_check_package_not_development(CERTIFICATE [==[${certificate}]==])"
             "${expected}")
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
