#!/bin/sh
# Stand-in for the provider's installation scripts (vasa_update.sh, vasa_restart.sh): records
# each call with the time and its arguments, and exits 0.
#   VASA_INSTALLER_LOG    where the record goes (default: installer_calls.log beside the script)
#   VASA_INSTALLER_PROBE  a file; the record says whether it existed at the call
#   VASA_INSTALLER_EXIT   the exit status to give (default 0), for a failing script
log=${VASA_INSTALLER_LOG:-$(dirname "$0")/installer_calls.log}
line="$(date +%s.%N) $(basename "$0")"
for arg in "$@"; do line="$line $arg"; done
if [ -n "${VASA_INSTALLER_PROBE:-}" ]; then
  if [ -e "$VASA_INSTALLER_PROBE" ]; then line="$line probe=present"; else line="$line probe=absent"; fi
fi
echo "$line" >>"$log"
exit "${VASA_INSTALLER_EXIT:-0}"
