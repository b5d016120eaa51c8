#!/usr/bin/env bash
# The bytes that an unchanged online Save and an unchanged online Synchronize move through
# the loopback FTP server of the tests (pyftpdlib), against the size of the set; called by
# bench/flows.sh with its driver and tree, or on its own:
#
#   bench/online_bytes.sh <flows driver> <tree> <work folder>
#
# One computer: a first online Save, then a Save with nothing changed, then two Synchronize
# runs into a folder of their own (the second with nothing changed). The server counts the
# data of every file transfer (STOR: sent by us, RETR: received); listings and the control
# connection are left out. Targets: at most 1% of the set each. PASSWORD as for flows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
driver=$1 tree=$2 work=$3/online
rm -rf "$work"
mkdir -p "$work/root" "$work/store" "$work/ws" "$work/out"
server_pid=
stop_server() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true; fi
}
trap stop_server EXIT

login=bench password=bench-Secret-7
cat >"$work/config.json" <<JSON
{"root": "$work/root", "encoding": "cp1251", "log_transfers": true,
 "users": [{"login": "$login", "password": "$password"}]}
JSON
/usr/bin/python3 tests/support/ftp_server.py "$work/config.json" "$work/commands.log" 127.0.0.1 \
    >"$work/port.txt" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do grep -q PORT "$work/port.txt" && break; sleep 0.1; done
port=$(awk '/PORT/ {print $2}' "$work/port.txt")
[ -n "$port" ] || { echo "the FTP server did not start" >&2; exit 1; }
export KORTEL_BENCH_FTP_SERVER="127.0.0.1:$port" KORTEL_BENCH_FTP_LOGIN=$login
export KORTEL_BENCH_FTP_PASSWORD=$password

# Runs the driver online with the store of this one computer; prints "sent received" bytes.
online() { # mode my-documents
    : >"$work/commands.log"
    KORTEL_BENCH_PASSWORD="${PASSWORD:-}" XDG_DATA_HOME="$work/data" \
        "$driver" "$1" "$2" "$work/ws" "$work/store" >/dev/null
    awk -F'\t' '$2 ~ /^<transfer> STOR / { split($2, f, " "); s += f[3] }
                $2 ~ /^<transfer> RETR / { split($2, f, " "); r += f[3] }
                END { printf "%d %d\n", s, r }' "$work/commands.log"
}

read -r first_sent _ <<<"$(online save "$tree")"
read -r save_sent save_received <<<"$(online save "$tree")"
online sync "$work/out" >/dev/null
read -r sync_sent sync_received <<<"$(online sync "$work/out")"
set_bytes=$(find "$work/ws" -maxdepth 1 -type f -name 'Flows_Bench_*' -printf '%s\n' |
    awk '{ s += $1 } END { print s }')

awk -v set="$set_bytes" -v first="$first_sent" -v ss="$save_sent" -v sr="$save_received" \
    -v ys="$sync_sent" -v yr="$sync_received" 'BEGIN {
    printf "Online, loopback FTP: set %.1f MiB, first Save sent %.1f MiB\n", set / 1048576, first / 1048576
    printf "%-12s sent %10d B   received %10d B   %.3f%% of the set (target <= 1%%) %s\n",
           "Unchanged Save", ss, sr, 100 * ss / set, (ss <= set / 100 ? "ok" : "MISSED")
    printf "%-12s sent %10d B   received %10d B   %.3f%% of the set (target <= 1%%) %s\n",
           "Unchanged Synchronize", ys, yr, 100 * yr / set, (yr <= set / 100 ? "ok" : "MISSED") }'
