#!/usr/bin/env bash
# The whole Save and the whole Synchronize (no server, no dirdel) of a generated tree of
# about 20,000 files and 400 MB (bench/make_tree.py), against Info-ZIP in the same run:
# Save against "zip -q -1 -r", Synchronize against "unzip -qo" of the archive Save wrote.
#
#   bench/flows.sh                  # release build in build/bench, tree in a temp folder
#   RUNS=5 BENCH_DIR=/var/tmp/kbench KEEP=1 bench/flows.sh
#   PASSWORD=secret bench/flows.sh  # encrypted archives (zip -P and unzip -P alike)
#
# Prints for each the best wall time of RUNS runs, the ratio ours / peer, our peak memory
# and the longest time the program went without letting window messages run. Targets on a
# 2-core machine: Save at most 0.3 of zip's time, Synchronize at most 0.3 of unzip's, peak
# memory under 64 MiB, longest gap under 100 ms.
#
# Then the backup step of Synchronize (the old files kept so that the run can be undone):
# Synchronize over the tree it restored, so that it replaces every file, with the backups
# and without them, alternating, in the same run. Five runs with backups come first, so that
# each measured one also drops the oldest of the five kept, as every run does from then on.
# Target: with backups at most 1.10 of the time without.
#
# The set's index: what it adds to Save, measured against the same program built without
# the zip writer's digest (bench/without_writer_digest.patch on a copy of this tree), the
# two Saves taken in turn; and the check that Synchronize makes before it unpacks, as it
# meets the set after a Save, against that Synchronize. Target: at most 5% each.
#
# Then only what changed (on a copy of the tree): a Save and a Synchronize with nothing
# changed, and again after every hundredth file changed (targets: 0.05 and 0.10 of zip's time
# for Save, 0.10 of unzip's for the unchanged Synchronize).
#
# Last, online through the loopback FTP server of the tests: the bytes an unchanged Save and
# an unchanged Synchronize send and receive, against the size of the set (bench/online_bytes.sh;
# targets at most 1% each).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-3}
password=${PASSWORD:-}
build=${KORTEL_BENCH_BUILD:-$root/build/bench}

echo "Building the release driver in $build ..."
cmake -S bench -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORTEL_SANITIZE=OFF >/dev/null
cmake --build "$build" --target kortel_flows_bench -j2 >/dev/null
driver=$build/kortel_flows_bench

echo "Building the same driver without the zip writer's digest ..."
plain_source=$build-without-digest/source
mkdir -p "$plain_source"
# The copy is brought up to date file by file: a file that changed gets the time of now, one
# that did not keeps its own, so that the build takes exactly what changed.
(cd "$root" && git -c core.quotePath=false ls-files -co --exclude-standard) >"$build-without-digest/files"
(cd "$plain_source" && find . -type f | sed 's|^\./||') |
    { grep -vxF -f "$build-without-digest/files" || true; } |
    (cd "$plain_source" && xargs -r -d '\n' rm -f --)
while IFS= read -r file; do
    if ! cmp -s "$root/$file" "$plain_source/$file"; then
        mkdir -p "$(dirname "$plain_source/$file")"
        cp "$root/$file" "$plain_source/$file"
    fi
done <"$build-without-digest/files"
patch -s -d "$plain_source" -p1 <bench/without_writer_digest.patch
cmake -S bench -B "$build-without-digest/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKORTEL_SANITIZE=OFF -DKORTEL_SOURCE_DIR="$plain_source" >/dev/null
cmake --build "$build-without-digest/build" --target kortel_flows_bench -j2 >/dev/null
plain_driver=$build-without-digest/build/kortel_flows_bench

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
echo "Tree: $count files, $size MiB; load: $(cut -d' ' -f1-3 /proc/loadavg)"
# Warm the page cache so that every run reads from memory alike.
tar cf - "$tree" 2>/dev/null | cat >/dev/null

flows=$work/flows
ws=$flows/workspace
archive=$ws/Flows_Bench_DirMyDoc.zip
peer_args=()
[ -n "$password" ] && peer_args=(-P "$password")

# Runs a command under /usr/bin/time; prints "seconds peak_kib". What the run before it
# wrote is on the disk first: Save waits for its archive to be there before it replaces the
# previous one, and would otherwise wait for the writes of the run before it as well.
measure() {
    sync
    /usr/bin/time -f "%e %M" -o "$flows/time.txt" "$@" >"$flows/out.txt"
    cat "$flows/time.txt"
}

