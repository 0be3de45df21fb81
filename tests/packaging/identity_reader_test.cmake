# Script mode: the configure-time reader of config/identity.hpp, on small headers written here.
# Each case runs in a cmake process of its own, since a refusal ends the script; the value read
# is compared byte for byte (as hex).
cmake_minimum_required(VERSION 3.25)

# A header with every value plain, and `description` given as DESCRIPTION (C++ source text).
function(write_header path description)
  file(WRITE "${path}" "// test header
#pragma once
#include <string_view>
namespace vimel::identity {
inline constexpr std::string_view product_name = \"Vimel-volunteer\";
inline constexpr std::string_view version = \"1.0.0\";
inline constexpr std::string_view identifier = \"io.vimel.desktop.volunteer\";
inline constexpr std::string_view authors = \"Vimel\";
${description}
inline constexpr std::string_view local_scheme = \"vimel\";
}
")
endfunction()

set(d "inline constexpr std::string_view description = ")
# name | description line | expected: "hex:<bytes of the value>" or a piece of the message
# (a CMake list cannot hold ";", so the lines write it as @SEMI@, and a line break as @NL@)
set(cases
    "an escaped dash, as the program writes it|${d}\"a \\u2014 b\"@SEMI@|hex:6120e280942062"
    "text as UTF-8 in the source|${d}\"داوطلب\"@SEMI@|hex:d8afd8a7d988d8b7d984d8a8"
    "a character outside the basic plane|${d}\"\\U0001F600\"@SEMI@|hex:f09f9880"
    "quote and backslash escapes|${d}\"a\\\"b\\\\c\\'\"@SEMI@|hex:6122625c6327"
    "a semicolon|${d}\"a@SEMI@b\"@SEMI@|hex:613b62"
    "missing|// no description|exactly once"
    "defined twice|${d}\"a\"@SEMI@@NL@${d}\"b\"@SEMI@|exactly once"
    "an escape that is not read|${d}\"a\\nb\"@SEMI@|escape \\\\n"
    "a lone surrogate|${d}\"\\uD800\"@SEMI@|not a character"
    "a NUL character|${d}\"\\u0000\"@SEMI@|not a character"
    "empty|${d}\"\"@SEMI@|is empty"
    "not a plain literal|${d}\"a\" \"b\"@SEMI@|exactly once")

file(MAKE_DIRECTORY "${WORK_DIR}")
set(failures "")
foreach(case IN LISTS cases)
  string(FIND "${case}" "|" first)
  string(SUBSTRING "${case}" 0 ${first} name)
  math(EXPR start "${first} + 1")
  string(SUBSTRING "${case}" ${start} -1 rest)
  string(FIND "${rest}" "|" last REVERSE)
  string(SUBSTRING "${rest}" 0 ${last} line)
  math(EXPR start "${last} + 1")
  string(SUBSTRING "${rest}" ${start} -1 expected)
  string(REPLACE "@NL@" "\n" line "${line}")
  string(REPLACE "@SEMI@" ";" line "${line}")

  write_header("${WORK_DIR}/identity.hpp" "${line}")
  file(WRITE "${WORK_DIR}/case.cmake" "include(\"${MODULE}\")
vimel_read_identity(FILE \"${WORK_DIR}/identity.hpp\" PREFIX ID)
file(WRITE \"${WORK_DIR}/value\" \"\${ID_DESCRIPTION}\")
if(NOT ID_PRODUCT_NAME STREQUAL \"Vimel-volunteer\" OR NOT ID_VERSION STREQUAL \"1.0.0\")
  message(FATAL_ERROR \"the other values were misread\")
endif()
")
  file(REMOVE "${WORK_DIR}/value")
  execute_process(COMMAND ${CMAKE_COMMAND} -P "${WORK_DIR}/case.cmake"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " flat "${out}${err}")
  if(expected MATCHES "^hex:(.*)$")
    set(want "${CMAKE_MATCH_1}")
    if(NOT result EQUAL 0)
      string(APPEND failures "${name}: refused\n${err}\n")
    else()
      file(READ "${WORK_DIR}/value" got HEX)
      if(NOT got STREQUAL want)
        string(APPEND failures "${name}: read as ${got}, expected ${want}\n")
      endif()
    endif()
  elseif(result EQUAL 0)
    string(APPEND failures "${name}: accepted\n")
  elseif(NOT flat MATCHES "${expected}")
    string(APPEND failures "${name}: refused without \"${expected}\"\n${err}\n")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
