#!/usr/bin/env bash
# Builds the program (release) with its demo song, and renders the demo song to a WAV file.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
install_missing cmake ninja-build g++ ca-certificates libmp3lame0 libmp3lame-dev \
    libasound2-dev libjack-jackd2-dev librtmidi-dev

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVELMORAN_BUILD_TESTS=OFF -DVELMORAN_BUILD_BENCH=OFF
cmake --build build/release --target velmoran demo_song
# Until the desktop window exists, the program's job is shown on the demo song: it is
# rendered through the engine, with its samples, the example synth and the effects.
./build/release/src/app/velmoran info build/release/demo/demo.velm
./build/release/src/app/velmoran render build/release/demo/demo.velm build/release/demo/demo.wav "$@"
echo "The demo song is build/release/demo/demo.velm; its rendering is build/release/demo/demo.wav"
