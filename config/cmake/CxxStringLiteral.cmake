# vimel_cxx_string_literal(<out-var> <text>)
# Sets <out-var> to the body of a C++ string literal holding exactly the bytes of <text>, every
# byte hex-escaped, so no configured value can end the literal or change the generated code.
function(vimel_cxx_string_literal out text)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()
