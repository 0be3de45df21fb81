# Script mode: runs the VIMEL_OUTSIDE_SCHEMES check once (SCHEMES, CHECK_SCRIPT given with -D).
include(${CHECK_SCRIPT})
vimel_check_outside_schemes(SCHEMES "${SCHEMES}")
