#!/usr/bin/env bash
# Stage of scripts/windows-test.sh: builds the Windows release with its tests
# (scripts/windows.sh --with-tests), signed with a throw-away certificate made
# for this run, and checks what the programs and the installer carry: the
# signatures, the time-stamp path against a local RFC 3161 server
# (scripts/ci/timestamp-server.py; signing fails, leaving the file as it was,
# when that server never answers or has stopped), the icons and the version
# blocks. Wine writes the uninstaller (scripts/windows.sh), in the run's
# session when it has one.
# shellcheck source=scripts/windows/lib.sh
source "$(dirname "$0")/lib.sh"
need_tools

# Signed as a release is, with a throw-away self-signed certificate made for
# this run (its password random, so that the logs can be searched for it).
# Only the certificate stays, for the stages that check signatures.
rm -rf "$signing"
mkdir -p "$signing"
extra_paths_cleanup() { rm -f "$signing/key.pem" "$signing/test.pfx"; }
trap 'extra_paths_cleanup; cleanup' EXIT
sign_password=$(head -c 18 /dev/urandom | base64)
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$signing/key.pem" -out "$signing/cert.pem" \
    -days 2 -subj "/CN=Vantrel Tool test signing/O=Vantrel" \
    -addext extendedKeyUsage=codeSigning >/dev/null 2>&1
openssl pkcs12 -export -inkey "$signing/key.pem" -in "$signing/cert.pem" \
    -out "$signing/test.pfx" -passout fd:3 3<<<"$sign_password"
VANTREL_SIGN_PFX=$signing/test.pfx VANTREL_SIGN_PASSWORD=$sign_password \
    bash scripts/windows.sh --with-tests 2>&1 | tee "$signing/build.log"
load_release

step "what the programs and the installer carry"
for exe in "$name/Vantrel_Tool.exe" "$name/vantrel-cli.exe" "$name-setup.exe"; do
    check "$(basename "$exe"): signed, SHA-256" signed "$build/$exe"
done
# The time-stamp path, offline: a local RFC 3161 server with a throw-away
# certificate of its own, and copies of vantrel-cli.exe signed through
# windows-sign.sh as a release is.
mkdir "$signing/tsa"
python3 scripts/ci/timestamp-server.py "$signing/tsa" >/dev/null 2>"$signing/tsa.log" &
tsa_pid=$!
extra_pids+=("$tsa_pid")
for _ in $(seq 100); do
    [ -s "$signing/tsa/port" ] || ! kill -0 "$tsa_pid" 2>/dev/null && break
    sleep 0.1
done
[ -s "$signing/tsa/port" ] ||
    { echo "timestamp-server.py did not start: $(cat "$signing/tsa.log")" >&2; exit 1; }
tsa_url=http://127.0.0.1:$(cat "$signing/tsa/port")
# sign_copy NAME URL: a copy of vantrel-cli.exe as NAME, signed with a time
# stamp from URL; what the script said in NAME.out and in the build's log.
# A CI's proxy must not stand between it and the local server; a script that
# hangs fails here, not the whole run.
sign_copy() {
    local status=0
    cp "$build/$name/vantrel-cli.exe" "$signing/$1"
    VANTREL_SIGN_PFX=$signing/test.pfx VANTREL_SIGN_PASSWORD=$sign_password \
        VANTREL_SIGN_TIMESTAMP_URL=$2 no_proxy=127.0.0.1 \
        timeout -k 5 30 bash scripts/windows-sign.sh "$signing/$1" >"$signing/$1.out" 2>&1 ||
        status=$?
    cat "$signing/$1.out" >>"$signing/build.log"
    return $status
}
# stamped FILE: signed by the run's certificate, with a time stamp that the
# local server's certificate, and only that, vouches for.
stamped() {
    local report
    report=$(osslsigncode verify -CAfile "$signing/cert.pem" -TSA-CAfile "$signing/tsa/tsa.pem" \
        -in "$1" 2>&1) || { echo "$report"; return 1; }
    local tsa
    tsa=$(sed -n '/^Timestamp verified using:/,/^$/p' <<<"$report")
    grep -E "Timestamp (time|serial|Server)|^Signature verification" <<<"$report"
    echo "$tsa" | grep Subject
    grep -q "^Signature verification: ok" <<<"$report" &&
        grep -q "^Timestamp Server Signature verification: ok" <<<"$report" &&
        [[ $tsa == *"Subject: /CN=Vantrel Tool test time stamps/O=Vantrel"* ]]
}
# unstamped FILE: signed, without a time stamp.
unstamped() {
    local report
    report=$(osslsigncode verify -CAfile "$signing/cert.pem" -in "$1" 2>&1) &&
        grep -q "^Timestamp is not available" <<<"$report"
}
# sign_fails NAME URL WHY: signing a copy as NAME fails and says WHY, and
# leaves the copy as it was, with nothing beside it.
sign_fails() {
    local file=$signing/$1
    if sign_copy "$1" "$2"; then
        echo "signing $1 succeeded"
        return 1
    fi
    grep -qF -- "windows-sign.sh: signing $1 failed" "$file.out" &&
        grep -qF -- "$3" "$file.out" &&
        cmp -s "$file" "$build/$name/vantrel-cli.exe" &&
        [ -z "$(find "$signing" -maxdepth 1 -name "$1.signing.*")" ] ||
        { cat "$file.out"; return 1; }
}
check "vantrel-cli.exe as built, no time-stamp server named: no time stamp" \
    unstamped "$build/$name/vantrel-cli.exe"
