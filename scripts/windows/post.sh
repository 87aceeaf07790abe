#!/usr/bin/env bash
# Stage of scripts/windows-test.sh: vantrel-cli.exe --post sends an upgrade's
# record through WinHTTP to tests/post_server.py on 127.0.0.1: delivered once
# under its record_id with the token, the token written nowhere; with the
# server down the record waits in the outbox and send-records delivers it once
# the server is back; a stop ends a request the server never answers at once,
# the record kept; --post-ca refused.
# shellcheck source=scripts/windows/lib.sh
source "$(dirname "$0")/lib.sh"
need_tools
session
need_app

step "vantrel-cli.exe --post through WinHTTP to a server on 127.0.0.1"
make_package post 6144 4096 5120
store=$work/post.store
outbox=$work/post.outbox.jsonl
rm -f "$store" "$store.attempts" "$outbox" "$outbox.lock" "$work"/post-*.jsonl "$work"/post-*.txt
token=tok-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
server_pid=
server_port=0
# server_start [PLAN]: the receiver, on the port it had before (0 the first
# time), answering as PLAN says (post_server.py --plan); it reads its store
# back, so a restart keeps what it took.
server_start() {
    python3 tests/post_server.py --store "$store" --port "$server_port" --plan "${1:-}" \
        >"$work/post.server" 2>"$work/post.server.err" &
    server_pid=$!
    extra_pids=("$server_pid")
    for _ in $(seq 100); do
        [ -s "$work/post.server" ] && break
        sleep 0.05
    done
    server_port=$(head -1 "$work/post.server")
    [ -n "$server_port" ] || { echo "post_server.py did not start: $(cat "$work/post.server.err")" >&2; exit 1; }
}
server_stop() {
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    extra_pids=()
}
# post_cli CASE ARGS...: vantrel-cli.exe with the token in its environment.
post_cli() {
    local case=$1
    shift
    run_cli "$case" env VANTREL_POST_TOKEN="$token" "$wine" "$app/vantrel-cli.exe" "$@"
}
# stored INDEX FIELD: a field of the server's INDEXth stored record (from 0).
stored() {
    python3 -c 'import json, sys; print(json.loads(open(sys.argv[1]).readlines()[int(sys.argv[2])])[sys.argv[3]])' \
        "$store" "$1" "$2"
}
# record_id FILE: the record_id of the last record in a report.
record_id() {
    python3 -c 'import json, sys; print(json.loads(open(sys.argv[1]).read().splitlines()[-1])["record_id"])' "$1"
}
count() { if [ -f "$1" ]; then grep -c . "$1" || true; else echo 0; fi; }
# not_in FILE...: the token is in none of these files, which all exist.
not_in() {
    local file
    for file in "$@"; do
        [ -f "$file" ] && ! grep -qF "$token" "$file" || return 1
    done
}
url_path=/records

server_start
url=http://127.0.0.1:$server_port$url_path
start_sim post-ok --serial VT-WIN-POST1 --firmware-after 1.3.00 --save "$work/post-ok.saved"
post_cli post-ok upgrade "$(winpath "$work/post.bin")" --port COM9 \
    --report "$(winpath "$work/post-ok.jsonl")" --trace "$(winpath "$work/post-ok.txt")" \
    --outbox "$(winpath "$outbox")" --post "$url"
stop_sim
check "--post: exit status 0 ($(code_of post-ok))" [ "$(code_of post-ok)" = 0 ]
check "--post: the status line" grep -qx 'records: 1 delivered, 0 waiting, 0 rejected' \
    "$work/post-ok.out"
check "--post: the record at the server once, in one request" \
    [ "$(count "$store")/$(count "$store.attempts")" = 1/1 ]
first_id=$(record_id "$work/post-ok.jsonl")
check "--post: its Idempotency-Key is the record's record_id ($first_id)" \
    [ -n "$first_id" -a "$(stored 0 key)" = "$first_id" ]
