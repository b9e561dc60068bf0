# Shell helpers of the tests that run the real application in a folder of their own, $work, with
# its output in $work/app.log and its runtime folder in $work/runtime. Sourced with bash.

stop() {  # stop PID: asks it to end, and ends it after 10 s
    kill "$1" 2> /dev/null || return
    for _ in $(seq 1 50); do
        kill -0 "$1" 2> /dev/null || break
        sleep 0.2
    done
    kill -KILL "$1" 2> /dev/null
    wait "$1" 2> /dev/null
}
# The simulator runtime the application started outlives it: one "quit" line on its socket.
stopRuntime() {
    python3 - "$work/runtime/lumvane/simruntime.sock" << 'PYTHON' 2> /dev/null
import socket, sys
with socket.socket(socket.AF_UNIX) as runtime:
    runtime.settimeout(5)
    runtime.connect(sys.argv[1])
    runtime.sendall(b'{"op":"quit"}\n')
    runtime.recv(100)
PYTHON
}
fail() {
    echo "FAILED: $1"
    if [ -f "$work/app.log" ]; then
        echo "--- the application's output"
        cat "$work/app.log"
    fi
    exit 1
}
waitFor() {  # waitFor SECONDS COMMAND...: true once the command succeeds
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.3
    done
}
