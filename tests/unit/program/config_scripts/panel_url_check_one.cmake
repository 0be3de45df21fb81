# Script mode: runs the panel URL check once (URL, DOMAIN, CHECK_SCRIPT given with -D).
include(${CHECK_SCRIPT})
vimel_check_panel_url(URL "${URL}" DOMAIN "${DOMAIN}")