check "--post: the body is the report's record, as JSON, to $url_path" \
    [ "$(stored 0 body)/$(stored 0 content_type)/$(stored 0 path)" = \
        "$(tail -1 "$work/post-ok.jsonl" | tr -d '\r')/application/json/$url_path" ]
check "--post: the Bearer token received" [ "$(stored 0 authorization)" = "Bearer $token" ]
check "--post: the outbox empty" [ "$(count "$outbox")" = 0 ]

# The server down: the gimbal is flashed all the same and its record waits.
server_stop
start_sim post-down --serial VT-WIN-POST2 --firmware-after 1.3.00 --save "$work/post-down.saved"
post_cli post-down upgrade "$(winpath "$work/post.bin")" --port COM9 \
    --report "$(winpath "$work/post-down.jsonl")" --trace "$(winpath "$work/post-down.txt")" \
    --outbox "$(winpath "$outbox")" --post "$url" --post-wait 1
stop_sim
second_id=$(record_id "$work/post-down.jsonl")
check "server down: exit status 2 ($(code_of post-down))" [ "$(code_of post-down)" = 2 ]
check "server down: the gimbal holds the three images byte for byte" \
    saved_intact post "$work/post-down.saved"
check "server down: the status line" grep -qx 'records: 0 delivered, 1 waiting, 0 rejected' \
    "$work/post-down.out"
check "server down: says the record waits, where and why" grep -qxF \
    "1 record waits in the outbox $(winpath "$outbox"); vantrel-cli send-records sends it (the last try: the connection to 127.0.0.1:$server_port was refused or broken)." \
    "$work/post-down.err"
waits_alone() { [ "$(count "$outbox")" = 1 ] && grep -qF "\"id\":\"$1\"" "$outbox"; }
check "server down: the record in the outbox" waits_alone "$second_id"

server_start
post_cli post-send send-records --outbox "$(winpath "$outbox")"
check "send-records: exit status 0 ($(code_of post-send))" [ "$(code_of post-send)" = 0 ]
check "send-records: the status line" grep -qx 'records: 1 delivered, 0 waiting, 0 rejected' \
    "$work/post-send.out"
check "send-records: the waiting record delivered, under its key and with the token" \
    [ "$(count "$store")/$(stored 1 key)/$(stored 1 authorization)" = "2/$second_id/Bearer $token" ]
check "send-records: the outbox empty" [ "$(count "$outbox")" = 0 ]
check "--post: the token in no output, report, trace or outbox" not_in \
    "$work"/post-{ok,down,send}.{out,err} "$work"/post-{ok,down}.{jsonl,txt} "$outbox"

# A server that takes a request and never answers: a stop ends the request at
# once, well within its 10 s time-out, and the records stay in the outbox.
# First a Ctrl+C while the run waits for the server; then the end of a short
# --post-wait, with the first run's record in flight since the run's start.
now() { date +%s.%N; }
# within LIMIT FROM TO: TO - FROM < LIMIT seconds.
within() { python3 -c 'import sys; sys.exit(0 if float(sys.argv[3]) - float(sys.argv[2]) < float(sys.argv[1]) else 1)' "$@"; }
# waited_for CONDITION...: true once it holds, within 30 s.
waited_for() {
    for _ in $(seq 600); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}
