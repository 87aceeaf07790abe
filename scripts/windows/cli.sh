#!/usr/bin/env bash
# Stage of scripts/windows-test.sh: vantrel-cli.exe from the zip against the
# Linux gimbal-sim behind COM9, a fresh simulator per case, each case also
# run with the Linux vantrel-cli and the two compared (output, exit status,
# the requests on the wire); its traces, version, help, a Chinese file name
# through a pipe and on a console, and Ctrl+C during an upgrade.
# shellcheck source=scripts/windows/lib.sh
source "$(dirname "$0")/lib.sh"
need_tools
session

step "vantrel-cli.exe from the zip against gimbal-sim on COM9"
need_app
# both CASE SIM_ARGS... -- CLI_ARGS...: the command against a fresh simulator,
# once with the Linux vantrel-cli and once with vantrel-cli.exe; PORT in the
# arguments stands for the port, SAVE for a folder of the run's own. Checks
# that both print the same, end with the same status and put the same
# requests on the wire.
both() {
    local case=$1
    shift
    local sim_args=()
    while [ "$1" != -- ]; do
        sim_args+=("$1")
        shift
    done
    shift
    local linux_args=("$@") win_args=("$@") linux_pty
    start_sim "$case.linux" "${sim_args[@]/SAVE/$work/$case.linux.saved}"
    linux_pty=$pty
    run_cli "$case.linux" env TMPDIR="$linux_temp" "$linux/cli/vantrel-cli" "${linux_args[@]/PORT/$pty}"
    stop_sim
    start_sim "$case.win" "${sim_args[@]/SAVE/$work/$case.win.saved}"
    run_cli "$case.win" "$wine" "$app/vantrel-cli.exe" "${win_args[@]/PORT/COM9}"
    stop_sim
    sed "s|$linux_pty|COM9|g" "$work/$case.linux.err" >"$work/$case.linux.err.com9"
    if cmp -s "$work/$case.linux.out" "$work/$case.win.out" &&
        cmp -s "$work/$case.linux.err.com9" "$work/$case.win.err" &&
        [ "$(code_of "$case.linux")" = "$(code_of "$case.win")" ] &&
        cmp -s "$work/$case.linux.sim" "$work/$case.win.sim"; then
        pass "$case: as on Linux (exit status $(code_of "$case.win"))"
    else
        fail "$case: differs from Linux (exit status $(code_of "$case.linux") on Linux," \
            "$(code_of "$case.win") on Windows)"
        diff "$work/$case.linux.out" "$work/$case.win.out" | head -20 || true
        diff "$work/$case.linux.err.com9" "$work/$case.win.err" | head -20 || true
        diff "$work/$case.linux.sim" "$work/$case.win.sim" | head -20 || true
    fi
}
last_error() { tail -1 "$work/$1.err"; }

both info-port --serial VT-WIN-0042 --firmware 2.3.49 -- --port PORT info
check "info-port: the identity" contains info-port.win.out "Serial Number:VT-WIN-0042"

both calibrate -- calibrate --port PORT
check "calibrate: completed" contains calibrate.win.out "IMU Calibration Completed"

make_package upgrade 6144 4096 5120
both upgrade --save SAVE -- --port PORT upgrade "$work/upgrade.bin"
check "upgrade: Upgrade Completed" contains upgrade.win.out "Upgrade Completed"
check "upgrade: the gimbal holds the three images byte for byte" \
    saved_intact upgrade "$work/upgrade.win.saved"
check "upgrade: nothing left in the temporary folder" temp_clean

