#!/usr/bin/env bash
# Stage of scripts/windows-test.sh: the folder of the zip holds exactly the
# DLLs its two programs load, as Wine reports them loaded.
# shellcheck source=scripts/windows/lib.sh
source "$(dirname "$0")/lib.sh"
need_tools
session
need_app

step "the DLLs the programs load"
# Every DLL of the folder is loaded by the programs, and nothing they load is
# missing from it.
start_sim loaddll
(cd "$work" && WINEDEBUG=+loaddll "$wine" "$app/vantrel-cli.exe" info --port COM9 \
    >/dev/null 2>"$work/loaddll-cli.log")
(cd "$work" && WINEDEBUG=+loaddll "$wine" "$app/Vantrel_Tool.exe" 2>"$work/loaddll-window.log" &)
if window_up; then
    close_window || true
fi
stop_sim
loaded=$(cat "$work"/loaddll-*.log | sed -n 's/.*Loaded L"\([^"]*\)".*/\1/p' |
    sed 's/\\\\/\\/g' | { grep -iF "$(winpath "$app")\\" || true; } | sed 's/.*\\//' |
    tr 'A-Z' 'a-z' | { grep -v '\.exe$' || true; } | sort -u)
shipped=$(cd "$app" && find . -iname '*.dll' | sed 's|.*/||' | tr 'A-Z' 'a-z' |
    grep -vx kqspshim.dll | sort -u)
echo "loaded from the folder: $(echo $loaded)"
# The patched serial DLL loads the shim in place of KERNEL32.
check "every DLL in the folder is loaded, and nothing else of the folder" \
    [ "$(echo "$loaded" | grep -vx kqspshim.dll)" = "$shipped" ]

end_stage
