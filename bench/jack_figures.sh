#!/usr/bin/env bash
# The JACK output's cycle figures: the heaviest song (tests/support/WorstCaseSong.h) played
# for SECONDS (default 60) through a private JACK dummy server at 44100 Hz with periods of
# 64, 128 and 256 frames. Reports, per period, the callbacks that took longer than a
# period (cycles our process callback missed), the server's xrun count, and the longest
# callback as a fraction of the period.
#   bench/jack_figures.sh [SECONDS]          (BUILD=dir to use another build directory)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
install_missing cmake ninja-build g++ libbenchmark-dev libasound2-dev libjack-jackd2-dev jackd2

seconds=${1:-60}
build=${BUILD:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target jack_figures

for period in 64 128 256; do
    name="velmoran-figures-$$-$period"
    # Real-time scheduling when the machine grants it, else without.
    jackd -n "$name" -d dummy -r 44100 -p "$period" >/dev/null 2>&1 &
    server=$!
    if ! jack_wait -s "$name" -w -t 5 >/dev/null 2>&1; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
        jackd -n "$name" --no-realtime -d dummy -r 44100 -p "$period" >/dev/null 2>&1 &
        server=$!
        jack_wait -s "$name" -w -t 10 >/dev/null
        echo "(period $period: the server runs without real-time scheduling)"
    fi
    JACK_DEFAULT_SERVER="$name" "$build/bench/jack_figures" "$seconds"
    kill "$server"
    wait "$server" 2>/dev/null || true
done
