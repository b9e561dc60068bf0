#!/bin/sh
# Compares the page server with nginx on this machine: wrk over TLS 1.3 with kept-alive connections
# asks both for the same 512-byte public reply (the light icon), one worker thread each, and prints
# requests per second, the 99th percentile latency, each server's CPU time per request and their
# ratios, round after round with the order of the two servers alternating; then the resident
# memory each spends per idle TLS connection with 1,000 open. Both servers run on one core and the
# load generator on others, so that neither server competes with wrk for its core.
# Needs a finished build folder holding bench/page_server_driver (LUMVANE_BUILD, default
# build/normal), and wrk and nginx (scripts/setup --bench installs them); it writes nothing into the
# tree. Cores: LUMVANE_SERVER_CPU (default 0) and LUMVANE_CLIENT_CPUS (default 1-3).
# Usage: bench/server-vs-nginx.sh [seconds per run, default 10] [connections, default 32] [rounds, default 3]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
connections=${2:-32}
rounds=${3:-3}
build=${LUMVANE_BUILD:-$here/build/normal}
server_cpu=${LUMVANE_SERVER_CPU:-0}
client_cpus=${LUMVANE_CLIENT_CPUS:-1-3}
driver="$build/bench/page_server_driver"
for tool in wrk nginx taskset; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "server-vs-nginx: $tool is missing; scripts/setup --bench installs it" >&2
        exit 1
    fi
done
if [ ! -x "$driver" ]; then
    echo "server-vs-nginx: $driver is missing; build the target page_server_driver first" >&2
    exit 1
fi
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
taskset -c "$server_cpu" "$driver" "$work" <"$work/driver.in" >"$work/driver.out" 2>/dev/null &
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
taskset -c "$server_cpu" nginx -c "$work/nginx.conf" -p "$work/nginx" 2>"$work/nginx.err" &
nginx_pid=$!
for _ in $(seq 1 100); do [ -s "$work/nginx.pid" ] && break; sleep 0.05; done
nginx_worker=""
for _ in $(seq 1 100); do
    nginx_worker=$(pgrep -P "$(cat "$work/nginx.pid")" | head -1 || true)
    [ -n "$nginx_worker" ] && break
    sleep 0.05
done

# The CPU time a process has used, in clock ticks.
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}
run_wrk() {
    ticks=$(cpu_ticks "$2")
    taskset -c "$client_cpus" wrk -t1 -c"$connections" -d"${seconds}s" --latency \
        "https://127.0.0.1:$1/icon.png" >"$work/wrk.out"
    ticks=$(($(cpu_ticks "$2") - ticks))
    requests=$(awk '/requests in/ { print $1 }' "$work/wrk.out")
    # The server's own CPU time per answered request: on a loaded machine it stays where rates and
    # tails move with the neighbours.
    cpu=$(awk -v t="$ticks" -v n="$requests" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", t / hz * 1e6 / n }')
    rps=$(sed -n 's/^Requests\/sec: *//p' "$work/wrk.out")
    p99=$(awk '$1 == "99%" { print $2 }' "$work/wrk.out")
    errors=$(grep -E 'Non-2xx|Socket errors' "$work/wrk.out" || true)
    # A server that answers with anything but the icon does other work than the other: no figures.
    if grep -q 'Non-2xx' "$work/wrk.out"; then
        echo "server-vs-nginx: the server on port $1 did not answer with the icon: $errors" >&2
        exit 1
    fi
}
# Latencies as wrk prints them (us, ms or s) in microseconds.
micros() {
    echo "$1" | awk '/us$/ { sub("us", ""); print $0; next } /ms$/ { sub("ms", ""); print $0 * 1000; next }
                     /s$/ { sub("s", ""); print $0 * 1000000 }'
}
run_nginx() {
    run_wrk "$nginx_port" "$nginx_worker"; nginx_rps=$rps; nginx_p99=$p99; nginx_cpu=$cpu
    [ -n "$errors" ] && echo "nginx: $errors" || true
}
run_ours() {
    run_wrk "$ours_port" "$driver_pid"; ours_rps=$rps; ours_p99=$p99; ours_cpu=$cpu
    [ -n "$errors" ] && echo "page server: $errors" || true
}

echo "wrk: 1 thread, $connections kept-alive connections, ${seconds} s, GET /icon.png (512 bytes) over TLS 1.3"
echo "servers on core $server_cpu, wrk on cores $client_cpus; load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-6s %12s %10s %12s %12s %10s %12s %12s %10s\n' "round" "nginx req/s" "nginx p99" "nginx us/req" \
    "ours req/s" "ours p99" "ours us/req" "req/s ratio" "p99 ratio"
: >"$work/ratios"
round=1
while [ "$round" -le "$rounds" ]; do
    # The server measured second meets a warmer machine: alternate which one goes first.
    if [ $((round % 2)) -eq 1 ]; then run_nginx; run_ours; else run_ours; run_nginx; fi
    awk -v r="$round" -v a="$ours_rps" -v b="$nginx_rps" -v pa="$ours_p99" -v pb="$nginx_p99" \
        -v ca="$ours_cpu" -v cb="$nginx_cpu" -v c="$(micros "$ours_p99")" -v d="$(micros "$nginx_p99")" 'BEGIN {
        printf "%-6s %12s %10s %12s %12s %10s %12s %12.2f %10.2f\n", r, b, pb, cb, a, pa, ca, a / b, c / d
    }'
    awk -v a="$ours_rps" -v b="$nginx_rps" -v c="$(micros "$ours_p99")" -v d="$(micros "$nginx_p99")" \
        -v ca="$ours_cpu" -v cb="$nginx_cpu" 'BEGIN { printf "%f %f %f\n", a / b, c / d, ca / cb }' >>"$work/ratios"
    round=$((round + 1))
done
sort -n -k1,1 "$work/ratios" | awk '{ v[NR] = $1 } END {
    printf "throughput ratio (page server / nginx), median of %d: %.2f (goal at least 1.00)\n", NR, v[int((NR + 1) / 2)]
}'
sort -n -k2,2 "$work/ratios" | awk '{ v[NR] = $2 } END {
    printf "p99 ratio (page server / nginx), median of %d: %.2f (goal at most 1.00)\n", NR, v[int((NR + 1) / 2)]
}'
sort -n -k3,3 "$work/ratios" | awk '{ v[NR] = $3 } END {
    printf "CPU per request ratio (page server / nginx), median of %d: %.2f\n", NR, v[int((NR + 1) / 2)]
}'

echo "memory per idle connection, 1,000 open (goal: page server at most 1.5 x nginx):"
printf 'nginx worker: '
taskset -c "$client_cpus" /usr/bin/python3 "$here/bench/idle_connections.py" "$nginx_port" 1000 "$nginx_worker" |
    tee "$work/nginx.idle"
printf 'page server:  '
taskset -c "$client_cpus" /usr/bin/python3 "$here/bench/idle_connections.py" "$ours_port" 1000 "$driver_pid" |
    tee "$work/ours.idle"
awk 'FNR == 1 { v[++n] = $1 } END { printf "idle memory ratio (page server / nginx): %.2f (goal at most 1.50)\n", v[2] / v[1] }' \
    "$work/nginx.idle" "$work/ours.idle"
exec 3>&-
