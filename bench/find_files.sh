#!/usr/bin/env bash
# FindFiles with the mask "*.*" over a tree of many files, against `find TREE -type f` on
# the same tree in the same run. Prints both times (best of several runs, warm cache) and
# the ratio ours / find's.
#
#   bench/find_files.sh [FILES]       (default 60000; at least 50000 for the figure)
#
# Builds a release driver (no sanitizers) in build/bench, or in $KORTEL_BENCH_BUILD.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${KORTEL_BENCH_BUILD:-$here/../build/bench}
files=${1:-60000}
runs=${RUNS:-7}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKORTEL_SANITIZE=OFF >/dev/null
cmake --build "$build" --target find_files_bench -j2 >/dev/null
driver=$build/find_files_bench

tree=$(mktemp -d "${TMPDIR:-/tmp}/kortel-bench-XXXXXX")
trap 'rm -rf "$tree"' EXIT
# Folders of three levels, 100 files each, names of a few lengths, hidden ones among them.
python3 - "$tree" "$files" <<'PY'
import os, sys
root, total = sys.argv[1], int(sys.argv[2])
made = 0
top = 0
while made < total:
    for sub in range(20):
        folder = os.path.join(root, f"top{top:03d}", f"sub{sub:02d}", "leaf")
        os.makedirs(folder, exist_ok=True)
        for i in range(100):
            if made >= total:
                break
            parent = folder if i % 2 else os.path.dirname(folder)
            name = (".h" if i % 17 == 0 else "") + f"file{i:04d}_{'x' * (i % 23)}.txt"
            with open(os.path.join(parent, name), "wb") as f:
                f.write(b"x")
            made += 1
    top += 1
PY

ours_count=$("$driver" "$tree")
find_count=$(find "$tree" -type f | wc -l)
if [ "$ours_count" != "$find_count" ]; then
    echo "FindFiles found $ours_count files, find found $find_count" >&2
    exit 1
fi

# Best of $runs wall-clock times in microseconds.
best() {
    local best=
    for _ in $(seq "$runs"); do
        local start end took
        start=$(date +%s%N)
        "$@" >/dev/null
        end=$(date +%s%N)
        took=$(((end - start) / 1000))
        if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
    done
    echo "$best"
}
"$driver" "$tree" >/dev/null
find "$tree" -type f >/dev/null
ours=$(best "$driver" "$tree")
theirs=$(best find "$tree" -type f)
echo "files:      $find_count"
echo "FindFiles:  ${ours} us"
echo "find:       ${theirs} us"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio:      %.2f (FindFiles / find)\n", a / b }'