# Runs the driver; prints "seconds peak_kib gap_ms". KORTEL_BENCH_BACKUPS passes through.
ours() { # mode my-documents [driver]
    rm -rf "$flows/store"
    mkdir -p "$flows/store" "$ws"
    local line gap
    line=$(KORTEL_BENCH_PASSWORD="$password" XDG_DATA_HOME="$flows/data" \
        XDG_CACHE_HOME="$flows/cache" measure "${3:-$driver}" "$1" "$2" "$ws" "$flows/store")
    gap=$(sed -n 's/.*longest gap \([0-9.]*\) ms.*/\1/p' "$flows/out.txt")
    echo "$line $gap"
}

best_of() { sort -n | head -1; }

report() { # label peer ours-times peer-times mems gaps target
    awk -v l="$1" -v p="$2" -v o="$3" -v q="$4" -v m="$5" -v g="$6" -v t="$7" 'BEGIN {
        r = o / q
        printf "%-12s ours %7.2f s   %-7s %7.2f s   ratio %.2f (target <= %.1f) %s   peak %5.1f MiB   longest gap %6.1f ms %s\n",
               l, o, p, q, r, t, (r <= t ? "ok" : "MISSED"), m / 1024, g,
               (g < 100 && m < 65536 ? "ok" : "MISSED") }'
}

# Backups an earlier run of this script kept would be dropped by the first measured runs.
rm -rf "$flows/data"
mkdir -p "$flows"
save_times=() zip_times=() sync_times=() unzip_times=() plain_times=() check_times=()
save_mem=0 sync_mem=0 save_gap=0 sync_gap=0
for ((i = 0; i < runs; i++)); do
    rm -rf "$ws"
    read -r t _ <<<"$(ours save "$tree" "$plain_driver")"
    plain_times+=("$t")
    rm -rf "$ws" "$flows/peer.zip"
    read -r t m g <<<"$(ours save "$tree")"
    save_times+=("$t")
    save_mem=$((m > save_mem ? m : save_mem))
    save_gap=$(awk -v a="$g" -v b="$save_gap" 'BEGIN { print (a > b ? a : b) }')
    line=$(cd "$tree" && measure zip -q -1 -r "${peer_args[@]}" "$flows/peer.zip" . -x .complete)
    zip_times+=("${line% *}")
    ours index "$tree" >/dev/null
    check_times+=("$(sed -n 's/^index digests [0-9.]* s, check \([0-9.]*\) s$/\1/p' "$flows/out.txt")")

    rm -rf "$flows/out-ours" "$flows/out-peer"
    mkdir -p "$flows/out-ours" "$flows/out-peer"
    read -r t m g <<<"$(ours sync "$flows/out-ours")"
    sync_times+=("$t")
    sync_mem=$((m > sync_mem ? m : sync_mem))
    sync_gap=$(awk -v a="$g" -v b="$sync_gap" 'BEGIN { print (a > b ? a : b) }')
    line=$(measure unzip -qo "${peer_args[@]}" "$archive" -d "$flows/out-peer")
    unzip_times+=("${line% *}")
done
diff -rq --exclude=.complete "$tree" "$flows/out-ours" >/dev/null ||
    { echo "the synchronized tree differs from the original" >&2; exit 1; }

index_check=$(printf '%s\n' "${check_times[@]}" | best_of)

# The backup step: Synchronize over the restored tree, with and without backups. A file that
# holds its entry already is left alone, so each run first gives every file another time:
# then it replaces them all, and backs them all up.
untouch() { find "$flows/out-ours" -type f -exec touch -m -d @1600000000 {} +; }
rm -rf "$flows/data"
for ((i = 0; i < 5; i++)); do
    untouch
    KORTEL_BENCH_BACKUPS=1 ours sync "$flows/out-ours" >/dev/null
done
with_times=() without_times=()
for ((i = 0; i < 2 * runs; i++)); do
    # Each order in turn: a run that replaces the files the run before it just wrote pays
    # more for freeing them.
    untouch
    if (((i + i / 2) % 2 == 0)); then
        read -r t _ <<<"$(KORTEL_BENCH_BACKUPS=1 ours sync "$flows/out-ours")"
        with_times+=("$t")
    else
        read -r t _ <<<"$(KORTEL_BENCH_BACKUPS=0 ours sync "$flows/out-ours")"
        without_times+=("$t")
    fi
