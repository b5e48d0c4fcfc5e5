#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the suite need.
# Idempotent: packages already present are left alone, so a second run does nothing.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build make pkg-config
  qt6-base-dev qt6-multimedia-dev
  libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev
  dbus
  libgmime-3.0-dev
  dovecot-pop3d python3-aiosmtpd
  libxcb1-dev libxcb-ewmh-dev
  libsamplerate0-dev
  xvfb x11-apps x11-utils imagemagick openbox
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

# The mailer's tests start a dovecot of their own; the package's system service
# is not wanted, so it is stopped and kept from starting at boot.
if [[ " ${missing[*]} " == *" dovecot-pop3d "* ]] && [ -d /run/systemd/system ]; then
  "${SUDO[@]}" systemctl disable --now dovecot.service dovecot.socket >/dev/null 2>&1 || true
fi
