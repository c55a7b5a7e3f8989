#!/usr/bin/env bash
# Release build, then the song file and song memory figures:
#   - SaveSong, LoadSong and /bin/cp of one sample-heavy song file (about 210 MB),
#     with the save/cp and load/cp ratios;
#   - peak resident memory (time -v) of a song with 1 and 1024 empty segments and with
#     1024 full ones, and the cost of one empty segment.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
install_missing cmake ninja-build g++ libbenchmark-dev jq time

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target velmoran_bench song_memory

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo
echo "== song file: save, load, cp (3 runs of 3 iterations; medians below)"
"$build/bench/velmoran_bench" --benchmark_repetitions=3 --benchmark_display_aggregates_only=true \
    --benchmark_out="$scratch/bench.json" --benchmark_out_format=json

# One field of a benchmark's median over the runs, from the JSON report.
median() {
    jq -r --arg n "$1" --arg f "$2" \
        '.benchmarks[] | select((.run_name | startswith($n + "/")) and .aggregate_name == "median") | .[$f]' \
        "$scratch/bench.json"
}
echo
printf '%-20s %10s %10s %10s %10s\n' "" "wall ms" "MB/s" "user ms" "sys ms"
for b in SaveSong LoadSong CopyWithCp CopyWithCpAndFsync; do
    awk -v b="$b" -v t="$(median "$b" real_time)" -v f="$(median "$b" file_MB)" \
        -v u="$(median "$b" user_ms)" -v s="$(median "$b" sys_ms)" \
        'BEGIN { printf "%-20s %10.1f %10.0f %10.1f %10.1f\n", b, t, f / (t / 1000), u, s }'
done
awk -v f="$(median LoadSong file_MB)" -v s="$(median SaveSong real_time)" -v l="$(median LoadSong real_time)" \
    -v c="$(median CopyWithCp real_time)" -v cs="$(median CopyWithCpAndFsync real_time)" 'BEGIN {
    printf "file size            %.1f MB\n", f
    printf "save / cp            %.2f  (goal <= 3)  %s\n", s / c, (s / c <= 3 ? "met" : "MISSED")
    printf "load / cp            %.2f  (goal <= 3)  %s\n", l / c, (l / c <= 3 ? "met" : "MISSED")
    printf "save / (cp + fsync)  %.2f  (a save ends with fsync, cp does not)\n", s / cs
}'

echo
echo "== song memory: peak resident set (time -v)"
# Peak resident set in KiB of one song_memory run; its own report goes to the screen.
rss() {
    /usr/bin/time -v -o "$scratch/time.txt" "$build/bench/song_memory" "$@" >&2
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/time.txt"
}
empty1=$(rss empty 1)
empty1024=$(rss empty 1024)
full1024=$(rss full 1024)

echo
awk -v e1="$empty1" -v e1024="$empty1024" -v f="$full1024" 'BEGIN {
    per = (e1024 - e1) / 1023
    printf "empty 1     Maximum resident set size %9d KiB  (%7.1f MiB)\n", e1, e1 / 1024
    printf "empty 1024  Maximum resident set size %9d KiB  (%7.1f MiB)\n", e1024, e1024 / 1024
    printf "full 1024   Maximum resident set size %9d KiB  (%7.3f GiB)  (goal <= 1.5 GiB)  %s\n",
           f, f / 1048576, (f <= 1.5 * 1048576 ? "met" : "MISSED")
    printf "per empty segment  %.1f KiB  (%.3f MiB)  (goal <= 0.4 MiB)  %s\n",
           per, per / 1024, (per <= 0.4 * 1024 ? "met" : "MISSED")
}'