server_stop
for stall in ctrl-c post-wait; do
    server_start stall
    attempts=$(count "$store.attempts")
    wait_for=60
    [ "$stall" = post-wait ] && wait_for=1
    start_sim "stall-$stall" --serial VT-WIN-STALL --save "$work/stall-$stall.saved"
    start_cli "stall-$stall" env VANTREL_POST_TOKEN="$token" "$wine" "$app/vantrel-cli.exe" \
        upgrade "$(winpath "$work/post.bin")" --port COM9 \
        --report "$(winpath "$work/stall-$stall.jsonl")" --outbox "$(winpath "$outbox")" \
        --post "$url" --post-wait "$wait_for"
    asked() { [ "$(count "$store.attempts")" -gt "$attempts" ]; }
    recorded() { [ -s "$work/stall-$stall.jsonl" ]; }
    waited_for recorded
    from=$(now)
    if [ "$stall" = ctrl-c ]; then
        # The run's own record, sent once the gimbal is done: its request waits.
        waited_for asked
        sleep 1
        from=$(now)
        kill -INT "$cli_pid" 2>/dev/null
    fi
    end_cli "stall-$stall"
    ended=$(now)
    stop_sim
    server_stop
    check "stalled server, $stall: a request was made" asked
    took=$(python3 -c 'import sys; print("%.1f" % (float(sys.argv[2]) - float(sys.argv[1])))' \
        "$from" "$ended")
    check "stalled server, $stall: ended within 6 s ($took s), not at the request's 10 s time-out" \
        within 6 "$from" "$ended"
    check "stalled server, $stall: exit status 2 ($(code_of "stall-$stall"))" \
        [ "$(code_of "stall-$stall")" = 2 ]
    check "stalled server, $stall: the gimbal holds the three images byte for byte" \
        saved_intact post "$work/stall-$stall.saved"
    check "stalled server, $stall: says why the records wait" grep -qF \
        "(the last try: the run ended before 127.0.0.1:$server_port answered)." \
        "$work/stall-$stall.err"
    check "stalled server, $stall: its record in the outbox" \
        grep -qF "\"id\":\"$(record_id "$work/stall-$stall.jsonl")\"" "$outbox"
done
check "stalled server: both records wait, nothing else" [ "$(count "$outbox")" = 2 ]

# The server stalls once: that request is given up after its 10 s time-out
# and tried again; the two records that waited and the run's own go out.
server_start stall
attempts=$(count "$store.attempts")
start_sim stall-timeout --serial VT-WIN-STALL
post_cli stall-timeout upgrade "$(winpath "$work/post.bin")" --port COM9 \
    --report "$(winpath "$work/stall-timeout.jsonl")" --outbox "$(winpath "$outbox")" \
    --post "$url" --post-wait 60
stop_sim
server_stop
# gap_after N: seconds between the server's Nth and N+1th attempt (from 1).
gap_after() {
    python3 -c 'import json, sys; t = [json.loads(l)["time"] for l in open(sys.argv[1])][int(sys.argv[2]) - 1:]; print("%.1f" % (t[1] - t[0]))' \
        "$store.attempts" "$1"
}
gap=$(gap_after $((attempts + 1)))
check "time-out: exit status 0 ($(code_of stall-timeout))" [ "$(code_of stall-timeout)" = 0 ]
check "time-out: the status line" grep -qx 'records: 3 delivered, 0 waiting, 0 rejected' \
    "$work/stall-timeout.out"
# Loose: the 10 s time-out and the 1 s pause after it, never half of them.
at_least() { python3 -c 'import sys; sys.exit(0 if float(sys.argv[2]) >= float(sys.argv[1]) else 1)' "$@"; }
check "time-out: the stalled request tried again after its 10 s time-out ($gap s)" \
    at_least 10 "$gap"
check "time-out: the outbox empty" [ "$(count "$outbox")" = 0 ]

# A private CA goes into the Windows certificate store.
attempts=$(count "$store.attempts")
start_sim post-ca
post_cli post-ca upgrade "$(winpath "$work/post.bin")" --port COM9 --post "$url" \
    --post-ca "$(winpath "$work/ca.pem")"
stop_sim
server_stop
check "--post-ca: refused (exit status $(code_of post-ca))" [ "$(code_of post-ca)" = 2 ]
check "--post-ca: says where the CA goes" contains post-ca.err \
    "--post-ca is not used on Windows: put the private CA into the Windows certificate store (Trusted Root Certification Authorities), as IT departments deploy them."
check "--post-ca: not one request to the gimbal or the server" \
    [ ! -s "$work/post-ca.sim" -a "$(count "$store.attempts")" = "$attempts" ]

end_stage