# --trace: the Windows tool's trace holds the same bytes each way as the
# Linux tool's (Wine may cut the reads into other pieces), every line a record.
wire_bytes() { grep -E "^[0-9]+\.[0-9]{6} [$2] " "$work/$1" | cut -d' ' -f3- | tr ' ' '\n'; }
all_records() { ! grep -qvE '^[0-9]+\.[0-9]{6} ([<>] [0-9A-F]{2}( [0-9A-F]{2})*|# .+)$' "$work/$1"; }
make_package trace 1300 516 2052
for os in linux win; do
    start_sim "trace.$os" --fault y:block:2:wrong-ack
    if [ $os = linux ]; then
        run_cli trace.linux env TMPDIR="$linux_temp" "$linux/cli/vantrel-cli" \
            --trace "$work/trace.linux.txt" --port "$pty" upgrade "$work/trace.bin"
    else
        run_cli trace.win "$wine" "$app/vantrel-cli.exe" --trace "$(winpath "$work/trace.win.txt")" \
            --port COM9 upgrade "$(winpath "$work/trace.bin")"
    fi
    stop_sim
done
check "trace: exit status 1" [ "$(code_of trace.win)" = 1 ]
check "trace: every line a record" all_records trace.win.txt
check "trace: the bytes written as on Linux" \
    cmp -s <(wire_bytes trace.linux.txt '>') <(wire_bytes trace.win.txt '>')
check "trace: the bytes read as on Linux" \
    cmp -s <(wire_bytes trace.linux.txt '<') <(wire_bytes trace.win.txt '<')
check "trace: the failure" contains trace.win.txt \
    "# upgrade failed on the y axis at block 2: the bootloader sent a wrong acknowledgement"

both silent --silent -- info --port PORT
check "silent gimbal: exit status 1" [ "$(code_of silent.win)" = 1 ]
check "silent gimbal: says what did not come" contains silent.win.err "did not send its"

both wrong-ack --fault y:block:4:wrong-ack -- upgrade "$work/upgrade.bin" --port PORT
check "failing bootloader step: where and why" \
    contains wrong-ack.win.err "on the y axis at block 4: the bootloader sent a wrong acknowledgement"
check "failing bootloader step: nothing left in the temporary folder" temp_clean

both dropped --fault z:block:2:drop -- upgrade "$work/upgrade.bin" --port PORT
check "dropped link: reported" contains dropped.win.err "link to the gimbal on COM9 was lost"
check "dropped link: nothing left in the temporary folders" temp_clean
# The cable pulled at other steps, the kept trace written: Qt words a removal
# by the request it had pending, and the trace's timing changes which, so a
# few runs each must all tell the loss.
lost_every_time() {
    local fault run=0
    for fault in y:sync:drop y:erase:drop y:block:1:drop z:block:2:drop; do
        for _ in 1 2; do
            run=$((run + 1))
            start_sim "drop-$run" --fault "$fault"
            run_cli "drop-$run" "$wine" "$app/vantrel-cli.exe" upgrade "$(winpath "$work/upgrade.bin")" \
                --port COM9
            stop_sim
            contains "drop-$run.err" "link to the gimbal on COM9 was lost" ||
                { echo "$fault: $(last_error "drop-$run")"; return 1; }
        done
    done
}
check "dropped link at sync, erase and blocks, eight runs: each told as lost" lost_every_time

# A package signed on Linux by minisign: vantrel-cli.exe verifies it, names
# the signer as the Linux tool does and flashes it; a tampered copy, with the
# same signature, is refused before any byte.
minisign -G -W -p "$work/vendor.pub" -s "$work/vendor.key" >/dev/null
vendor_id=$(head -1 "$work/vendor.pub" | awk '{print $NF}')
make_package signed 6144 4096 5120
minisign -S -s "$work/vendor.key" -m "$work/signed.bin" -t "Vantrel gimbal firmware 1.3.00" >/dev/null
both signed --save SAVE -- --port PORT --trusted-key "$work/vendor.pub" upgrade "$work/signed.bin"
check "signed: names the signer" \
    contains signed.win.out "Signed by key $vendor_id: Vantrel gimbal firmware 1.3.00"
check "signed: the gimbal holds the three images byte for byte" \
    saved_intact signed "$work/signed.win.saved"
