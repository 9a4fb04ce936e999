# The set-up commands: `make run`, `make test`, `make install` and `make uninstall`.
RUN_PACKAGES  := cmake ninja-build g++
# clang and libFuzzer's runtime (libclang-rt-14-dev) for the fuzz targets.
FUZZ_PACKAGES := clang libclang-rt-14-dev
# locales: localedef builds the 8-bit locales that the encoding tests run under.
# groff-base: groff and its man macros, which check the manual page.
TEST_PACKAGES := $(RUN_PACKAGES) libgtest-dev libvterm-dev locales groff-base $(FUZZ_PACKAGES)
# The short run of the real-terminal test (tests/realterm): xterm under Xvfb.
TEST_PACKAGES += xvfb xdotool x11-apps x11-utils xterm fonts-dejavu-core
NPROC := $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build install uninstall

build:
	@scripts/need-packages $(RUN_PACKAGES)
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build --target tintomagravello

run: build
	@./build/tintomagravello

# The program and its manual page under PREFIX (bin/, share/man/man1/), below DESTDIR when one
# is given, as packagers stage a tree.
PREFIX ?= /usr/local
DESTDIR ?=

install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)" --strip

uninstall:
	rm -f "$(DESTDIR)$(PREFIX)/bin/tintomagravello" "$(DESTDIR)$(PREFIX)/share/man/man1/tintomagravello.1"

# The suite; then the suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan); then a short run of every fuzz target, so that none of them rots (build-fuzz).
# Each stage says in one line what ran, how many passed and how long it took, and why any test
# was skipped; a failure shows its output (tests/tools/test-stage).
test:
	@scripts/need-packages $(TEST_PACKAGES)
	@started=$$(date +%s); \
	tests/tools/test-stage "suite" build $(NPROC) -DCMAKE_BUILD_TYPE=Release -DTMG_TESTS=ON && \
	tests/tools/test-stage "suite under ASan+UBSan" build-asan $(NPROC) \
	    -DCMAKE_BUILD_TYPE=Debug -DTMG_TESTS=ON -DTMG_SANITIZE=address,undefined && \
	tests/tools/test-stage "fuzz smoke" build-fuzz $(NPROC) --target fuzzers \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTMG_FUZZ=ON && \
	echo "== make test: every stage passed, $$(( $$(date +%s) - started )) s in all"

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
# xterm.js in headless Chromium (the current release comes from npm: install-npm.sh), and the
# Linux console: Debian's kernel with a busybox initramfs in QEMU.
REALTERM_PACKAGES += chromium nodejs node-xterm qemu-system-x86 linux-image-amd64 busybox-static cpio

.PHONY: test-terminals

test-terminals:
	@scripts/need-packages $(TEST_PACKAGES) $(REALTERM_PACKAGES)
	@tests/realterm/xtermjs/install-npm.sh build/realterm-npm
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTMG_TESTS=ON
	cmake --build build
	REALTERM_TERMINALS=all ctest --test-dir build -L realterm --output-on-failure --verbose
