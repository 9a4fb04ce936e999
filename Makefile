# The two set-up commands: `make run` and `make test`.
RUN_PACKAGES  := cmake ninja-build g++
# clang and libFuzzer's runtime (libclang-rt-14-dev) for the fuzz targets.
FUZZ_PACKAGES := clang libclang-rt-14-dev
# locales: localedef builds the 8-bit locales that the encoding tests run under.
TEST_PACKAGES := $(RUN_PACKAGES) libgtest-dev libvterm-dev locales $(FUZZ_PACKAGES)
# The short run of the real-terminal test (tests/realterm): xterm under Xvfb.
TEST_PACKAGES += xvfb xdotool x11-apps x11-utils xterm fonts-dejavu-core
NPROC := $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build

run:
	@scripts/need-packages $(RUN_PACKAGES)
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build --target tintomagravello
	@./build/tintomagravello

# The suite; then the suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan); then a short run of every fuzz target, so that none of them rots (build-fuzz).
test:
	@scripts/need-packages $(TEST_PACKAGES)
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTMG_TESTS=ON
	cmake --build build
	ctest --test-dir build --output-on-failure
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTMG_TESTS=ON -DTMG_SANITIZE=address,undefined
	cmake --build build-asan
	ctest --test-dir build-asan --output-on-failure -j $(NPROC)
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTMG_FUZZ=ON
	cmake --build build-fuzz --target fuzzers
	ctest --test-dir build-fuzz --output-on-failure -j $(NPROC)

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

# Longer runs of the fuzz targets (fuzz/*_fuzz.cpp), FUZZ_SECONDS each. What they find worth
# keeping stays in build-fuzz/fuzz/corpus for the next run; a crash stops the run and its input
# is left in build-fuzz/fuzz/artifacts.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := $(basename $(notdir $(wildcard fuzz/*_fuzz.cpp)))

.PHONY: fuzz

fuzz:
	@scripts/need-packages $(RUN_PACKAGES) $(FUZZ_PACKAGES)
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTMG_FUZZ=ON
	cmake --build build-fuzz --target fuzzers
	@set -e; for target in $(FUZZ_TARGETS); do \
	    echo "== $$target, $(FUZZ_SECONDS) s"; \
	    seeds=; if [ -d fuzz/seeds/$$target ]; then seeds=fuzz/seeds/$$target; fi; \
	    build-fuzz/fuzz/$$target -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
	        -artifact_prefix=build-fuzz/fuzz/artifacts/$$target- build-fuzz/fuzz/corpus/$$target $$seeds; \
	done

# The program in every real terminal that installs here, under a private X server, with each
# terminal's own environment, with only TERM and the locale as over ssh, and with 24-bit colors
# forced; prints a table of what each showed (tests/realterm). `make test` runs only xterm.
REALTERM_PACKAGES := xvfb xdotool x11-apps x11-utils fonts-dejavu-core libgl1-mesa-dri \
    xterm rxvt-unicode stterm mlterm sakura lxterminal kitty alacritty konsole tmux

.PHONY: test-terminals

test-terminals:
	@scripts/need-packages $(TEST_PACKAGES) $(REALTERM_PACKAGES)
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTMG_TESTS=ON
	cmake --build build
	REALTERM_TERMINALS=all ctest --test-dir build -L realterm --output-on-failure --verbose
