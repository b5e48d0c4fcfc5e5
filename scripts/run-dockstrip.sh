#!/usr/bin/env bash
# The launch bar Dockstrip on the program folder `make run` leaves, with that
# run's settings (XDG folders under run-session/), on the display in $DISPLAY.
# The suite's programs lie in separate folders of the build tree; the bar
# finds Pivane, Core, Tracereader and the viewers on the PATH, so those
# folders are put on it. Without a session bus (a bare Xvfb) one is started
# for the bar and the programs it starts.
#
#   bash scripts/run-dockstrip.sh [build folder] [Dockstrip options...]
set -euo pipefail

build=$(cd "${1:-build/run}" && pwd)
shift || true
run=$build/run-session
programs=$run/programs
bar=$build/dock/dockstrip/Dockstrip
for needed in "$bar" "$programs/Profile.mdb"; do
  if [ ! -e "$needed" ]; then
    echo "run-dockstrip: $needed is missing; run make run (or scripts/run-suite.sh) first" >&2
    exit 1
  fi
done
if [ -z "${DISPLAY:-}" ]; then
  echo "run-dockstrip: no DISPLAY; start an X server first (see the README)" >&2
  exit 1
fi

path=$build/dock/dockstrip:$build/sync/session:$build/tools/core:$build/tools/tracereader
for viewer in "$build"/viewers/*/; do
  path=$path:${viewer%/}
done
export PATH=$path:$PATH
export XDG_CONFIG_HOME=$run/config XDG_DATA_HOME=$run/data XDG_RUNTIME_DIR=$run/runtime
export KAVRI_DATA_DIR=$build/data
export QT_QPA_PLATFORM=xcb

cd "$programs"
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec "$bar" "$@"
fi
exec dbus-run-session -- "$bar" "$@"
