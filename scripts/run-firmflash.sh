#!/usr/bin/env bash
# Runs Firmflash against the simulated handheld's flashing side:
#   bash scripts/run-firmflash.sh BUILD_DIR [kavri-flash-sim options, e.g. --pace 57600]
# The settings go into BUILD_DIR/firmflash-session/ (made afresh), with COM3
# mapped to the simulator's pseudo-terminal; your own settings are not touched.
# Firmflash needs a display (DISPLAY=...); the simulator's report is printed
# when Firmflash ends.
set -euo pipefail
build=$(cd "${1:?usage: run-firmflash.sh BUILD_DIR [simulator options]}" && pwd)
shift
session="$build/firmflash-session"
rm -rf "$session"
mkdir -p "$session/config/kavri" "$session/runtime"
chmod 700 "$session/runtime"

"$build/sim/flash/kavri-flash-sim" --loader "$build/tools/firmflash/payloads/loader.s19" \
    --image "$build/tools/firmflash/payloads/image.ros" "$@" \
    >"$session/device.txt" 2>"$session/handheld-report.txt" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    [ -s "$session/device.txt" ] && break
    sleep 0.1
done
device=$(head -n1 "$session/device.txt")
cat >"$session/config/kavri/HKEY_CURRENT_USER.ini" <<INI
[Software\\VB and VBA Program Settings\\QENTU PDA\\KavriX]
SerialPort=COM3
ComSetting=57600
[Software\\Kavri\\SerialDevices]
COM3=$device
INI
echo "simulated handheld on $device (COM3)"

# Leaks inside the system libraries are not the suite's (a sanitizer build reports them).
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
XDG_CONFIG_HOME="$session/config" XDG_RUNTIME_DIR="$session/runtime" \
    "$build/tools/firmflash/Firmflash" || true
kill -TERM "$sim"
wait "$sim" || true
trap - EXIT
cat "$session/handheld-report.txt"
echo "Version after the run: $(grep -i '^Version=' "$session/config/kavri/HKEY_CURRENT_USER.ini" || echo '(not written)')"
