# Script mode: runs the VIMEL_DEVELOPMENT_CERTIFICATE check once (CERTIFICATE, URL, KEY and
# CHECK_SCRIPT given with -D); an accepted certificate's text must come back as the file holds it.
include(${CHECK_SCRIPT})
vimel_check_development_certificate(CERTIFICATE "${CERTIFICATE}" URL "${URL}"
                                    UPDATE_PUBLIC_KEY "${KEY}" TEXT_VARIABLE text)
if(CERTIFICATE STREQUAL "")
  set(expected "")
else()
  file(READ "${CERTIFICATE}" expected)
endif()
if(NOT text STREQUAL expected)
  message(FATAL_ERROR "accepted, but the text given back is not the file's:\n${text}")
endif()
