#!/usr/bin/env bash
# Stage of scripts/windows-test.sh: vantrel-cli.exe --all upgrades two
# gimbals, on COM9 and COM10, together and records each. Last, as COM10
# stays registered in the prefix.
# shellcheck source=scripts/windows/lib.sh
source "$(dirname "$0")/lib.sh"
need_tools
session
need_app

step "vantrel-cli.exe --all on COM9 and COM10"
make_package all 6144 4096 5120
"$wine" "$app/fakeport.exe" COM10 "USB Serial Device (COM10)" >/dev/null
"$linux/sim/gimbal-sim" --serial VT-WIN-ALL10 --firmware-after 1.3.00 \
    --save "$work/all-10.saved" >"$work/all-10.pty" 2>"$work/all-10.sim" &
sim10_pid=$!
extra_pids+=("$sim10_pid")
start_sim all-9 --serial VT-WIN-ALL9 --firmware-after 1.3.00 --save "$work/all-9.saved"
for _ in $(seq 100); do [ -s "$work/all-10.pty" ] && break; sleep 0.05; done
ln -sfn "$(head -1 "$work/all-10.pty")" "$WINEPREFIX/dosdevices/com10"
run_cli all "$wine" "$app/vantrel-cli.exe" upgrade "$(winpath "$work/all.bin")" --all \
    --report "$(winpath "$work/all.jsonl")"
stop_sim
kill "$sim10_pid" 2>/dev/null || true
wait "$sim10_pid" 2>/dev/null || true
extra_pids=()
check "--all: exit status 0 ($(code_of all))" [ "$(code_of all)" = 0 ]
check "--all: the summary counts both" grep -qx '2 ok, 0 failed' "$work/all.out"
for port in 9 10; do
    check "--all: COM$port holds the three images byte for byte" \
        saved_intact all "$work/all-$port.saved"
    check "--all: COM$port's record, firmware before and after" grep -q \
        "\"port\":\"COM$port\".*\"serial\":\"VT-WIN-ALL$port\".*\"firmware_before\":\"1.2.05\",\"firmware_after\":\"1.3.00\",\"result\":\"ok\"" \
        "$work/all.jsonl"
done
check "--all: nothing left in the temporary folder" temp_clean

end_stage
