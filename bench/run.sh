#!/bin/sh
# Builds the program and the bench in Release and runs the bench: bench/run.sh [wire|work|stream].
# The build goes to build-bench beside the sources (or to $TMG_BENCH_BUILD), apart from the
# tests' build, so that the bench's ncurses never becomes a need of `make test`.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TMG_BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTMG_BENCH=ON >/dev/null
cmake --build "$build" --target tintomagravello tmg_bench tmg_spawn_rss >/dev/null
exec "$build/bench/tmg_bench" "$build/tintomagravello" "$build/bench/tmg_spawn_rss" "$@"
