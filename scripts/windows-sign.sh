#!/usr/bin/env bash
# Signs Windows executables in place with Authenticode (SHA-256), with the
# certificate in $VANTREL_SIGN_PFX (a PKCS#12 .pfx file) and its password in
# $VANTREL_SIGN_PASSWORD; with a time stamp from the RFC 3161 server
# $VANTREL_SIGN_TIMESTAMP_URL when that is set (a signature with one stays
# valid after the certificate expires). scripts/windows.sh calls it for the
# programs and the installer, makensis for the uninstaller inside the
# installer:
#   scripts/windows-sign.sh FILE...
# The password goes to osslsigncode on its standard input, never on a
# command line, and is not printed.
set -euo pipefail

if [ -z "${VANTREL_SIGN_PFX:-}" ] || [ -z "${VANTREL_SIGN_PASSWORD:-}" ]; then
    echo "windows-sign.sh: VANTREL_SIGN_PFX and VANTREL_SIGN_PASSWORD must both be set." >&2
    exit 2
fi
if [ ! -r "$VANTREL_SIGN_PFX" ]; then
    echo "windows-sign.sh: cannot read the certificate $VANTREL_SIGN_PFX." >&2
    exit 2
fi
timestamp=()
if [ -n "${VANTREL_SIGN_TIMESTAMP_URL:-}" ]; then
    timestamp=(-ts "$VANTREL_SIGN_TIMESTAMP_URL")
fi

for file in "$@"; do
    signed=$(mktemp "$file.signing.XXXXXX")
    rm -f "$signed" # osslsigncode writes a file of its own
    if ! osslsigncode sign -pkcs12 "$VANTREL_SIGN_PFX" -readpass - -h sha256 \
        -n "Vantrel Tool" "${timestamp[@]}" -in "$file" -out "$signed" \
        <<<"$VANTREL_SIGN_PASSWORD" >"$signed.log" 2>&1; then
        echo "windows-sign.sh: signing $(basename "$file") failed:" >&2
        cat "$signed.log" >&2
        rm -f "$signed" "$signed.log"
        exit 1
    fi
    rm -f "$signed.log"
    mv "$signed" "$file"
done
