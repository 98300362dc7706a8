#!/usr/bin/env bash
# run_fuzzer.sh CLANG FUZZ_SOURCE SOURCE_ROOT WORK_DIR SECONDS
set -euo pipefail
clang=$1 source=$2 root=$3 work=$4 seconds=$5
if [ -z "$clang" ] || ! command -v "$clang" >/dev/null; then
    echo "clang++ is not installed: fuzz target skipped"
    exit 0
fi
mkdir -p "$work/corpus"
sources=()
for s in $(sed -n 's|^// fuzz-sources:||p' "$source"); do sources+=("$root/$s"); done
"$clang" -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" "$source" "${sources[@]}" -o "$work/fuzzer"
# Seed files, when the target has a folder of them beside it, and the files it
# names on a line "// fuzz-seed-files:" that are installed on this machine.
seeds="${source%.cpp}_seeds"
[ -d "$seeds" ] && cp -f "$seeds"/* "$work/corpus/" 2>/dev/null || true
for s in $(sed -n 's|^// fuzz-seed-files:||p' "$source"); do
    [ -f "$s" ] && cp -f "$s" "$work/corpus/"
done
cd "$work"
./fuzzer -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 corpus
