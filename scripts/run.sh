#!/usr/bin/env bash
# Builds the program (release) and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
install_missing cmake ninja-build g++ ca-certificates

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVELMORAN_BUILD_TESTS=OFF -DVELMORAN_BUILD_BENCH=OFF
cmake --build build/release --target velmoran
# Until the desktop window exists, the program's job is shown on a new song.
./build/release/src/app/velmoran info "$@"
