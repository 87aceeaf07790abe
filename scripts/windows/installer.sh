#!/usr/bin/env bash
# Stage of scripts/windows-test.sh: the installer and the uninstaller, as a
# Windows user meets them. An older build is installed silently, this
# build's installer started by hand over it must say so on its welcome page,
# the older window is started from the Start-menu shortcut and switched to
# English; this build installed over it must replace the files in place (one
# entry in the installed programs, the language kept, the older build's own
# files removed, the user's left alone). The installer's and the
# uninstaller's pages show the pictures drawn for 96 and for 144 DPI, pixel
# for pixel. The installed window connects to the simulator with its button
# and is photographed into docs/screenshot-windows.png. While it (or the CLI)
# runs, installer and uninstaller change nothing; the uninstaller, run in
# place as its registry entry runs it, by hand in Chinese and plainly, leaves
# nothing behind; the installer's pages and the uninstaller's are
# photographed into docs/, the finish page's desktop shortcut ticked and
# removed again.
# shellcheck source=scripts/windows/lib.sh
source "$(dirname "$0")/lib.sh"
need_tools
session
need_app

# ---- 3. The installer ------------------------------------------------------
step "installer"
user_dir=$WINEPREFIX/drive_c/users/$(id -un)
inst_dir=$user_dir/AppData/Local/Programs/Vantrel_Tool
settings_dir=$user_dir/AppData/Roaming/Vantrel_Tool
shortcut='C:\users\'$(id -un)'\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Vantrel_Tool.lnk'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantrel_Tool'
# Everything of the prefix a user's install can touch, but Wine's own files.
snapshot() {
    (cd "$WINEPREFIX/drive_c" && find . -path ./windows -prune -o -print | sort)
}
# The traces the zip's vantrel-cli kept above: the uninstaller removes those
# of the installed programs.
rm -rf "$user_dir/AppData/Local/vantrel-cli/traces"
rmdir "$user_dir/AppData/Local/vantrel-cli" 2>/dev/null || true
snapshot >"$work/before-install.files"
# reg_value KEY NAME: a value of the registry as reg query shows it.
reg_value() {
    "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# reg_default KEY: the key's default value.
reg_default() {
    "$wine" reg query "$1" /ve 2>/dev/null | tr -d '\r' |
        sed -n 's/^ *(Default) *REG_[A-Z_]* *//p'
}
# "Vantrel_Tool 1.0.0 Setup", in Chinese "Vantrel_Tool 1.0.0 安装".
installer_title="Vantrel_Tool $version "
dialog=
# dialog_up TITLE: an installer's window or message box whose title begins
# so, within 30 s, in $dialog.
dialog_up() {
    dialog=$(find_window "^$1")
    [ -n "$dialog" ]
}
# shoot FILE: the dialog, once painted, into docs/FILE.
shoot() {
    [ -n "$dialog" ] || return 0
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$root/docs/$1"
    echo "screenshot: docs/$1"
}
# set_dialog_font FAMILY: the installer's dialog font (Tahoma), from FAMILY
# for the programs started from now on.
set_dialog_font() {
    local font
    for font in Tahoma SimSun "MS Shell Dlg" "MS Shell Dlg 2"; do
        "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /t REG_SZ \
            /d "$1" /f >/dev/null
    done
}
# end_installer: waits for the installer started by hand ($installer_pid),
# stopped after 30 s; its exit status.
end_installer() {
    local i
    for i in $(seq 300); do
        kill -0 "$installer_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$installer_pid" 2>/dev/null; then
        kill "$installer_pid" 2>/dev/null || true
    fi
    wait "$installer_pid"
}
# The controls of a shown dialog and their texts (tests/wincontrols.c): its
# pages are no X windows of their own.
x86_64-w64-mingw32-gcc -municode -O2 -o "$work/wincontrols.exe" "$root/tests/wincontrols.c"
controls() { "$wine" "$work/wincontrols.exe" "$1" 2>/dev/null | tr -d '\r'; }
# page_says TEXT: the dialog titled $installer_title... holds a line TEXT
# (its page may still be coming), within 10 s.
page_says() {
    for _ in $(seq 50); do
        controls "$installer_title" | grep -qxF -- "	$1" && return 0
        sleep 0.2
    done
    return 1
}
# control_at TEXT: "X Y WIDTH HEIGHT CLASS [STATE]" of the dialog's control
# whose text is TEXT.
control_at() {
    controls "$installer_title" | grep -B1 -xF -- "	$1" | head -1
}
# press TEXT: a click in the middle of the dialog's control whose text is
# TEXT (a button, a check box).
press() {
    local x y w h rest
    read -r x y w h rest < <(control_at "$1") || return 1
    xdotool mousemove --window "$dialog" $((x + w / 2)) $((y + h / 2)) click 1
}
# shows_picture FILE left|right: the dialog holds the bitmap FILE in its top
# left or right corner, pixel for pixel (its page may still be coming),
# within 10 s; its last screenshot in $work/dialog.png.
shows_picture() {
    local width height left=0 i
    read -r width height < <(identify -format '%w %h' "$1")
    for i in $(seq 50); do
        eval "$(xdotool getwindowgeometry --shell "$dialog")"
        if [ "$2" = right ]; then left=$((WIDTH - width)); fi
        import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/dialog.png"
        [ "$(compare -metric AE "$work/dialog.png[${width}x$height+$left+0]" "$1" null: 2>&1)" = 0 ] &&
            return 0
        sleep 0.2
    done
    return 1
}
# by_hand PROGRAM ARGS...: an installer or uninstaller started by hand, its
# process in $installer_pid.
by_hand() {
    touch "$work/installer-started"
    "$wine" "$@" >>"$work/by-hand.log" 2>&1 &
    installer_pid=$!
}
# stop_installer: ends the installer or uninstaller started by hand on a
# page that changed nothing, and removes the folder it unpacked into
# %TEMP% (it would have, ending by its buttons).
stop_installer() {
    kill "$installer_pid" 2>/dev/null || true
    wait "$installer_pid" 2>/dev/null || true
    find "$win_temp" -maxdepth 1 -name 'ns*.tmp' -newer "$work/installer-started" \
        -exec rm -rf {} +
}
# set_dpi DPI: the screen's DPI for the programs started from now on.
set_dpi() {
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
}
artwork=$root/resources/installer
# The line of the welcome page over an older version; no_upgrade_line: the
# welcome page, once shown, has none.
upgrade_line="This computer has Vantrel_Tool 0.9.0: Setup upgrades it to $version, and the language you chose stays."
no_upgrade_line() {
    page_says "Click Next to continue." && ! controls "$installer_title" | grep -q "This computer has"
}
# With a dialog font of Tahoma's metrics, MUI's picture controls take their
# sizes on Windows, 164 x 314 and 150 x 57 at 96 DPI, 245 x 458 and 225 x 83
# at 144: DejaVu Sans Condensed has Tahoma 8's dialog base units at both
# (6 x 13, 9 x 19). With Liberation Sans's shorter line they come out
# shorter, and MUI stretches the pictures into them.
windows_metrics="DejaVu Sans Condensed"
listed_once() {
    "$wine" uninstaller --list >"$work/programs.txt" 2>/dev/null || true
    [ "$(grep -c '^Vantrel_Tool|' "$work/programs.txt")" = 1 ]
}

# An older build first: the same script and files under version 0.9.0, its
# window a file of its own, and a plugin of its own in a folder of its own,
# which the newer build must remove. Its list of files also names a path
# outside the folder, which no installer may follow.
mkdir -p "$work/older"
cp "$app/Vantrel_Tool.exe" "$work/older/Vantrel_Tool.exe"
printf 'older build' >>"$work/older/Vantrel_Tool.exe"
printf 'a plugin only the older build ships' >"$work/older/qold.dll"
sed -e "s|\"$build/$name/Vantrel_Tool.exe\"|\"$work/older/Vantrel_Tool.exe\"|" \
    -e "/^!macro InstallFiles/a\\    SetOutPath \"\$INSTDIR\\\\oldplugins\"\n    File \"$work/older/qold.dll\"" \
    -e '/^!macro WriteFileList/a\    FileWrite ${HANDLE} "oldplugins\\qold.dll$\\r$\\n"\n    FileWrite ${HANDLE} "..\\outside.txt$\\r$\\n"' \
    "$build/installer-files.nsh" >"$work/older/files.nsh"
sed -e 's/^!define VERSION .*/!define VERSION "0.9.0"/' \
    -e 's/^!define FILE_VERSION .*/!define FILE_VERSION "0.9.0.0"/' \
    "$build/release/product.nsh" >"$work/older/product.nsh"
# Packed quickly: this one is never shipped. It carries this build's
# uninstaller, which never runs while the older build is installed.
makensis -V1 -INPUTCHARSET UTF8 -DCOMPRESSOR=zlib -DPRODUCT_NSH="$work/older/product.nsh" \
    -DICON="$root/resources/vantrel-windows.ico" -DFILES="$work/older/files.nsh" \
    -DUNINSTALLER="$build/uninstaller/uninstall.exe" -DOUT_FILE="$work/older/setup.exe" \
    "$root/packaging/windows/installer.nsi"
code=0
timeout 120 "$wine" "$work/older/setup.exe" /S >"$work/install-older.log" 2>&1 || code=$?
check "older build: silent install, exit status 0 ($code)" [ "$code" = 0 ]
check "older build: installed as 0.9.0" [ "$(reg_value "$uninstall_key" DisplayVersion)" = 0.9.0 ]
check "older build: its own plugin installed" [ -f "$inst_dir/oldplugins/qold.dll" ]
# A file of the user's in the folder, and the one outside it that the older
# list names.
printf 'mine' >"$inst_dir/notes.txt"
printf 'not the installer'"'"'s' >"$inst_dir/../outside.txt"

step "the installer by hand over the older build, at 96 DPI"
set_dialog_font "$windows_metrics"
by_hand "$build/$name-setup.exe"
check "by hand over 0.9.0: the welcome page shows" dialog_up "$installer_title"
check "by hand over 0.9.0: the welcome page says it upgrades 0.9.0 to $version" \
    page_says "$upgrade_line"
check "at 96 DPI: the welcome page's picture is welcome.bmp, pixel for pixel" \
    shows_picture "$artwork/welcome.bmp" left
press "&Next >"
check "at 96 DPI: the installer's header is header.bmp, pixel for pixel" \
    shows_picture "$artwork/header.bmp" right
stop_installer
set_dialog_font "Liberation Sans"

step "the installed window"
# Where the window's controls are (its layout is in fixed pixels); the
# combo box's list opens below it.
connect_button=(400 25)
language_box=(710 25)
english_item=(700 80)
start_sim window-language
"$wine" start "$shortcut"
check "the shortcut starts the window" window_up
# English, chosen in the combo box, must be kept in the folder the shortcut
# starts the program in.
choose_english() {
    click "${language_box[@]}"
    sleep 0.5
    click "${english_item[@]}"
    sleep 1
    # Qt writes the file with Windows line ends there.
    tr -d '\r' <"$settings_dir/languageConfig.ini" 2>/dev/null | grep -qx "language=English"
}
check "the language choice is written to %APPDATA%\\Vantrel_Tool\\languageConfig.ini" \
    choose_english
check "the close button closes the window" close_window
stop_sim

step "installing over the older build"
code=0
timeout 120 "$wine" "$build/$name-setup.exe" /S >"$work/install.log" 2>&1 || code=$?
check "silent install: exit status 0 ($code)" [ "$code" = 0 ]
(cd "$app" && find . -type f ! -name KQSPSHIM.dll ! -name fakeport.exe | sort) >"$work/zip.files"
(cd "$inst_dir" && find . -type f ! -name uninstall.exe ! -name installed-files.txt ! -name notes.txt |
    sort) >"$work/installed.files" || true
check "installed: the files of the zip, nothing of the older build's own" \
    cmp -s "$work/zip.files" "$work/installed.files"
check "installed: the older build's plugin folder removed" [ ! -e "$inst_dir/oldplugins" ]
check "installed: the user's file in the folder kept" [ -f "$inst_dir/notes.txt" ]
check "installed: a listed path outside the folder left alone" [ -f "$inst_dir/../outside.txt" ]
rm -f "$inst_dir/notes.txt" "$inst_dir/../outside.txt"
listed_files() { tr -d '\r' <"$inst_dir/installed-files.txt" | tr '\\' / | sed 's|^|./|' | sort; }
check "installed: its list of files names the zip's" cmp -s "$work/zip.files" <(listed_files)
check "installed: the older window replaced by this one" \
    cmp -s "$app/Vantrel_Tool.exe" "$inst_dir/Vantrel_Tool.exe"
check "installed: the uninstaller, signed" signed "$inst_dir/uninstall.exe"
check "installed: the uninstaller's version block, its own" has_version "$inst_dir/uninstall.exe" \
    "Vantrel_Tool $version uninstaller" uninstall
check "installed: the Start-menu shortcut" [ -f "$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Vantrel_Tool.lnk" ]
check "installed: once in the list of installed programs" listed_once
check "installed: the publisher, Vantrel" [ "$(reg_value "$uninstall_key" Publisher)" = Vantrel ]
check "installed: version $version" [ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ]
inst_win='C:\users\'$(id -un)'\AppData\Local\Programs\Vantrel_Tool'
check "installed: the silent uninstall registered to run in place" \
    [ "$(reg_value "$uninstall_key" QuietUninstallString)" = "\"$inst_win\\uninstall.exe\" /S _?=$inst_win" ]
classes='HKCU\Software\Classes'
check "installed: Open with for .bin (OpenWithProgids), not its default program" \
    bash -c '"$1" reg query "$2\.bin\OpenWithProgids" /v Vantrel_Tool.FirmwarePackage >/dev/null 2>&1 &&
        ! "$1" reg query "$2\.bin" /ve 2>/dev/null | grep -q Vantrel' - "$wine" "$classes"
check "installed: Open with starts the window with the file" \
    [ "$(reg_default "$classes\Vantrel_Tool.FirmwarePackage\shell\open\command")" = "\"$inst_win\\Vantrel_Tool.exe\" \"%1\"" ]
check "installed: the language choice kept" \
    grep -qx "language=English" <(tr -d '\r' <"$settings_dir/languageConfig.ini")

step "the installer's and the uninstaller's pictures at 144 DPI"
set_dialog_font "$windows_metrics"
set_dpi 144
by_hand "$build/$name-setup.exe"
check "at 144 DPI, by hand: the welcome page shows" dialog_up "$installer_title"
check "over the same version: the welcome page names no older version" no_upgrade_line
# That page, once it shows the right picture, photographed into docs/.
welcome_144() {
    shows_picture "$artwork/welcome-144.bmp" left || return 1
    cp "$work/dialog.png" "$root/docs/installer-welcome-144.png"
    echo "screenshot: docs/installer-welcome-144.png"
}
check "at 144 DPI: the welcome page's picture is welcome-144.bmp, pixel for pixel" welcome_144
press "&Next >"
check "at 144 DPI: the installer's header is header-144.bmp, pixel for pixel" \
    shows_picture "$artwork/header-144.bmp" right
stop_installer
# The uninstaller in place, so that its own process shows the pages.
uninstaller_header() { dialog_up "$installer_title" && shows_picture "$artwork/$1" right; }
for header in header-144.bmp header.bmp; do
    dpi=96
    if [ "$header" = header-144.bmp ]; then dpi=144; fi
    set_dpi $dpi
    by_hand "$inst_dir/uninstall.exe" "_?=$inst_win"
    check "at $dpi DPI: the uninstaller's header is $header, pixel for pixel" \
        uninstaller_header "$header"
    stop_installer
done
set_dialog_font "Liberation Sans"

run_cli installed-ports "$wine" "$inst_dir/vantrel-cli.exe" ports
check "installed vantrel-cli.exe ports: COM9 listed as a gimbal" \
    grep -qE '^COM9 +USB Serial Device \(COM9\) +gimbal$' "$work/installed-ports.out"

# Reading COM9 under Wine needs the patched serial DLL; the original goes
# back before the uninstaller runs.
cp "$inst_dir/Qt5SerialPort.dll" "$work/Qt5SerialPort.installed.dll"
bash "$prepare" "$inst_dir" >/dev/null

start_sim window-connect --serial VT2026W0000042 --firmware 1.2.05
"$wine" start "$shortcut"
check "the shortcut starts the window again" window_up
click "${connect_button[@]}"
identity_sent() { [ "$(grep -c '^identity' "$work/window-connect.sim")" -ge 3 ]; }
for _ in $(seq 100); do
    identity_sent && break
    sleep 0.1
done
check "the connection button asks the simulated gimbal for its identity" identity_sent
sleep 1
shot=$root/docs/screenshot-windows.png
mkdir -p "$root/docs"
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot"
# The pill's dot is blue once connected and grey before.
dot=$(convert "$shot" -format '%[fx:int(255*p{397,25}.b)] %[fx:int(255*p{397,25}.r)]' info:)
echo "screenshot: docs/screenshot-windows.png (pill dot blue, red: $dot)"
check "the window shows itself connected" [ "${dot% *}" -gt $((${dot#* } + 60)) ]

step "installing and uninstalling while a program of the folder runs"
# The installed folder (every file and its bytes) and the installed-programs
# entry: what a refused run must leave as it was.
install_state() {
    (cd "$inst_dir" && find . -type f -print0 | sort -z | xargs -0 md5sum)
    reg_value "$uninstall_key" DisplayVersion
}
# uninstall_by_stub LOG: uninstall.exe /S as users run it. It copies itself
# to %TEMP%\~nsuN.tmp\Un.exe, starts the copy, which does the work, and ends
# at once (its exit status in $stub_code); this returns once a copy was made
# and none runs any more.
uninstall_by_stub() {
    local since=$work/uninstall-started
    touch "$since"
    stub_code=0
    timeout 120 "$wine" "$inst_dir/uninstall.exe" /S >>"$1" 2>&1 || stub_code=$?
    # The copy keeps the uninstaller's date; its folder is new.
    [ -n "$(find "$win_temp" -maxdepth 1 -name '~nsu*.tmp' -newer "$since")" ] || return 1
    copy_ended
}
# copy_ended: no copy of the uninstaller runs any more, within 30 s.
copy_ended() {
    for _ in $(seq 300); do
        pgrep -u "$(id -u)" -f '~nsu[^ ]*\.tmp.Un[^ ]*\.exe' >/dev/null || return 0
        sleep 0.1
    done
    return 1
}
# refused CASE PROGRAM...: run silently while something of the folder runs,
# the program ends with exit status 3 and changes nothing.
refused() {
    local case=$1 code=0
    shift
    install_state >"$work/$case.before"
    timeout 120 "$wine" "$@" >"$work/$case.log" 2>&1 || code=$?
    install_state >"$work/$case.after"
    check "$case: refused with exit status 3 ($code)" [ "$code" = 3 ]
    check "$case: nothing changed" cmp -s "$work/$case.before" "$work/$case.after"
}
refused "silent install while the window runs" "$build/$name-setup.exe" /S
# As its QuietUninstallString runs it.
refused "silent uninstall in place while the window runs" "$inst_dir/uninstall.exe" /S "_?=$inst_win"
# The uninstaller started as users do hands its work to a copy of itself and
# ends at once (its exit status is 0); the copy refuses.
install_state >"$work/uninstall-running.before"
check "silent uninstall while the window runs: its copy runs and ends" \
    uninstall_by_stub "$work/uninstall-running.log"
install_state >"$work/uninstall-running.after"
check "silent uninstall while the window runs: nothing changed" \
    cmp -s "$work/uninstall-running.before" "$work/uninstall-running.after"
# Run by hand, the installer asks to close the window, here in Chinese (Wine
# takes the system's language from the locale); Cancel leaves everything as
# it was.
install_state >"$work/install-asked.before"
code=0
set_dialog_font "WenQuanYi Micro Hei"
LC_ALL=zh_CN.UTF-8 "$wine" "$build/$name-setup.exe" >"$work/install-asked.log" 2>&1 &
installer_pid=$!
check "install while the window runs: asks to close it" dialog_up "$installer_title"
shoot installer-running.png
# Its Cancel button, right of the middle of its row.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove --window "$dialog" $((WIDTH / 2 + 30)) $((HEIGHT - 20)) click 1
end_installer || code=$?
install_state >"$work/install-asked.after"
check "install while the window runs: Cancel ends it with exit status 3 ($code)" [ "$code" = 3 ]
check "install while the window runs: Cancel changed nothing" \
    cmp -s "$work/install-asked.before" "$work/install-asked.after"
# another_dialog: an installer window other than $asked, within 10 s.
another_dialog() {
    local i
    for i in $(seq 100); do
        dialog=$(xdotool search --onlyvisible --name "^$installer_title" 2>/dev/null |
            grep -vx "$asked" | head -1 || true)
        [ -n "$dialog" ] && return 0
        sleep 0.1
    done
    return 1
}
# Asked again, the window closed, Retry goes on to the welcome page, in
# Chinese; leaving there (Cancel, then Yes) changes nothing either.
LC_ALL=zh_CN.UTF-8 "$wine" "$build/$name-setup.exe" >>"$work/install-asked.log" 2>&1 &
installer_pid=$!
dialog_up "$installer_title"
asked=$dialog
check "the window closes" close_window
stop_sim
eval "$(xdotool getwindowgeometry --shell "$asked")"
xdotool mousemove --window "$asked" $((WIDTH / 2 - 30)) $((HEIGHT - 20)) click 1
check "install, the window closed: Retry shows the welcome page" another_dialog
shoot installer-welcome-zh.png
if [ -n "$dialog" ]; then
    # Cancel, at the right of the bottom row (the page is larger in Chinese).
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    xdotool mousemove --window "$dialog" $((WIDTH - 60)) $((HEIGHT - 21)) click 1
    asked=$dialog
    # Asked whether to quit: Yes, left of the middle.
    if another_dialog; then
        eval "$(xdotool getwindowgeometry --shell "$dialog")"
        xdotool mousemove --window "$dialog" $((WIDTH / 2 - 30)) $((HEIGHT - 20)) click 1
    fi
fi
code=0
end_installer || code=$?
set_dialog_font "Liberation Sans"
install_state >"$work/install-left.after"
check "install left on its welcome page: exit status $code, nothing changed" \
    cmp -s "$work/install-asked.before" "$work/install-left.after"
# vantrel-cli.exe holds no mutex; Windows keeps its file from being written
# while it runs. A silent gimbal keeps it running for three 2-s waits.
start_sim cli-running --silent
start_cli cli-running "$wine" "$inst_dir/vantrel-cli.exe" info --port COM9
for _ in $(seq 100); do
    grep -q '^identity' "$work/cli-running.sim" && break
    sleep 0.05
done
refused "silent install while vantrel-cli runs" "$build/$name-setup.exe" /S
kill "$cli_pid" 2>/dev/null || true
end_cli cli-running
stop_sim

step "uninstall"
rm -f "$inst_dir/KQSPSHIM.dll" "$inst_dir/fakeport.exe"
cp "$work/Qt5SerialPort.installed.dll" "$inst_dir/Qt5SerialPort.dll"
# In place, as its QuietUninstallString runs it: it waits, and once it has
# ended a copy of it in the temporary folder removes it and the folder (the
# copy goes at Windows' next start, with those of the refused runs).
code=0
timeout 120 "$wine" "$inst_dir/uninstall.exe" /S "_?=$inst_win" >"$work/uninstall.log" 2>&1 || code=$?
check "silent uninstall in place: exit status 0 ($code)" [ "$code" = 0 ]
folder_gone() {
    for _ in $(seq 100); do
        [ -e "$inst_dir" ] || return 0
        sleep 0.1
    done
    return 1
}
check "silent uninstall in place: its folder gone within 10 s" folder_gone
# nothing_left CASE: after a restart of Windows, drive C: as before the
# first install.
nothing_left() {
    "$wine" wineboot -r >>"$work/wineboot.log" 2>&1
    snapshot >"$work/$1.files"
    diff "$work/before-install.files" "$work/$1.files"
}
check "uninstalled: nothing left of it on drive C: (after a restart)" nothing_left after-uninstall
no_key_left() {
    ! "$wine" reg query "$uninstall_key" >/dev/null 2>&1 &&
        ! "$wine" reg query 'HKCU\Software\Vantrel_Tool' >/dev/null 2>&1 &&
        ! "$wine" reg query 'HKCU\Software\Classes\Vantrel_Tool.FirmwarePackage' >/dev/null 2>&1 &&
        ! "$wine" reg query 'HKCU\Software\Classes\.bin\OpenWithProgids' \
            /v Vantrel_Tool.FirmwarePackage >/dev/null 2>&1
}
check "uninstalled: no registry key left" no_key_left
not_listed() {
    "$wine" uninstaller --list >"$work/programs-after.txt" 2>/dev/null || true
    ! grep -q '^Vantrel_Tool|' "$work/programs-after.txt"
}
check "uninstalled: gone from the list of installed programs" not_listed

step "the installer's pages"
# Run by hand: the welcome, licence, folder and finish pages with the product's own
# pictures, photographed into docs/; Finish starts the window.
"$wine" "$build/$name-setup.exe" >"$work/install-pages.log" 2>&1 &
installer_pid=$!
# The Next, Install and Finish buttons (NSIS's pages at 96 DPI, no frame).
next_button=(350 312)
check "the installer shows its welcome page" dialog_up "$installer_title"
check "a fresh install: the welcome page names no older version" no_upgrade_line
shoot installer-welcome.png
xdotool mousemove --window "$dialog" "${next_button[@]}" click 1
shoot installer-licence.png
# I Agree, where Next is.
xdotool mousemove --window "$dialog" "${next_button[@]}" click 1
shoot installer-folder.png
xdotool mousemove --window "$dialog" "${next_button[@]}" click 1
finished() { [ -f "$inst_dir/uninstall.exe" ] && [ -n "$(reg_value "$uninstall_key" DisplayVersion)" ]; }
for _ in $(seq 300); do
    finished && break
    sleep 0.1
done
check "the installer installs" finished
shoot installer-finish.png
# The desktop shortcut: offered, not ticked, and ticked here.
desktop_box="Put a shortcut on the desktop"
box_is() { [[ "$(control_at "$desktop_box")" == *" Button $1" ]]; }
check "the finish page offers a desktop shortcut, not ticked" box_is unchecked
press "$desktop_box"
check "a click ticks it" box_is checked
xdotool mousemove --window "$dialog" "${next_button[@]}" click 1
code=0
end_installer || code=$?
check "the installer ends with exit status 0 ($code)" [ "$code" = 0 ]
desktop_lnk=$user_dir/Desktop/Vantrel_Tool.lnk
# lnk_starts FILE: the shortcut FILE starts the installed window in
# %APPDATA%\Vantrel_Tool, the folder of its language choice.
lnk_starts() {
    [ -f "$1" ] || return 1
    local fields
    fields=$(python3 - "$1" <<'PYTHON'
import struct, sys
data = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", data, 20)[0]
at = 76
if flags & 0x1:  # the target as an item list
    at += 2 + struct.unpack_from("<H", data, at)[0]
if flags & 0x2:  # the target's path
    size, _, info_flags, _, base = struct.unpack_from("<IIIII", data, at)
    if info_flags & 0x1:
        end = data.index(b"\0", at + base)
        print("target=" + data[at + base:end].decode("latin-1"))
    at += size
for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "folder"), (0x20, "arguments"),
                  (0x40, "icon")):
    if flags & bit:
        count = struct.unpack_from("<H", data, at)[0]
        width = 2 if flags & 0x80 else 1
        text = data[at + 2:at + 2 + width * count]
        print(name + "=" + text.decode("utf-16-le" if width == 2 else "latin-1").rstrip("\0"))
        at += 2 + width * count
PYTHON
    ) || return 1
    echo "$fields"
    grep -qixF "target=$inst_win\Vantrel_Tool.exe" <<<"$fields" &&
        grep -qixF 'folder=C:\users\'"$(id -un)"'\AppData\Roaming\Vantrel_Tool' <<<"$fields"
}
check "ticked: the desktop shortcut, which starts the window in %APPDATA%\Vantrel_Tool" \
    lnk_starts "$desktop_lnk"
check "its finish page starts the window" window_up
check "that window closes" close_window

step "the uninstaller run by hand"
# As the list of installed programs starts it, here in Chinese: its copy
# asks to confirm, removes everything and waits on its Close button.
set_dialog_font "WenQuanYi Micro Hei"
LC_ALL=zh_CN.UTF-8 "$wine" "$inst_dir/uninstall.exe" >"$work/uninstall-pages.log" 2>&1
check "the uninstaller asks to confirm, in Chinese" dialog_up "$installer_title"
shoot uninstaller-confirm-zh.png
# press_default: Enter, on the default button of the dialog (Uninstall, Close).
press_default() {
    [ -n "$dialog" ] || return 0
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    xdotool key --clearmodifiers Return
}
press_default
check "uninstalled by hand: its folder gone within 10 s" folder_gone
shoot uninstaller-done-zh.png
press_default
check "uninstalled by hand: Close ends it" copy_ended
set_dialog_font "Liberation Sans"
check "uninstalled by hand: nothing left of it on drive C: (after a restart)" \
    nothing_left after-uninstall-pages
check "uninstalled by hand: no registry key left" no_key_left
check "uninstalled by hand: the desktop shortcut removed" [ ! -e "$desktop_lnk" ]

# Silently as a user may type it, without "_?=": its copy does the work.
code=0
timeout 120 "$wine" "$build/$name-setup.exe" /S >"$work/install-again.log" 2>&1 || code=$?
check "installed again, silently: exit status 0 ($code)" [ "$code" = 0 ]
check "installed silently: no desktop shortcut" [ ! -e "$desktop_lnk" ]
check "silent uninstall: its copy runs and ends" uninstall_by_stub "$work/uninstall-stub.log"
check "silent uninstall: exit status 0 ($stub_code)" [ "$stub_code" = 0 ]
check "uninstalled by its copy: nothing left of it on drive C: (after a restart)" \
    nothing_left after-uninstall-stub
check "uninstalled by its copy: no registry key left" no_key_left

end_stage
