#!/usr/bin/env bash
# Signs Windows executables in place with Authenticode (SHA-256), with the
# certificate in $VANTREL_SIGN_PFX (a PKCS#12 .pfx file) and its password in
# $VANTREL_SIGN_PASSWORD; with a time stamp from the RFC 3161 server
# $VANTREL_SIGN_TIMESTAMP_URL when that is set (a signature with one stays
# valid after the certificate expires). scripts/windows.sh calls it for the
# programs, the uninstaller the installer carries and the installer:
#   scripts/windows-sign.sh FILE...
# The password goes to osslsigncode on its standard input, never on a
# command line, and is not printed. A file is replaced only by its whole
# signed copy: when signing fails or is interrupted, it stays as it was.
# Signing one file may take $VANTREL_SIGN_TIMEOUT seconds (60 unless set),
# time-stamp server included; then it fails.
set -euo pipefail

if [ -z "${VANTREL_SIGN_PFX:-}" ] || [ -z "${VANTREL_SIGN_PASSWORD:-}" ]; then
    echo "windows-sign.sh: VANTREL_SIGN_PFX and VANTREL_SIGN_PASSWORD must both be set." >&2
    exit 2
fi
if [ ! -r "$VANTREL_SIGN_PFX" ]; then
    echo "windows-sign.sh: cannot read the certificate $VANTREL_SIGN_PFX." >&2
    exit 2
fi
# A time-stamp server that takes the request and never answers would
# otherwise hold osslsigncode, and the build, forever.
limit=${VANTREL_SIGN_TIMEOUT:-60}
if ! [[ "$limit" =~ ^[1-9][0-9]*$ ]]; then
    echo "windows-sign.sh: VANTREL_SIGN_TIMEOUT must be a number of seconds, not \"$limit\"." >&2
    exit 2
fi
timestamp=()
server=
if [ -n "${VANTREL_SIGN_TIMESTAMP_URL:-}" ]; then
    timestamp=(-ts "$VANTREL_SIGN_TIMESTAMP_URL")
    server=" from the time-stamp server $VANTREL_SIGN_TIMESTAMP_URL"
fi

# osslsigncode's own copy is written beside the file; a failed or interrupted
# run leaves it half-written, so it goes with the script.
signed=
cleanup() {
    if [ -n "$signed" ]; then rm -f "$signed" "$signed.log"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for file in "$@"; do
    signed=$(mktemp "$file.signing.XXXXXX")
    rm -f "$signed" # osslsigncode writes a file of its own
    status=0
    timeout --foreground -k 5 "$limit" osslsigncode sign -pkcs12 "$VANTREL_SIGN_PFX" -readpass - -h sha256 \
        -n "Vantrel Tool" "${timestamp[@]}" -in "$file" -out "$signed" \
        <<<"$VANTREL_SIGN_PASSWORD" >"$signed.log" 2>&1 || status=$?
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "windows-sign.sh: signing $(basename "$file") failed: no answer$server" \
            "within $limit s." >&2
        exit 1
    elif [ "$status" -ne 0 ]; then
        echo "windows-sign.sh: signing $(basename "$file") failed:" >&2
        cat "$signed.log" >&2
        exit 1
    fi
    rm -f "$signed.log"
    mv "$signed" "$file"
    signed=
done
