#!/bin/bash
# An installed copy on its own: `cmake --install` lays Lumvane out under a temporary prefix, and
# the installed application runs from there with a fresh home on a free port, in a mount namespace
# where the checkout and the build folder are hidden under empty folders. An agent signs in and
# reads "/", "/api/status" and a frame of the installed runtime's iPhone. No installed file names
# the checkout or the build folder.
# Usage: installed-lumvane.sh BUILD_FOLDER SOURCE_FOLDER. Exit 77 (skipped) when no mount namespace
# can be made here, except under CI=true, where that fails.
set -u
build=$(realpath "$1")
source=$(realpath "$2")
skip() {
    echo "$1"
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
}
for tool in unshare curl python3; do
    command -v "$tool" > /dev/null || skip "missing $tool"
done
unshare -m true 2> /dev/null || skip "no mount namespace can be made here"

work=$(mktemp -d "${TMPDIR:-/tmp}/lumvane-installed.XXXXXX")
case "$work/" in
    "$source/"* | "$build/"*) echo "the temporary folder $work lies in the checkout or the build"; exit 1 ;;
esac
prefix="$work/prefix"
app=""
. "$(dirname "$0")/support/lumvane-process.sh"
finish() {
    [ -n "$app" ] && stop "$app"
    stopRuntime
    rm -rf "$work"
}
trap finish EXIT

cmake --install "$build" --prefix "$prefix" --strip > "$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
for path in bin/lumvane libexec/lumvane/clippen share/lumvane/web/index.html share/lumvane/credits/video-licence.txt \
    share/applications/lumvane.desktop lib/lumvane/platform-root/usr/bin/xcode-select \
    lib/lumvane/platform-root/Library/Developer/SampleApps/Jotter.app/main.qml; do
    [ -e "$prefix/$path" ] || fail "$path was not installed"
done
# The build folder by its path inside the checkout too, as debugging data would name it.
named=$(grep -rlaF -e "$source/" -e "$build/" -e "${build#"$source/"}" "$prefix")
[ -z "$named" ] || fail "installed files name the checkout or the build folder: $named"

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# No desktop, no session bus: the data goes to the file keychain of the fresh home. The sanitizers'
# settings pass through; the run ends with a signal and reads no leak report.
environment=(PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8)
[ -n "${ASAN_OPTIONS:-}" ] && environment+=("ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0")
[ -n "${UBSAN_OPTIONS:-}" ] && environment+=("UBSAN_OPTIONS=$UBSAN_OPTIONS")
# The build folder first: it may lie inside the checkout.
hideAndRun='
    while [ "$1" != -- ]; do mount -t tmpfs -o size=1m none "$1" || exit 1; shift; done
    shift
    exec "$@"'
unshare -m --propagation private sh -c "$hideAndRun" hide "$build" "$source" -- \
    env -i "${environment[@]}" "$prefix/bin/lumvane" --host 127.0.0.1 --port "$port" > "$work/app.log" 2>&1 &
app=$!
waitFor 60 grep -q "page over HTTPS on port $port" "$work/app.log" || fail "the page server did not start"

get() {  # get PATH [CURL ARGUMENTS...]: the body on standard output, the status in $work/status
    local path=$1
    shift
    curl -sk --resolve "localhost:$port:127.0.0.1" -A "lumvane/install-check" -o "$work/body" \
        -w '%{http_code}' "$@" "https://localhost:$port$path" > "$work/status"
    cat "$work/body"
}
signIn=$(get /api/agent -X POST -H "Content-Type: application/json" -d '{"name":"install-check"}' \
    -c "$work/cookies")
[ "$(cat "$work/status")" = 200 ] || fail "POST /api/agent answered $(cat "$work/status"): $signIn"
echo "$signIn" | grep -q '"link":"https:' || fail "POST /api/agent gave no link: $signIn"
get / > /dev/null
[ "$(cat "$work/status")" = 200 ] && grep -q "<html" "$work/body" || fail "GET / answered $(cat "$work/status")"
status=$(get /api/status -b "$work/cookies")
[ "$(cat "$work/status")" = 200 ] || fail "GET /api/status answered $(cat "$work/status"): $status"
echo "$status" | grep -q '"accessType":"control"' || fail "GET /api/status: $status"
# The installed runtime starts on demand and boots its iPhone: a frame comes once it shows.
isJPEG() { [ "$(head -c 3 "$work/body" | od -An -tx1 | tr -d ' ')" = ffd8ff ]; }
frame() { get "/api/frame?viewer=install-check" -b "$work/cookies" > /dev/null && [ "$(cat "$work/status")" = 200 ] && isJPEG; }
waitFor 120 frame || fail "no frame: GET /api/frame answered $(cat "$work/status"): $(head -c 300 "$work/body")"
echo "1 passed, 0 failed"
exit 0