cp "$work/signed.bin" "$work/tampered.bin"
cp "$work/signed.bin.minisig" "$work/tampered.bin.minisig"
printf '\xA5' | dd of="$work/tampered.bin" bs=1 seek=5000 conv=notrunc status=none
both tampered --save SAVE -- --port PORT --trusted-key "$work/vendor.pub" upgrade "$work/tampered.bin"
check "tampered: exit status 2" [ "$(code_of tampered.win)" = 2 ]
check "tampered: says the signature does not match" contains tampered.win.err \
    "its signature $work/tampered.bin.minisig by key $vendor_id does not match the package's bytes."
check "tampered: not one request" [ ! -s "$work/tampered.win.sim" ]
# Windows only: a key in %ProgramData%\Vantrel_Tool\trusted-keys is trusted, and
# a require-signature file there refuses an unsigned package.
program_data=$("$wine" cmd /c 'echo %ProgramData%' | tr -d '\r')
program_data=$("$wine" winepath -u "$program_data" | tr -d '\r')
station=$program_data/Vantrel_Tool
mkdir -p "$station/trusted-keys"
cp "$work/vendor.pub" "$station/trusted-keys/"
start_sim machine-key --save "$work/machine-key.saved"
run_cli machine-key "$wine" "$app/vantrel-cli.exe" --port COM9 upgrade "$(winpath "$work/signed.bin")"
stop_sim
check "machine-wide key: upgraded, the signer named" contains machine-key.out "Signed by key $vendor_id"
touch "$station/require-signature"
start_sim locked
run_cli locked "$wine" "$app/vantrel-cli.exe" --port COM9 upgrade "$(winpath "$work/upgrade.bin")"
stop_sim
rm -rf "$station"
check "require-signature: an unsigned package refused (exit status 2)" [ "$(code_of locked)" = 2 ]
check "require-signature: says why" contains locked.err "and a signature is required."
check "require-signature: not one request" [ ! -s "$work/locked.sim" ]

# Windows only: the port list and the port found by its description.
start_sim ports
run_cli ports "$wine" "$app/vantrel-cli.exe" ports
stop_sim
check "ports: COM9 listed as a gimbal" grep -qE '^COM9 +USB Serial Device \(COM9\) +gimbal$' \
    "$work/ports.out"
start_sim info-found --serial VT-WIN-0043
run_cli info-found "$wine" "$app/vantrel-cli.exe" info
stop_sim
check "info without --port: takes COM9" contains info-found.err "Using COM9 (USB Serial Device (COM9))."
check "info without --port: the identity" contains info-found.out "Serial Number:VT-WIN-0043"

# A Windows system message ends with a period of its own.
run_cli missing "$wine" "$app/vantrel-cli.exe" info --port COM5
echo "missing port: $(last_error missing)"
check "missing port: exit status 2" [ "$(code_of missing)" = 2 ]
check "missing port: one sentence, one period" \
    grep -qxE 'Cannot open the port COM5: [^.].*[^.]\.' "$work/missing.err"

run_cli version "$wine" "$app/vantrel-cli.exe" --version
check "--version: vantrel-cli $version, exit status 0" \
    [ "$(cat "$work/version.out")/$(code_of version)" = "vantrel-cli $version/0" ]
run_cli help "$wine" "$app/vantrel-cli.exe" --help
# No single quotes around an argument: cmd keeps them.
windows_help() {
    contains help.out "a name such as COM3" &&
        contains help.out 'upgrade "C:\Firmware\gimbal 1.2.bin"' &&
        contains help.out "set QT_LOGGING_RULES=vantrel.*.debug=true" &&
        ! grep -qE "ttyACM|/dev/|='| '[^ ]" "$work/help.out"
}
check "--help: COM port names, cmd and PowerShell quoting" windows_help
# As Windows programs take them.
for option in '/?' '-?'; do
    run_cli help-option "$wine" "$app/vantrel-cli.exe" "$option"
    check "$option: the help, exit status 0" \
        bash -c 'cmp -s "$1/help.out" "$1/help-option.out" && [ "$2" = 0 ]' - "$work" \
        "$(code_of help-option)"
done


