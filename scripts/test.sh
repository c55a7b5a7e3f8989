#!/usr/bin/env bash
# Builds and runs every test: the unit tests in a normal build and again under
# AddressSanitizer + UndefinedBehaviorSanitizer, the tests that play live while editing
# under ThreadSanitizer, then the fuzz targets on their seed corpus and on every input that
# once failed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
install_missing cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev python3 \
    dpf-plugins-vst dragonfly-reverb-vst lsp-plugins-vst sox mpg123 midicsv lame libmp3lame0 libmp3lame-dev \
    libasound2-dev libjack-jackd2-dev jackd2 librtmidi-dev

jobs=$(nproc)

echo "== build and test (RelWithDebInfo)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"

echo "== build and test (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORAN_SANITIZE=ON -DVELMORAN_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs"

# The bit-for-bit listening test and the meter's buffer count are left out here: the
# sanitizer slows the render enough that their timing fails, which says nothing about races.
echo "== ThreadSanitizer: the tests that play live while editing"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORAN_TSAN=ON -DVELMORAN_BUILD_BENCH=OFF
cmake --build build/tsan -j "$jobs"
VELMORAN_STRESS_SECONDS=20 \
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan/suppressions.txt" \
    ctest --test-dir build/tsan --output-on-failure -j "$jobs" -E 'AnotherClientHearsTheSongAsTheEngineRendersIt|TheCpuIndicatorIsRedrawnEveryThirtiethBuffer' \
          -R '^(LiveEditStress|JackOutput|JackPeriod|AudioOutput|AsioOutput|WaveOutput|TEnhWaveOut|PluginThreads|MidiInput|JackMidi|StudioMidi|InstrumentMidi|PlayCommandTest)\.'

echo "== fuzz targets: seeds and past failures"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
      -DVELMORAN_FUZZ=ON -DVELMORAN_BUILD_BENCH=OFF -DVELMORAN_BUILD_TESTS=OFF
cmake --build build/fuzz -j "$jobs"
ctest --test-dir build/fuzz --output-on-failure
