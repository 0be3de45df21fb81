# Script mode: runs the VIMEL_EXTRA_TOP_ORIGINS check once (ORIGINS, CHECK_SCRIPT given with -D).
include(${CHECK_SCRIPT})
vimel_check_extra_top_origins(ORIGINS "${ORIGINS}")
