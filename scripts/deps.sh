#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the window need.
# The one list of system packages; run.sh and test.sh both call this.
# Arguments name packages wanted besides these (hardening.sh's compiler).
set -euo pipefail

PACKAGES=(
    build-essential
    cmake
    qtbase5-dev
    libqt5serialport5-dev
    xvfb
    xauth
    fonts-wqy-microhei
    fonts-liberation2
    "$@"
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q "${missing[@]}"
