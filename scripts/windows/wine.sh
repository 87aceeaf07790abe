# shellcheck shell=bash disable=SC2034,SC2154
# Sourced by scripts/windows.sh and scripts/windows/lib.sh, with $build the
# Windows build folder: the Wine every Windows program of the build runs
# under, in the folder's own prefix (64-bit, quiet, no Mono or Gecko prompts,
# no menu entries or desktop files made for the Linux desktop).
export WINEPREFIX=$build/wine-prefix
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
