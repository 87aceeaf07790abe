#!/usr/bin/env bash
# Cross-builds the 64-bit Windows release on Debian with MinGW-w64 and packs
# what a Windows user downloads, into build-windows/ (or $WINDOWS_BUILD_DIR):
#   Vantrel_Tool-VERSION-win64/            the programs, the Qt and MinGW DLLs
#                                          they load, the licence texts
#   Vantrel_Tool-VERSION-win64.zip         that folder
#   Vantrel_Tool-VERSION-win64-setup.exe   its installer (NSIS)
# Qt for MinGW comes from QT_MINGW_DIR (a Qt 5.15 for x86_64-w64-mingw32 whose
# moc, rcc and uic run here), else from ../shared/windows/qt5.15.13-mingw-w64.tar.xz
# (or $SHARED_DIR/windows/...), unpacked into the build folder; libsodium,
# which checks signatures and is linked statically, likewise from
# SODIUM_MINGW_DIR or ../shared/windows/libsodium-1.0.18-mingw-w64.tar.xz.
#
# --with-tests also builds the test programs that need no pseudo-terminal and
# lays them out with their DLLs in test-bin/, where CTest in release/ runs
# them under Wine (scripts/windows/run-under-wine.sh), for scripts/windows-test.sh.
#
# The installer's uninstaller is written by a first build of the installer's
# script that does nothing else, run under Wine in the folder's own prefix,
# build-windows/wine-prefix (scripts/windows/wine.sh).
#
# With VANTREL_SIGN_PFX (a .pfx file) and VANTREL_SIGN_PASSWORD set, both
# programs, the installer and the uninstaller inside it are signed
# (scripts/windows-sign.sh; VANTREL_SIGN_TIMESTAMP_URL adds a time stamp);
# without them the release is built unsigned, and the script says so.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

with_tests=OFF
for arg in "$@"; do
    case $arg in
    --with-tests) with_tests=ON ;;
    *)
        echo "usage: scripts/windows.sh [--with-tests]" >&2
        exit 2
        ;;
    esac
done

# The cross compilers, resource compiler and binutils, the installer
# builder, Wine for its uninstaller, and 7-Zip for the zip.
bash scripts/deps.sh g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 nsis wine64 p7zip-full xz-utils

# ---- Signing ---------------------------------------------------------------
sign=
if [ -n "${VANTREL_SIGN_PFX:-}" ] || [ -n "${VANTREL_SIGN_PASSWORD:-}" ]; then
    if [ -z "${VANTREL_SIGN_PFX:-}" ] || [ -z "${VANTREL_SIGN_PASSWORD:-}" ]; then
        echo "Signing needs both VANTREL_SIGN_PFX and VANTREL_SIGN_PASSWORD." >&2
        exit 1
    fi
    [ -r "$VANTREL_SIGN_PFX" ] || { echo "Cannot read VANTREL_SIGN_PFX=$VANTREL_SIGN_PFX." >&2; exit 1; }
    bash scripts/deps.sh osslsigncode
    sign=$root/scripts/windows-sign.sh
    signing="signed with $(basename "$VANTREL_SIGN_PFX")"
    if [ -n "${VANTREL_SIGN_TIMESTAMP_URL:-}" ]; then
        signing+=", time-stamped by $VANTREL_SIGN_TIMESTAMP_URL"
    else
        signing+=", without a time stamp"
    fi
else
    signing="NOT signed (VANTREL_SIGN_PFX and VANTREL_SIGN_PASSWORD are not set): Windows"
    signing+=" SmartScreen will warn whoever runs it"
fi
echo "The programs and the installer will be $signing."

