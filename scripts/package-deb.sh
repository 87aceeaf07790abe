#!/usr/bin/env bash
# Makes the Debian package vantrel-tool_VERSION-1_ARCH.deb in build-deb/ (or
# $BUILD_DIR) from the install rules, checks it with lintian and prints its
# path on the last line. Arguments go to CMake's configure step, e.g.
# -DVANTREL_INSTALL_SIM=ON to take gimbal-sim and the demo window along.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh package
BUILD_DIR=${BUILD_DIR:-build-deb}

# Debian's hardening flags. CMake takes CXXFLAGS and LDFLAGS from the
# environment on the first configure, but not CPPFLAGS.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CXXFLAGS="$CPPFLAGS $CXXFLAGS"
# The package's dates come from the last commit, so that one commit makes one
# package.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
fi

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target vantrel_installed
rm -f "$BUILD_DIR"/vantrel-tool_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
debs=("$BUILD_DIR"/vantrel-tool_*.deb)
deb=${debs[0]}

echo "== desktop-file-validate, appstreamcli validate"
desktop-file-validate "$BUILD_DIR"/packaging/linux/*.desktop
appstreamcli validate --no-net --pedantic "$BUILD_DIR"/packaging/linux/*.metainfo.xml

echo "== lintian $deb"
# Errors fail the script; warnings and notes are shown.
lintian --fail-on error --display-info "$deb"
echo "$deb"
