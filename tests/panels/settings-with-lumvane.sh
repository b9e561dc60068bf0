#!/bin/bash
# The real application on a private X display with a fresh home: the welcome appears and is
# finished, the settings' tabs open one by one, sharing goes on through the install sheet,
# which trusts the computer's authority in the home's own certificate database, and a
# termination signal ends the application while its build chooser is open.
# Usage: settings-with-lumvane.sh LUMVANE_BINARY. Exit 77 (skipped) without Xvfb or xdotool,
# except under CI=true, where that fails.
set -u
binary=$(realpath "$1")
for tool in Xvfb xdotool certutil dbus-run-session; do
    if ! command -v "$tool" > /dev/null; then
        echo "missing $tool"
        [ "${CI:-}" = "true" ] && exit 1
        exit 77
    fi
done

work=$(mktemp -d)
xvfb=""
app=""
. "$(dirname "$0")/../support/lumvane-process.sh"
finish() {
    [ -n "$app" ] && stop "$app"
    stopRuntime
    [ -n "$xvfb" ] && stop "$xvfb"
    rm -rf "$work"
}
trap finish EXIT

mkdir -p "$work/home/.config/lumvane" "$work/runtime"
chmod 700 "$work/runtime"
printf '{"AppleLanguages": ["en"]}\n' > "$work/home/.config/lumvane/defaults.json"
Xvfb -displayfd 3 -screen 0 1400x1000x24 3> "$work/display" > /dev/null 2>&1 &
xvfb=$!
waitFor 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
port=$((20000 + RANDOM % 20000))
# The session bus of the caller (scripts/session-bus, with its unlocked keyring), else one of
# its own.
bus=(dbus-run-session --)
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && bus=()
# The bus's runner passes no signal on: the application writes its own process id, and the
# runner's status is the application's.
(
    cd "$work/home"
    exec env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u WAYLAND_DISPLAY \
        HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
        "${bus[@]}" sh -c 'echo $$ > "$1"; shift; exec "$@"' sh "$work/app.pid" \
        "$binary" --host 127.0.0.1 --port "$port"
) > "$work/app.log" 2>&1 &
runner=$!
waitFor 10 test -s "$work/app.pid" || fail "the application did not start"
app=$(cat "$work/app.pid")
defaults="$work/home/.config/lumvane/defaults.json"

window() { xdotool search --name "^$1\$" 2> /dev/null | head -1; }
hasWindow() { test -n "$(window "$1")"; }
waitFor 60 hasWindow Lumvane || fail "no main window"
main=$(window Lumvane)
# Without a window manager nothing activates the window: the welcome waits for that.
xdotool windowfocus "$main"

# The welcome, once the data is loaded: Return takes each page's main action until the build seen
# is stored.
seen() { grep -q '"lastSeenBuild"' "$defaults"; }
end=$((SECONDS + 90))
until seen || [ $SECONDS -ge $end ]; do
    sleep 2
    xdotool windowfocus "$main" key Return
done
waitFor 5 seen || fail "the welcome was not finished"

# The settings: each tab in turn.
xdotool windowfocus "$main" key ctrl+comma
waitFor 10 hasWindow Settings || fail "no settings window"
settings=$(window Settings)
for x in 33 95 166 242 313 391 486 33; do
    xdotool mousemove --window "$settings" "$x" 20 click 1
    sleep 0.5
done
kill -0 "$app" 2> /dev/null || fail "the application ended while the tabs were opened"

# Sharing on through the General tab: refused, the install sheet opens over the main window.
xdotool mousemove --window "$settings" 555 110 click 1
sleep 1
xdotool windowunmap "$settings"
grep -q "sharing stays off: the certificate is not installed on this Mac" "$work/app.log" ||
    fail "sharing was not refused"
# The sheet's install button waits for the computer's certificate; Return presses it.
waitFor 120 grep -q "signed the Mac certificate" "$work/app.log" || fail "no certificate was made"
on() { grep -q "sharing turned on" "$work/app.log"; }
end=$((SECONDS + 60))
until on || [ $SECONDS -ge $end ]; do
    xdotool windowfocus "$main" key Return
    sleep 3
done
on || fail "sharing did not go on"
certutil -L -d "sql:$work/home/.pki/nssdb" | grep -q "Lumvane machine authority" ||
    fail "the authority is not in the home's certificate database"
grep -a "qrc:/" "$work/app.log" && fail "the views reported errors"

# The build chooser of the Open App tab open, a termination signal ends the application within
# 5 s, with its status 0, once the keychain took its last save.
xdotool windowmap --sync "$settings" windowraise "$settings"
xdotool mousemove --window "$settings" 242 20 click 1
sleep 0.5
xdotool mousemove --window "$settings" 309 248 click 1
sleep 1
kill -TERM "$app"
waitFor 5 eval '! kill -0 "$app" 2> /dev/null' || fail "the application still ran 5 s after SIGTERM"
app=""
wait "$runner"
status=$?
[ "$status" -eq 0 ] || fail "the application ended with status $status"
grep -q "quit without its last save" "$work/app.log" && fail "the quit ended without its last save"
echo "1 passed, 0 failed"
exit 0