triplet=x86_64-w64-mingw32
build=${WINDOWS_BUILD_DIR:-build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
shared=${SHARED_DIR:-$root/../shared}
archive=$shared/windows/qt5.15.13-mingw-w64.tar.xz
# unpack ARCHIVE FOLDER: FOLDER of $build, the archive's one folder, unpacked
# again when the archive is newer than its last unpacking.
unpack() {
    local stamp=$build/$2.unpacked
    if [ ! -f "$stamp" ] || [ "$1" -nt "$stamp" ]; then
        echo "Unpacking $(basename "$1") into $build"
        rm -rf "${build:?}/$2" "$stamp"
        tar -xJf "$1" -C "$build"
        touch "$stamp"
    fi
}

# ---- Qt for MinGW ----------------------------------------------------------
if [ -n "${QT_MINGW_DIR:-}" ]; then
    qt=$(cd "$QT_MINGW_DIR" 2>/dev/null && pwd) || {
        echo "QT_MINGW_DIR=$QT_MINGW_DIR is not a folder." >&2
        exit 1
    }
elif [ -f "$archive" ]; then
    qt=$build/qt5-mingw-w64
    unpack "$archive" qt5-mingw-w64
else
    echo "No Qt for MinGW: set QT_MINGW_DIR to a Qt 5.15 built for $triplet (with moc, rcc" \
        "and uic that run on this machine), or put qt5.15.13-mingw-w64.tar.xz into" \
        "$shared/windows/." >&2
    exit 1
fi
if [ ! -f "$qt/lib/cmake/Qt5Core/Qt5CoreConfig.cmake" ] || [ ! -f "$qt/bin/Qt5Core.dll" ]; then
    echo "$qt is not a Qt 5 for MinGW: lib/cmake/Qt5Core or bin/Qt5Core.dll is missing." >&2
    exit 1
fi
if ! "$qt/bin/moc" -v >/dev/null 2>&1; then
    echo "$qt/bin/moc does not run on this machine: a Qt for MinGW from the Qt installer is for" \
        "building on Windows; cross-building needs one whose host tools are Linux programs." >&2
    exit 1
fi

# ---- libsodium for MinGW ---------------------------------------------------
sodium_archive=$shared/windows/libsodium-1.0.18-mingw-w64.tar.xz
if [ -n "${SODIUM_MINGW_DIR:-}" ]; then
    sodium=$(cd "$SODIUM_MINGW_DIR" 2>/dev/null && pwd) || {
        echo "SODIUM_MINGW_DIR=$SODIUM_MINGW_DIR is not a folder." >&2
        exit 1
    }
elif [ -f "$sodium_archive" ]; then
    sodium=$build/libsodium-mingw-w64
    unpack "$sodium_archive" libsodium-mingw-w64
else
    echo "No libsodium for MinGW: set SODIUM_MINGW_DIR to one built for $triplet (include/," \
        "lib/libsodium.a, LICENSE), or put libsodium-1.0.18-mingw-w64.tar.xz into" \
        "$shared/windows/." >&2
    exit 1
fi
if [ ! -f "$sodium/include/sodium.h" ] || [ ! -f "$sodium/lib/libsodium.a" ] ||
    [ ! -f "$sodium/LICENSE" ]; then
    echo "$sodium is not a libsodium for MinGW: include/sodium.h, lib/libsodium.a or LICENSE" \
        "is missing." >&2
    exit 1
fi

# ---- Cross build -----------------------------------------------------------
# The download must stay under 10.5 MB, and Qt's DLLs take most of it: our
# programs are built for size.
cmake -S . -B "$build/release" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DQT_MINGW_DIR="$qt" -DSODIUM_MINGW_DIR="$sodium" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=$with_tests \
    -DCMAKE_CXX_FLAGS_RELEASE="-Os -DNDEBUG -ffunction-sections -fdata-sections" \
    -DCMAKE_EXE_LINKER_FLAGS_RELEASE="-Wl,--gc-sections" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/windows/run-under-wine.sh;$build/test-bin" \
    >/dev/null
jobs=${JOBS:-$(nproc)}
if [ "$with_tests" = ON ]; then
    cmake --build "$build/release" -j"$jobs"
else
    cmake --build "$build/release" -j"$jobs" --target Vantrel_Tool vantrel-cli
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/release/CMakeCache.txt")
[ -n "$version" ] || { echo "The build has no project version." >&2; exit 1; }

# ---- DLLs ------------------------------------------------------------------
objdump=$triplet-objdump
gxx=$triplet-g++-posix
# Where a DLL that is not Windows' own comes from: Qt, or MinGW's runtime.
dll_source() {
    local name=$1 found
    if [ -f "$qt/bin/$name" ]; then
        echo "$qt/bin/$name"
        return
    fi
    found=$("$gxx" -print-file-name="$name")
    if [ "$found" != "$name" ] && [ -f "$found" ]; then
        readlink -f "$found"
    fi
}
# Windows' own DLLs are the ones MinGW has an import library for.
is_system_dll() {
    local base=${1,,}
    [ -f "/usr/$triplet/lib/lib${base%.dll}.a" ]
}

# copy_closure DIR FILE...: copies into DIR every non-system DLL that the
# files load, directly or through each other.
copy_closure() {
    local dir=$1 file name src
    shift
    local queue=("$@")
    while [ ${#queue[@]} -gt 0 ]; do
        file=${queue[0]}
        queue=("${queue[@]:1}")
        while read -r name; do
            [ -e "$dir/$name" ] && continue
            src=$(dll_source "$name")
            if [ -z "$src" ]; then
                is_system_dll "$name" && continue
                echo "$(basename "$file") needs $name, which is neither in Qt, nor in MinGW's" \
                    "runtime, nor a Windows DLL." >&2
                exit 1
            fi
            cp "$src" "$dir/$name"
            queue+=("$dir/$name")
        done < <("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
    done
}

# lay_out DIR PLUGIN... PROGRAM...: the programs, the plugins and the DLLs
# they load, stripped.
lay_out() {
    local dir=$1 item
    shift
    rm -rf "$dir"
    mkdir -p "$dir"
    local files=()
    for item in "$@"; do
        case $item in
        */*.dll)
            mkdir -p "$dir/$(dirname "$item")"
            cp "$qt/plugins/$item" "$dir/$item"
            files+=("$dir/$item")
            ;;
        *)
            cp "$item" "$dir/"
            files+=("$dir/$(basename "$item")")
            ;;
        esac
    done
    copy_closure "$dir" "${files[@]}"
    # A PE file's symbol table serves no loader: the programs lose all of it.
    find "$dir" -iname '*.dll' | while read -r item; do
        "$triplet-strip" --strip-unneeded "$item"
    done
    find "$dir" -iname '*.exe' | while read -r item; do
        "$triplet-strip" --strip-all "$item"
    done
}

# ---- What a Windows user downloads ----------------------------------------
name=Vantrel_Tool-$version-win64
app=$build/$name
# The window needs the Windows platform and, for the native look of its
# controls, the Vista style.
lay_out "$app" platforms/qwindows.dll styles/qwindowsvistastyle.dll \
    "$build/release/Vantrel_Tool.exe" "$build/release/cli/vantrel-cli.exe"
if [ -n "$sign" ]; then
    bash "$sign" "$app/Vantrel_Tool.exe" "$app/vantrel-cli.exe"
fi
# Qt's Chinese texts for its file dialog, which the window loads from
# translations/ beside it; a .qm file is the same on every platform, and the
# Qt archive carries none (Debian: qttranslations5-l10n).
qt_zh=${QT_TRANSLATIONS_DIR:-/usr/share/qt5/translations}/qtbase_zh_CN.qm
if [ ! -f "$qt_zh" ]; then
    echo "$qt_zh is missing: the Chinese window needs Qt's Chinese texts (qttranslations5-l10n)." >&2
    exit 1
fi
mkdir -p "$app/translations"
cp "$qt_zh" "$app/translations/"

# Qt is LGPL: its licence and where its source is. The MinGW runtime DLLs
# come with their copyright files.
mkdir -p "$app/licenses/Qt"
for f in LICENSE.LGPL3 LICENSE.GPL3; do
    if [ ! -f "$qt/$f" ]; then
        echo "$qt has no $f: the package must carry Qt's licence." >&2
        exit 1
    fi
    cp "$qt/$f" "$app/licenses/Qt/$f.txt"
done
if [ -f "$qt/SOURCE.txt" ]; then
    cp "$qt/SOURCE.txt" "$app/licenses/Qt/SOURCE.txt"
else
    qt_version=$(sed -n 's/.*PACKAGE_VERSION "\([0-9.]*\)".*/\1/p' \
        "$qt/lib/cmake/Qt5Core/Qt5CoreConfigVersion.cmake" | head -1)
    printf 'Qt %s (LGPL v3), unchanged. The Qt Project publishes its source at code.qt.io.\n' \
        "$qt_version" >"$app/licenses/Qt/SOURCE.txt"
fi
# libsodium is linked in (ISC licence): its licence and where its source is.
cp "$sodium/LICENSE" "$app/licenses/libsodium.txt"
if [ -f "$sodium/SOURCE.txt" ]; then
    cp "$sodium/SOURCE.txt" "$app/licenses/libsodium-SOURCE.txt"
fi
for dll in libstdc++-6.dll libwinpthread-1.dll; do
    [ -f "$app/$dll" ] || continue
    package=$(dpkg -S "$(dll_source "$dll")" | head -1 | cut -d: -f1)
    cp -L "/usr/share/doc/$package/copyright" "$app/licenses/$package.txt"
done
find "$app/licenses" -name '*.txt' -exec sed -i 's/$/\r/' {} +

# Qt's DLLs leave the download little room under 10 MB: measured, zip -9
# made 10.41 MB of it, 7-Zip's Deflate 10.00 MB, its Deflate64 9.84 MB.
# Windows' own zip folders, 7-Zip and unzip read Deflate64. libsodium, linked
# into both programs to check signatures, took the limit from 10 MB to 10.5 MB:
# its archive links whole (sodium_init() and every implementation it picks from).
# Qt Network stays out: the window's one window per user takes a named pipe
# of the Win32 API on Windows, as vantrel-cli's records take WinHTTP.
zip_file=$build/$name.zip
rm -f "$zip_file"
(cd "$build" && 7z a -bd -tzip -mm=Deflate64 -mx=9 -mfb=257 -mpass=15 "$zip_file" "$name" >/dev/null)
zip_bytes=$(stat -c %s "$zip_file")
zip_limit=10500000
if [ "$zip_bytes" -ge "$zip_limit" ]; then
    echo "$name.zip is $zip_bytes bytes, over the 10.5 MB a download may take." >&2
    exit 1
fi

# The installer installs exactly the folder's files and its uninstaller
# removes exactly them.
files_nsh=$build/installer-files.nsh
# Its files relative to the folder, as Windows writes paths.
mapfile -t shipped < <(cd "$app" && find . -type f | sort | sed 's|^\./||; s|/|\\|g')
{
    echo '!macro InstallFiles'
    (cd "$app" && find . -type d | sort) | while read -r d; do
        d=${d#.}
        echo "    SetOutPath \"\$INSTDIR${d//\//\\}\""
        find "$app$d" -maxdepth 1 -type f | sort | while read -r f; do
            echo "    File \"$f\""
        done
    done
    echo '    SetOutPath "$INSTDIR"'
    echo '!macroend'
    echo '!macro RemoveFiles'
    for f in "${shipped[@]}"; do
        echo "    Delete \"\$INSTDIR\\$f\""
    done
    echo '    Delete "$INSTDIR\${FILE_LIST}"'
    (cd "$app" && find . -mindepth 1 -type d | sort -r) | while read -r d; do
        d=${d#./}
        echo "    RMDir \"\$INSTDIR\\${d//\//\\}\""
    done
    echo '!macroend'
    # The list an installer leaves in the folder, so that the next one can
    # remove what only this build shipped; and the test of a listed path.
    echo '!macro WriteFileList HANDLE'
    for f in "${shipped[@]}"; do
        echo "    FileWrite \${HANDLE} \"$f\$\\r\$\\n\""
    done
    echo '!macroend'
    echo '!macro IsShipped PATH RESULT'
    echo '    StrCpy ${RESULT} 0'
    for f in "${shipped[@]}"; do
        echo "    StrCmp \${PATH} \"$f\" 0 +2"
        echo '    StrCpy ${RESULT} 1'
    done
    echo '!macroend'
} >"$files_nsh"
nsis=(makensis -V2 -INPUTCHARSET UTF8 -DPRODUCT_NSH="$build/release/product.nsh"
    -DICON="$root/resources/vantrel-windows.ico" -DFILES="$files_nsh")
# The uninstaller first. NSIS gives an uninstaller the version block of the
# installer that writes it: a first pass of the script makes a program that
# only writes uninstall.exe beside itself, with the uninstaller's own block,
# and the installer takes that file as it is, signed.
# shellcheck source=scripts/windows/wine.sh
source scripts/windows/wine.sh
if [ ! -x "$wine" ]; then
    echo "Writing the installer's uninstaller needs Wine ($wine, Debian's wine64), which is" \
        "not there." >&2
    exit 1
fi
setup=$build/$name-setup.exe
writer_dir=$build/uninstaller
rm -rf "$writer_dir" "$setup"
mkdir -p "$writer_dir"
"${nsis[@]}" -DUNINSTALLER_ONLY -DOUT_FILE="$writer_dir/write-uninstaller.exe" \
    "$root/packaging/windows/installer.nsi"
uninstaller=$writer_dir/uninstall.exe
# A first run in a new prefix sets it up, which takes a while.
code=0
timeout -k 5 300 "$wine" "$writer_dir/write-uninstaller.exe" </dev/null \
    >"$writer_dir/wine.log" 2>&1 || code=$?
if [ "$code" -ne 0 ] || [ ! -s "$uninstaller" ]; then
    why="exit status $code"
    if [ "$code" -eq 124 ] || [ "$code" -eq 137 ]; then why="no end within 300 s"; fi
    echo "Wine ($wine, prefix $WINEPREFIX) could not run the program that writes the" \
        "installer's uninstaller ($why), so there is no installer; what Wine said:" >&2
    cat "$writer_dir/wine.log" >&2
    exit 1
fi
if [ -n "$sign" ]; then
    bash "$sign" "$uninstaller"
fi
"${nsis[@]}" -DUNINSTALLER="$uninstaller" -DOUT_FILE="$setup" "$root/packaging/windows/installer.nsi"
if [ -n "$sign" ]; then
    bash "$sign" "$setup"
fi

# ---- Test programs ---------------------------------------------------------
if [ "$with_tests" = ON ]; then
    tests=()
    for exe in "$build/release/tests"/tst_*.exe; do
        tests+=("$exe")
    done
    # The window tests run offscreen; the icon test reads an .ico.
    lay_out "$build/test-bin" platforms/qoffscreen.dll styles/qwindowsvistastyle.dll \
        imageformats/qico.dll "${tests[@]}"
    # Qt's Chinese texts beside them too, as beside the window.
    mkdir -p "$build/test-bin/translations"
    cp "$qt_zh" "$build/test-bin/translations/"
fi

echo "Windows release $version, $signing:"
echo "  $app/"
echo "  $zip_file ($zip_bytes bytes)"
echo "  $setup ($(stat -c %s "$setup") bytes)"
echo "  $uninstaller (inside it)"
