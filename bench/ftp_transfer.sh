#!/usr/bin/env bash
# Upload and download speed of the program's FTP transfers against curl, in one run, on
# one file against the loopback FTP server of the tests (pyftpdlib).
#
#   bench/ftp_transfer.sh                    # 50 MB, best of 7, active and passive
#   BEFORE=main bench/ftp_transfer.sh        # also an older commit's transfers, same run
#   SIZE_MB=200 RUNS=5 bench/ftp_transfer.sh
#   TLS=1 SIZE_MB=200 bench/ftp_transfer.sh  # explicit TLS on both connections (curl
#                                            # --ssl-reqd), passive mode only, against
#                                            # vsftpd (curl's TLS data connections do not
#                                            # get along with pyftpdlib's)
#
# Prints for UploadFile (against "curl -T") and DownloadFile (against "curl -o"), in active
# mode (curl -P -) and in passive mode (curl's default), the best wall time of RUNS runs of
# each, the ratio ours / curl, and our peak memory. With BEFORE=<git ref>, the same driver is
# built from that commit's sources in a separate folder and measured beside the current
# one (active mode only: older versions may know no passive mode). The password reaches
# the driver through the environment and curl through a netrc file, never a command line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-7}
size_mb=${SIZE_MB:-50}
build=${KORTEL_BENCH_BUILD:-$root/build/bench}

work=$(mktemp -d /tmp/kortel-ftp-bench-XXXXXX)
server_pid= url_folder=
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

build_driver() { # source-tree build-folder
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S bench -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORTEL_SANITIZE=OFF \
        -DKORTEL_SOURCE_DIR="$1" "${launcher[@]}" >/dev/null
    cmake --build "$2" --target kortel_ftp_bench -j2 >/dev/null
}

echo "Building the release driver in $build ..."
build_driver "$root" "$build"
drivers=("now:$build/kortel_ftp_bench")
if [ -n "${BEFORE:-}" ]; then
    echo "Building the driver of $BEFORE ($(git rev-parse --short "$BEFORE")) ..."
    mkdir -p "$work/before-src"
    git archive "$BEFORE" | tar -x -C "$work/before-src"
    build_driver "$work/before-src" "$work/before-build"
    drivers+=("before:$work/before-build/kortel_ftp_bench")
fi

mkdir -p "$work/root/up" "$work/store/user/Software/Kelvo/kortel"
head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$work/file.bin"
cp "$work/file.bin" "$work/root/file.bin"
login=bench password=bench-Secret-7
tls_line= curl_tls=()
if [ -n "${TLS:-}" ]; then
    # The server's certificate is signed by an authority made for this run, which both
    # clients are told to trust.
    tls_line=', "tls": "loopback"'
    curl_tls=(--ssl-reqd --cacert "$work/ca.pem")
    export SSL_CERT_FILE=$work/ca.pem
fi
cat >"$work/config.json" <<JSON
{"root": "$work/root", "encoding": "cp1251",
 "users": [{"login": "$login", "password": "$password"}]$tls_line}
JSON
printf 'machine 127.0.0.1 login %s password %s\n' "$login" "$password" >"$work/netrc"
chmod 600 "$work/netrc"

if [ -n "${TLS:-}" ]; then
    # vsftpd as the tests run it (tests/support/VsftpdServer.cpp): anonymous, TLS required.
    vsftpd=/usr/sbin/vsftpd
    [ -x "$vsftpd" ] || vsftpd=/var/cache/kortel-tests/vsftpd/usr/sbin/vsftpd
    [ -x "$vsftpd" ] || { echo "vsftpd is missing: run tools/install-deps" >&2; exit 1; }
    /usr/bin/python3 tests/support/make_certificates.py "$work" loopback
    login=anonymous password=bench
    printf 'machine 127.0.0.1 login %s password %s\n' "$login" "$password" >"$work/netrc"
    chmod 777 "$work/root/up"
    mkdir -p "$work/empty"
    port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$work/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$port
