# The two set-up commands: `make run` and `make test`.
RUN_PACKAGES  := cmake ninja-build g++
TEST_PACKAGES := $(RUN_PACKAGES) libgtest-dev libvterm-dev

.PHONY: run test build

run:
	@scripts/need-packages $(RUN_PACKAGES)
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build --target tintomagravello
	@./build/tintomagravello

test:
	@scripts/need-packages $(TEST_PACKAGES)
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTMG_TESTS=ON
	cmake --build build
	ctest --test-dir build --output-on-failure

# Pictures of every screen, drawn from the real program in a pseudo-terminal: docs/screens/*.svg.
SCREENSHOT_PACKAGES := $(TEST_PACKAGES)

.PHONY: screenshots

screenshots:
	@scripts/need-packages $(SCREENSHOT_PACKAGES)
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTMG_TESTS=ON
	cmake --build build --target screenshots
	./build/tests/tools/screenshots docs/screens

# The benchmarks (bench/README.md): bytes on the wire beside ncurses, instructions per key,
# start-up and memory. Never part of `make test`; builds in build-bench.
BENCH_PACKAGES := $(RUN_PACKAGES) libvterm-dev libncurses-dev ncurses-term valgrind

.PHONY: bench

bench:
	@scripts/need-packages $(BENCH_PACKAGES)
	@bench/run.sh