done
kept=$(find "$flows/data/kortel/undo" -mindepth 1 -maxdepth 1 -type d | wc -l)
[ "$kept" -eq 5 ] || { echo "$kept runs kept in place of 5" >&2; exit 1; }
diff -rq --exclude=.complete "$tree" "$flows/out-ours" >/dev/null ||
    { echo "the synchronized tree differs from the original" >&2; exit 1; }

echo "Best of $runs runs each$([ -n "$password" ] && echo ", encrypted"); memory and gaps: the worst run:"
report "Save" "zip -1" "$(printf '%s\n' "${save_times[@]}" | best_of)" \
    "$(printf '%s\n' "${zip_times[@]}" | best_of)" "$save_mem" "$save_gap" 0.3
report "Synchronize" "unzip" "$(printf '%s\n' "${sync_times[@]}" | best_of)" \
    "$(printf '%s\n' "${unzip_times[@]}" | best_of)" "$sync_mem" "$sync_gap" 0.3
awk -v p="$(printf '%s\n' "${plain_times[@]}" | best_of)" -v c="$index_check" \
    -v s="$(printf '%s\n' "${save_times[@]}" | best_of)" \
    -v y="$(printf '%s\n' "${sync_times[@]}" | best_of)" 'BEGIN {
    d = (s - p) / p
    printf "%-12s Save %5.2f s, without the digest %5.2f s: %+5.1f%% (target <= 5%%) %s   check %6.3f s = %4.1f%% of Synchronize (target <= 5%%) %s\n",
           "Index", s, p, 100 * d, (d <= 0.05 ? "ok" : "MISSED"),
           c, 100 * c / y, (c / y <= 0.05 ? "ok" : "MISSED") }'
awk -v w="$(printf '%s\n' "${with_times[@]}" | best_of)" \
    -v o="$(printf '%s\n' "${without_times[@]}" | best_of)" 'BEGIN {
    r = w / o
    printf "%-12s with %7.2f s   without %7.2f s   ratio %.2f (target <= 1.10) %s\n",
           "Backups", w, o, r, (r <= 1.10 ? "ok" : "MISSED") }'

# Only what changed: on a copy of the tree, a Save over the set the last Save left with
# nothing changed, and a Synchronize over the tree the last one restored; then the same after
# every hundredth file got new content of its own size. Against zip and unzip of the whole
# tree above. Targets: unchanged Save at most 0.05 of zip's time, Save after 1% changed at
# most 0.10, unchanged Synchronize at most 0.10 of unzip's.
mtree=$work/mtree
rm -rf "$mtree"
cp -a "$tree" "$mtree"
us_times=() cs_times=() uy_times=() cy_times=()
for ((i = 0; i < runs; i++)); do
    rm -rf "$ws" "$flows/out-m"
    mkdir -p "$flows/out-m"
    ours save "$mtree" >/dev/null
    sleep 0.1 # as files are between two Saves: settled a tick of the clock after their change
    read -r t _ <<<"$(ours save "$mtree")"
    us_times+=("$t")
    ours sync "$flows/out-m" >/dev/null
    read -r t _ <<<"$(ours sync "$flows/out-m")"
    uy_times+=("$t")
    /usr/bin/python3 - "$mtree" "$i" <<'PY'
import os, sys
root, run = sys.argv[1], int(sys.argv[2])
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs if f != ".complete")
for path in files[run % 100::100]:
    with open(path, "r+b") as f:
        first = f.read(1)
        if first:
            f.seek(0)
            f.write(bytes([first[0] ^ 0x5A]))
PY
    sleep 0.1
    read -r t _ <<<"$(ours save "$mtree")"
    cs_times+=("$t")
    read -r t _ <<<"$(ours sync "$flows/out-m")"
    cy_times+=("$t")
done
diff -rq --exclude=.complete "$mtree" "$flows/out-m" >/dev/null ||
    { echo "the tree synchronized after the changes differs from the changed tree" >&2; exit 1; }
