#!/usr/bin/env bash
# run_fuzzer.sh CLANG FUZZ_SOURCE SOURCE_ROOT WORK_DIR SECONDS
# The target names the engine sources it needs on a line "// fuzz-sources: ..."
# (paths under source-code; shell patterns such as core/*.cpp are allowed) and,
# when it needs libraries, their pkg-config names on "// fuzz-libs: ...".
set -euo pipefail
clang=$1 source=$2 root=$3 work=$4 seconds=$5
if [ -z "$clang" ] || ! command -v "$clang" >/dev/null; then
    echo "clang++ is not installed: fuzz target skipped"
    exit 0
fi
mkdir -p "$work/corpus"
sources=()
for pattern in $(sed -n 's|^// fuzz-sources:||p' "$source"); do
    for s in "$root"/$pattern; do sources+=("$s"); done
done
libs=()
packages=$(sed -n 's|^// fuzz-libs:||p' "$source")
if [ -n "$packages" ]; then
    # shellcheck disable=SC2086
    read -r -a libs <<<"$(pkg-config --libs $packages) -lpthread"
fi
flags=(-std=c++17 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined -I"$root")
# Each source is compiled on its own, four at a time, then all are linked; a
# source that fails leaves no object, so the link fails too.
rm -rf "$work/objects"
mkdir -p "$work/objects"
objects=()
n=0
for s in "$source" "${sources[@]}"; do
    object="$work/objects/$n.o"
    n=$((n + 1))
    objects+=("$object")
    "$clang" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$s" -o "$object" &
    while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n; done
"$clang" "${flags[@]}" -fsanitize=fuzzer "${objects[@]}" "${libs[@]}" -o "$work/fuzzer"
# Seed files, when the target has a folder of them beside it, and the files it
# names on a line "// fuzz-seed-files:" that are installed on this machine.
seeds="${source%.cpp}_seeds"
[ -d "$seeds" ] && cp -f "$seeds"/* "$work/corpus/" 2>/dev/null || true
for s in $(sed -n 's|^// fuzz-seed-files:||p' "$source"); do
    [ -f "$s" ] && cp -f "$s" "$work/corpus/"
done
cd "$work"
./fuzzer -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 corpus
