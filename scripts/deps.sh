#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the window need.
# The one list of system packages; run.sh and test.sh both call this.
# Arguments name sets below or packages wanted besides these (hardening.sh's
# compiler).
set -euo pipefail

PACKAGES=(
    build-essential
    cmake
    qtbase5-dev
    qtbase5-private-dev
    libqt5serialport5-dev
    # Signatures: libsodium checks them, pkg-config finds it, and the tests
    # make theirs with the real minisign.
    libsodium-dev
    pkg-config
    minisign
    xvfb
    xauth
    fonts-wqy-microhei
    fonts-liberation2
    python3
    openssl
    dbus-daemon
    qttranslations5-l10n
)

# Sets named by the scripts that need them.
# qt6: the build on Qt 6 (test-qt6.sh).
QT6=(qt6-base-dev qt6-base-private-dev qt6-serialport-dev qt6-translations-l10n)
# package: making, checking and trying the Debian package (package-deb.sh,
# try-deb.sh); CPack finds the programs to scan for libraries with file.
PACKAGE=(dpkg-dev fakeroot file lintian appstream desktop-file-utils x11-utils xdotool)

for arg in "$@"; do
    case $arg in
    qt6) PACKAGES+=("${QT6[@]}") ;;
    package) PACKAGES+=("${PACKAGE[@]}") ;;
    *) PACKAGES+=("$arg") ;;
    esac
done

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