background=NO
run_as_launching_user=YES
anonymous_enable=YES
ftp_username=nobody
no_anon_password=YES
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_other_write_enable=YES
anon_umask=022
connect_from_port_20=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH
anon_root=$work/root
secure_chroot_dir=$work/empty
rsa_cert_file=$work/server.pem
rsa_private_key_file=$work/server.pem
vsftpd_log_file=$work/server.log
CONF
    # Run as this user, vsftpd does not change its root: the folders are the host's.
    export KORTEL_BENCH_FTP_FOLDER=${work#/}/root
    url_folder=/%2F${work#/}/root
    "$vsftpd" "$work/vsftpd.conf" >"$work/server.log" 2>&1 &
    server_pid=$!
    sleep 0.5
else
    /usr/bin/python3 tests/support/ftp_server.py "$work/config.json" /dev/null 127.0.0.1 \
        >"$work/port.txt" 2>"$work/server.log" &
    server_pid=$!
    for _ in $(seq 100); do grep -q PORT "$work/port.txt" && break; sleep 0.1; done
    port=$(awk '/PORT/ {print $2}' "$work/port.txt")
fi
[ -n "$port" ] || { echo "the FTP server did not start" >&2; exit 1; }
url="ftp://127.0.0.1:$port${url_folder:-}"
export KORTEL_BENCH_FTP_SERVER="127.0.0.1:$port" KORTEL_BENCH_FTP_LOGIN=$login
export KORTEL_BENCH_FTP_PASSWORD=$password KORTEL_BENCH_STORE=$work/store

# Runs a command under /usr/bin/time; prints "seconds peak_kib".
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null
    cat "$work/time.txt"
}
best() { sort -n | head -1; }

# Best times of RUNS runs: "ours_up curl_up ours_down curl_down peak_kib".
bench() { # driver passive(0|1)
    local driver=$1 mode=() up=() cup=() down=() cdown=() mem=0 line
    echo "$2" >"$work/store/user/Software/Kelvo/kortel/FtpPassive"
    if [ -n "${TLS:-}" ]; then echo 1; else echo 0; fi >"$work/store/user/Software/Kelvo/kortel/FtpTls"
    [ "$2" = 1 ] || mode=(-P -)
    for ((i = 0; i < runs; i++)); do
        line=$(measure "$driver" upload "$work/file.bin" ours.bin)
        up+=("${line% *}"); mem=$(( ${line#* } > mem ? ${line#* } : mem ))
        cmp -s "$work/file.bin" "$work/root/ours.bin" || { echo "upload differs" >&2; exit 1; }
        line=$(measure curl -s -S --netrc-file "$work/netrc" "${curl_tls[@]}" "${mode[@]}" -T "$work/file.bin" "$url/up/curl.bin")
        cup+=("${line% *}")
        rm -f "$work/down.bin"
        line=$(measure "$driver" download file.bin "$work/down.bin")
        down+=("${line% *}"); mem=$(( ${line#* } > mem ? ${line#* } : mem ))
        cmp -s "$work/file.bin" "$work/down.bin" || { echo "download differs" >&2; exit 1; }
        line=$(measure curl -s -S --netrc-file "$work/netrc" "${curl_tls[@]}" "${mode[@]}" -o "$work/down-curl.bin" "$url/file.bin")
        cdown+=("${line% *}")
    done
    echo "$(printf '%s\n' "${up[@]}" | best) $(printf '%s\n' "${cup[@]}" | best)" \
        "$(printf '%s\n' "${down[@]}" | best) $(printf '%s\n' "${cdown[@]}" | best) $mem"
}

report() { # label "ours_up curl_up ours_down curl_down mem"
    local u cu d cd m
    read -r u cu d cd m <<<"$2"
    awk -v l="$1" -v u="$u" -v cu="$cu" -v d="$d" -v cd="$cd" -v m="$m" 'BEGIN {
        printf "%-16s upload %6.2f s (curl -T %6.2f s, ratio %.2f)   download %6.2f s (curl -o %6.2f s, ratio %.2f)   peak %5.1f MiB\n",
               l, u, cu, u / cu, d, cd, d / cd, m / 1024 }'
}

peer="pyftpdlib"
[ -z "${TLS:-}" ] || peer="vsftpd under explicit TLS"
echo "$size_mb MB against $peer on loopback, best of $runs runs each:"
for entry in "${drivers[@]}"; do
    name=${entry%%:*} driver=${entry#*:}
    # Under TLS passive mode alone: curl's active mode fails there on this system.
    [ -n "${TLS:-}" ] || report "$name active" "$(bench "$driver" 0)"
    if [ "$name" = now ] || [ -n "${TLS:-}" ]; then report "$name passive" "$(bench "$driver" 1)"; fi
done
