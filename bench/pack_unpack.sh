#!/usr/bin/env bash
# Packing and unpacking speed against Info-ZIP in one run, on a generated tree: about
# 20,000 small text files, some hundred medium files, a few large incompressible files and
# one large compressible file (a few hundred MB in all).
#
#   bench/pack_unpack.sh            # release build in build/bench, tree in a temp folder
#   RUNS=5 BENCH_DIR=/var/tmp/b KEEP=1 bench/pack_unpack.sh
#
# Prints, for packing (PackArchive against "zip -q -1 -r") and unpacking (UnpackArchive
# against "unzip -qo"), plain and with a password, the best wall time of RUNS runs of each,
# the ratio ours / peer, and our peak memory; then the longest gap between window-message
# passes in any of our runs. Targets on a 2-core machine: packing at most
# 0.6 of zip's time, unpacking at most 0.8 of unzip's, peak memory under 64 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-3}
build=${KORTEL_BENCH_BUILD:-$root/build/bench}

echo "Building the release driver in $build ..."
cmake -S bench -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORTEL_SANITIZE=OFF >/dev/null
cmake --build "$build" --target kortel_pack_bench -j2 >/dev/null
driver=$build/kortel_pack_bench

work=${BENCH_DIR:-$(mktemp -d /tmp/kortel-bench-XXXXXX)}
mkdir -p "$work"
if [ -z "${KEEP:-}" ]; then
    trap 'rm -rf "$work"' EXIT
fi
tree=$work/tree

if [ ! -f "$tree/.complete" ]; then
    echo "Generating the tree in $tree ..."
    rm -rf "$tree"
    /usr/bin/python3 bench/make_tree.py "$tree"
fi
size=$(du -sm --exclude=.complete "$tree" | cut -f1)
count=$(find "$tree" -type f ! -name .complete | wc -l)
echo "Tree: $count files, $size MiB"
# Warm the page cache so that every run reads from memory alike.
tar cf - "$tree" 2>/dev/null | cat >/dev/null

# Our driver appends the longest gap between window-message passes of each run here.
export KORTEL_BENCH_GAPS=$work/gaps.txt
rm -f "$KORTEL_BENCH_GAPS"

# Runs a command under /usr/bin/time; prints "seconds peak_kib".
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null
    cat "$work/time.txt"
}

best() { sort -n | head -1; }

bench_pack() { # password
    local ours=() peer=() mem=0 line
    for ((i = 0; i < runs; i++)); do
        rm -f "$work/ours.zip" "$work/peer.zip"
        line=$(KORTEL_BENCH_PASSWORD="$1" measure "$driver" pack "$work/ours.zip" "$tree")
        ours+=("${line% *}")
        mem=$(( ${line#* } > mem ? ${line#* } : mem ))
        if [ -n "$1" ]; then
            line=$(cd "$tree" && measure zip -q -1 -r -P "$1" "$work/peer.zip" . -x .complete)
        else
            line=$(cd "$tree" && measure zip -q -1 -r "$work/peer.zip" . -x .complete)
        fi
        peer+=("${line% *}")
    done
    echo "$(printf '%s\n' "${ours[@]}" | best) $(printf '%s\n' "${peer[@]}" | best) $mem"
}

bench_unpack() { # password
    local ours=() peer=() mem=0 line
    for ((i = 0; i < runs; i++)); do
        rm -rf "$work/out-ours" "$work/out-peer"
        mkdir -p "$work/out-ours" "$work/out-peer"
        line=$(KORTEL_BENCH_PASSWORD="$1" measure "$driver" unpack "$work/ours.zip" "$work/out-ours")
        ours+=("${line% *}")
        mem=$(( ${line#* } > mem ? ${line#* } : mem ))
        if [ -n "$1" ]; then
            line=$(measure unzip -qo -P "$1" "$work/ours.zip" -d "$work/out-peer")
        else
            line=$(measure unzip -qo "$work/ours.zip" -d "$work/out-peer")
        fi
        peer+=("${line% *}")
    done
    echo "$(printf '%s\n' "${ours[@]}" | best) $(printf '%s\n' "${peer[@]}" | best) $mem"
}

report() { # label peer-name "ours peer mem" target
    local label=$1 peer=$2 ours_s peer_s mem
    read -r ours_s peer_s mem <<<"$3"
    awk -v l="$label" -v p="$peer" -v o="$ours_s" -v q="$peer_s" -v m="$mem" -v t="$4" 'BEGIN {
        r = o / q
        printf "%-18s ours %7.2f s   %-8s %7.2f s   ratio %.2f (target <= %.1f) %s   peak %5.1f MiB\n",
               l, o, p, q, r, t, (r <= t ? "ok" : "MISSED"), m / 1024 }'
}

password="bench-Secret-7"
echo "Best of $runs runs each:"
for pw in "" "$password"; do
    label=$([ -n "$pw" ] && echo "encrypted" || echo "plain")
    pack=$(bench_pack "$pw")
    report "pack $label" "zip -1" "$pack" 0.6
    # The archive just packed by us is what both unpack; it must test good in unzip.
    if [ -n "$pw" ]; then unzip -tqq -P "$pw" "$work/ours.zip"; else unzip -tqq "$work/ours.zip"; fi
    unpack=$(bench_unpack "$pw")
    report "unpack $label" "unzip" "$unpack" 0.8
    diff -rq --exclude=.complete "$tree" "$work/out-ours" >/dev/null ||
        { echo "unpacked tree differs from the original" >&2; exit 1; }
done
awk '$1 != "list" && $2 > g[$1] { g[$1] = $2 } END {
    printf "longest gap between window-message passes: pack %.0f ms, unpack %.0f ms (target < 100)\n",
           g["pack"], g["unpack"] }' "$KORTEL_BENCH_GAPS"
