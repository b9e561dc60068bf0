#!/bin/sh
# Compares the page server with nginx on this machine: wrk over TLS 1.3 with kept-alive connections
# asks both for the same 512-byte public reply (the light icon), one worker thread each, and prints
# requests per second, the 99th percentile latency and their ratios; then the resident memory each
# spends per idle TLS connection with 1,000 open. Needs a built build/normal (page_server_driver),
# and wrk and nginx-light, which it installs through scripts/setup --bench.
# Usage: bench/server-vs-nginx.sh [seconds per run, default 10] [connections, default 32]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
connections=${2:-32}
build="$here/build/normal"
"$here/scripts/setup" --bench
ninja -C "$build" page_server_driver >/dev/null
ulimit -n 8192

work=$(mktemp -d)
chmod 755 "$work"
driver_pid=""
nginx_pid=""
cleanup() {
    [ -n "$driver_pid" ] && kill "$driver_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The page server, on a free port; it serves until its standard input closes.
mkfifo "$work/driver.in"
"$build/bench/page_server_driver" "$work" <"$work/driver.in" >"$work/driver.out" 2>/dev/null &
driver_pid=$!
exec 3>"$work/driver.in"
for _ in $(seq 1 100); do grep -q '^port ' "$work/driver.out" 2>/dev/null && break; sleep 0.05; done
ours_port=$(sed -n 's/^port //p' "$work/driver.out")

# nginx with the same certificate and bytes, one worker, TLS 1.3 only, no logs.
nginx_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx"
cat >"$work/nginx.conf" <<CONF
user root;
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path $work/nginx;
    proxy_temp_path $work/nginx;
    fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx;
    scgi_temp_path $work/nginx;
    keepalive_requests 100000000;
    keepalive_timeout 60s;
    server {
        listen 127.0.0.1:$nginx_port ssl;
        ssl_protocols TLSv1.3;
        ssl_certificate $work/certificate.pem;
        ssl_certificate_key $work/key.pem;
        location = /icon.png { root $work; default_type image/png; }
    }
}
CONF
nginx -c "$work/nginx.conf" -p "$work/nginx" 2>"$work/nginx.err" &
nginx_pid=$!
for _ in $(seq 1 100); do [ -s "$work/nginx.pid" ] && break; sleep 0.05; done
nginx_worker=$(pgrep -P "$(cat "$work/nginx.pid")" | head -1)

run_wrk() {
    wrk -t1 -c"$connections" -d"${seconds}s" --latency "https://127.0.0.1:$1/icon.png" >"$work/wrk.out"
    rps=$(sed -n 's/^Requests\/sec: *//p' "$work/wrk.out")
    p99=$(awk '$1 == "99%" { print $2 }' "$work/wrk.out")
    errors=$(grep -E 'Non-2xx|Socket errors' "$work/wrk.out" || true)
}
# Latencies as wrk prints them (us, ms or s) in microseconds.
micros() {
    echo "$1" | awk '/us$/ { sub("us", ""); print $0; next } /ms$/ { sub("ms", ""); print $0 * 1000; next }
                     /s$/ { sub("s", ""); print $0 * 1000000 }'
}

echo "wrk: 1 thread, $connections kept-alive connections, ${seconds} s, GET /icon.png (512 bytes) over TLS 1.3"
run_wrk "$nginx_port"; nginx_rps=$rps; nginx_p99=$p99; [ -n "$errors" ] && echo "nginx: $errors"
run_wrk "$ours_port"; ours_rps=$rps; ours_p99=$p99; [ -n "$errors" ] && echo "page server: $errors"
printf '%-12s %12s %10s\n' "" "requests/s" "p99"
printf '%-12s %12s %10s\n' "nginx" "$nginx_rps" "$nginx_p99" "page server" "$ours_rps" "$ours_p99"
awk -v a="$ours_rps" -v b="$nginx_rps" -v c="$(micros "$ours_p99")" -v d="$(micros "$nginx_p99")" 'BEGIN {
    printf "throughput ratio (page server / nginx): %.2f (goal at least 0.70)\n", a / b
    printf "p99 ratio (page server / nginx): %.2f (goal at most 2.00)\n", c / d
}'

echo "memory per idle connection, 1,000 open:"
printf 'nginx worker: '; /usr/bin/python3 "$here/bench/idle_connections.py" "$nginx_port" 1000 "$nginx_worker"
printf 'page server:  '; /usr/bin/python3 "$here/bench/idle_connections.py" "$ours_port" 1000 "$driver_pid"
exec 3>&-