check "signed with a time stamp from the local server: signing succeeds" \
    sign_copy stamped.exe "$tsa_url"
check "signed with a time stamp from the local server: verified, the stamp by its certificate" \
    stamped "$signing/stamped.exe"
check "signed with a time stamp from the local server: it answered one query" \
    test "$(grep -c '"POST / HTTP/1\.[01]" 200' "$signing/tsa.log")" -eq 1
VANTREL_SIGN_TIMEOUT=2 check \
    "a time-stamp server that never answers: signing gives up after 2 s, the file as it was" \
    sign_fails silent.exe "$tsa_url/silent" \
    "no answer from the time-stamp server $tsa_url/silent within 2 s"
kill "$tsa_pid" && wait "$tsa_pid" 2>/dev/null || true
extra_pids=()
check "a time-stamp server that has stopped: signing fails, the file as it was" \
    sign_fails stopped.exe "$tsa_url" "Connection refused"
check "the signing password is in none of the build's output" \
    bash -c '! grep -qF -- "$1" "$2"' - "$sign_password" "$signing/build.log"
# icon_sizes EXE: the sizes of its icon, in pixels.
icon_sizes() {
    wrestool -x --type=group_icon -o "$work/icon.ico" "$1" &&
        icotool -l "$work/icon.ico" | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | paste -sd' '
}
has_icon_sizes() { [[ " $(icon_sizes "$1") " == *" 16 24 32 48 "*" 256 "* ]]; }
for exe in Vantrel_Tool.exe vantrel-cli.exe; do
    check "$exe: icon of $(icon_sizes "$build/$name/$exe") px" has_icon_sizes "$build/$name/$exe"
done
check "Vantrel_Tool.exe: version $version, Vantrel, what it is" has_version \
    "$build/$name/Vantrel_Tool.exe" "Vantrel Tool: gimbal calibration and firmware upgrade"
check "vantrel-cli.exe: version $version, Vantrel, what it is" has_version \
    "$build/$name/vantrel-cli.exe" \
    "Vantrel Tool for the command line: gimbal calibration and firmware upgrade"
# manifest EXE: its application manifest (resource 1 of type 24).
manifest() { wrestool -x --type=24 --raw "$1" 2>/dev/null; }
# has_manifest EXE: Windows 10 and 11, Common Controls 6, run as the user.
has_manifest() {
    local text want
    text=$(manifest "$1")
    for want in '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' \
        'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
        '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'; do
        grep -qF -- "$want" <<<"$text" || { echo "no $want in: $text"; return 1; }
    done
}
utf8_code_page() { manifest "$1" | grep -qF '>UTF-8</activeCodePage>'; }
for exe in Vantrel_Tool.exe vantrel-cli.exe; do
    check "$exe: its manifest (Windows 10 and 11, Common Controls 6, asInvoker)" has_manifest \
        "$build/$name/$exe"
done
check "vantrel-cli.exe: UTF-8 as its active code page" utf8_code_page "$build/$name/vantrel-cli.exe"
check "Vantrel_Tool.exe: the system's code page" \
    bash -c '! wrestool -x --type=24 --raw "$1" | grep -q activeCodePage' - "$build/$name/Vantrel_Tool.exe"
is_64bit() { x86_64-w64-mingw32-objdump -f "$1" | grep -q 'file format pei-x86-64'; }
check "the installer is a 64-bit program" is_64bit "$build/$name-setup.exe"
check "the installer: version $version, Vantrel, what it is" has_version \
    "$build/$name-setup.exe" "Vantrel Tool $version setup" Vantrel_Tool-setup

end_stage