awk -v us="$(printf '%s\n' "${us_times[@]}" | best_of)" \
    -v cs="$(printf '%s\n' "${cs_times[@]}" | best_of)" \
    -v uy="$(printf '%s\n' "${uy_times[@]}" | best_of)" \
    -v cy="$(printf '%s\n' "${cy_times[@]}" | best_of)" \
    -v fs="$(printf '%s\n' "${save_times[@]}" | best_of)" \
    -v fy="$(printf '%s\n' "${sync_times[@]}" | best_of)" \
    -v z="$(printf '%s\n' "${zip_times[@]}" | best_of)" \
    -v u="$(printf '%s\n' "${unzip_times[@]}" | best_of)" 'BEGIN {
    printf "%-22s ours %6.2f s   zip -1 %6.2f s   ratio %.3f (target <= 0.05) %s\n",
           "Unchanged Save", us, z, us / z, (us / z <= 0.05 ? "ok" : "MISSED")
    printf "%-22s ours %6.2f s   zip -1 %6.2f s   ratio %.3f (target <= 0.10) %s\n",
           "Save after 1% changed", cs, z, cs / z, (cs / z <= 0.10 ? "ok" : "MISSED")
    printf "%-22s ours %6.2f s   unzip  %6.2f s   ratio %.3f (target <= 0.10) %s\n",
           "Unchanged Synchronize", uy, u, uy / u, (uy / u <= 0.10 ? "ok" : "MISSED")
    printf "%-22s ours %6.2f s   unzip  %6.2f s   ratio %.3f\n",
           "Sync after 1% changed", cy, u, cy / u
    printf "%-22s first Save %.2f s, first Synchronize %.2f s\n", "(for comparison)", fs, fy }'

# With a password, the same Save and Synchronize with AES-256 archives, against the
# traditional encryption above (target at most 1.5 of its time each), and 7-Zip's AES-256
# zip of the tree at its fastest level for comparison (7-Zip takes only ASCII passwords).
if [ -n "$password" ]; then
    aes_save=() aes_sync=() sevenzip=()
    aes_mem=0
    for ((i = 0; i < runs; i++)); do
        rm -rf "$ws" "$flows/peer7.zip" "$flows/out-aes"
        mkdir -p "$flows/out-aes"
        read -r t m _ <<<"$(KORTEL_BENCH_ENCRYPTION=aes ours save "$tree")"
        aes_save+=("$t")
        aes_mem=$((m > aes_mem ? m : aes_mem))
        read -r t m _ <<<"$(KORTEL_BENCH_ENCRYPTION=aes ours sync "$flows/out-aes")"
        aes_sync+=("$t")
        aes_mem=$((m > aes_mem ? m : aes_mem))
        line=$(cd "$tree" && measure 7z a -bd -tzip -mem=AES256 -mx1 -p"$password" \
            "$flows/peer7.zip" . '-x!.complete')
        sevenzip+=("${line% *}")
    done
    diff -rq --exclude=.complete "$tree" "$flows/out-aes" >/dev/null ||
        { echo "the tree synchronized from AES archives differs from the original" >&2; exit 1; }
    awk -v s="$(printf '%s\n' "${aes_save[@]}" | best_of)" \
        -v y="$(printf '%s\n' "${aes_sync[@]}" | best_of)" \
        -v ts="$(printf '%s\n' "${save_times[@]}" | best_of)" \
        -v ty="$(printf '%s\n' "${sync_times[@]}" | best_of)" \
        -v z="$(printf '%s\n' "${sevenzip[@]}" | best_of)" -v m="$aes_mem" 'BEGIN {
        printf "%-12s ours %7.2f s   traditional %7.2f s   ratio %.2f (target <= 1.5) %s   7z AES-256 -mx1 %7.2f s\n",
               "AES Save", s, ts, s / ts, (s / ts <= 1.5 ? "ok" : "MISSED"), z
        printf "%-12s ours %7.2f s   traditional %7.2f s   ratio %.2f (target <= 1.5) %s   peak %5.1f MiB\n",
               "AES Sync", y, ty, y / ty, (y / ty <= 1.5 ? "ok" : "MISSED"), m / 1024 }'
fi

# Online: the bytes an unchanged Save and Synchronize move through the loopback FTP server.
bench/online_bytes.sh "$driver" "$tree" "$work"