# A Chinese file name, through a pipe: the message names it whole, in UTF-8
# (Windows' code page here is 1252, which has no Chinese). Wine takes the
# argument in the locale's encoding.
chinese_dir=$work/固件
mkdir -p "$chinese_dir"
printf 'xx' >"$chinese_dir/云台 1.2.bin"
chinese_package=$(winpath "$chinese_dir/云台 1.2.bin")
# With pipefail, the pipe's status is the program's.
chinese_code=0
LC_ALL=C.UTF-8 "$wine" "$app/vantrel-cli.exe" upgrade "$chinese_package" --port COM9 2>&1 \
    >/dev/null </dev/null | cat >"$work/chinese.err" || chinese_code=$?
echo "Chinese file name: $(head -1 "$work/chinese.err")"
check "a Chinese file name: exit status 2 ($chinese_code)" [ "$chinese_code" = 2 ]
check "a Chinese file name: read, and named whole in UTF-8 through a pipe" \
    grep -qF "Cannot use $chinese_package: the file ends" "$work/chinese.err"
# On a console the text goes through WriteConsoleW. Wine makes a console of a
# terminal (here a pseudo-terminal by script) and shows it in UTF-8 there;
# bytes written to it instead would be read in the console's code page, 437.
LC_ALL=C.UTF-8 script -qec "$(printf '%q ' "$wine" "$app/vantrel-cli.exe" upgrade \
    "$chinese_package" --port COM9)" "$work/chinese-console.txt" >/dev/null 2>&1 </dev/null || true
# The console breaks its lines at 80 columns.
on_console() { tr -d '\r\n' <"$work/chinese-console.txt" | grep -qF "$1"; }
check "a Chinese file name: named whole on a console" \
    on_console "Cannot use $chinese_package: the file ends"

# Ctrl+C during an upgrade: the first warns and the upgrade goes on, the
# second stops it, and it cleans up before it ends. Paced at the gimbal's
# baud rate, the upgrade takes seconds.
make_package slow 16384 16384 16384
# interrupt CASE TIMES PORT PROGRAM...: TIMES SIGINTs once the upgrade is
# under way.
interrupt() {
    local case=$1 times=$2 port=$3 i
    shift 3
    # The simulator dates a request when it reads it; a stall of its thread on
    # a loaded machine, paced as it is, could make a sync look early to its
    # bootloader start-up (the upgrade case above keeps that check).
    start_sim "$case" --pacing 115200 --startup-ms 0 --save "$work/$case.saved"
    start_cli "$case" "$@" upgrade "$work/slow.bin" --port "${port/PTY/$pty}"
    for _ in $(seq 200); do
        grep -qE 'Upgrade: [1-9]' "$work/$case.out" 2>/dev/null && break
        sleep 0.05
    done
    for i in $(seq "$times"); do
        kill -INT "$cli_pid" 2>/dev/null || true
        sleep 0.5
    done
    end_cli "$case"
    stop_sim
}
warning="An upgrade is running; stopping it now can leave an axis without firmware."
for times in 1 2; do
    interrupt ctrl-c-$times.linux $times PTY env TMPDIR="$linux_temp" "$linux/cli/vantrel-cli"
    interrupt ctrl-c-$times.win $times COM9 "$wine" "$app/vantrel-cli.exe"
done
went_on() { [ "$(code_of "$1")" = 0 ] && saved_intact slow "$work/$1.saved"; }
stopped() {
    [ "$(code_of "$1")" = "$2" ] && ! contains "$1.out" "Upgrade Completed" &&
        contains "$1.err" "The upgrade was stopped on the"
}
for system in linux win; do
    check "one Ctrl+C ($system): warns" contains ctrl-c-1.$system.err "$warning"
    check "one Ctrl+C ($system): the upgrade completes, the images intact" went_on ctrl-c-1.$system
done
# POSIX: 128 plus SIGINT. Windows: STATUS_CONTROL_C_EXIT, of which a Linux
# parent of Wine sees the low byte.
check "two Ctrl+C (linux): stopped, exit status 130" stopped ctrl-c-2.linux 130
check "two Ctrl+C (win): stopped, exit status 0xC000013A" stopped ctrl-c-2.win $((0x3A))
check "two Ctrl+C: the images removed" temp_clean

end_stage
