# The set-up commands: `make run`, `make test`, `make install` and `make uninstall`.
RUN_PACKAGES  := cmake ninja-build g++
# clang and libFuzzer's runtime (libclang-rt-14-dev) for the fuzz targets.
FUZZ_PACKAGES := clang libclang-rt-14-dev
# locales: localedef builds the 8-bit locales that the encoding tests run under.
# groff-base: groff and its man macros, which check the manual page.
TEST_PACKAGES := $(RUN_PACKAGES) libgtest-dev libvterm-dev locales groff-base $(FUZZ_PACKAGES)
# The short run of the real-terminal test (tests/realterm): xterm under Xvfb.
TEST_PACKAGES += xvfb xdotool x11-apps x11-utils xterm fonts-dejavu-core
# The Windows build (mingw-w64, POSIX threads) and its tests under wine, in wine's consoles
# under Xvfb; GoogleTest's sources come with libgtest-dev.
WINDOWS_PACKAGES := cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
TEST_PACKAGES += $(WINDOWS_PACKAGES) wine wine64
NPROC := $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build install uninstall windows

# A build folder that came with a copied or moved tree is configured afresh.
build:
	@scripts/need-packages $(RUN_PACKAGES)
	@scripts/forget-moved-build build
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build --target tintomagravello

run: build
	@./build/tintomagravello

# The program for 64-bit Windows, cross-compiled with mingw-w64 and linked whole (-static):
# build-windows/tintomagravello.exe, which needs no DLL beyond the system's own.
windows:
	@scripts/need-packages $(WINDOWS_PACKAGES)
	@cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-windows --target tintomagravello

# The program and its manual page under PREFIX (bin/, share/man/man1/), below DESTDIR when one
# is given, as packagers stage a tree.
PREFIX ?= /usr/local
DESTDIR ?=

# install notes in build/installed-folders the folders it made; uninstall removes those again
# once they are empty (never one that was there before, nor one that holds anything else).
INSTALL_ROOT = $(DESTDIR)$(PREFIX)
INSTALL_FOLDERS := bin share share/man share/man/man1

install: build
	@made=; for folder in $(INSTALL_FOLDERS); do \
	    [ -d "$(INSTALL_ROOT)/$$folder" ] || made="$$made$(INSTALL_ROOT)/$$folder\n"; \
	done; \
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)" --strip && \
	printf '%b' "$$made" >>build/installed-folders

uninstall:
	rm -f "$(INSTALL_ROOT)/bin/tintomagravello" "$(INSTALL_ROOT)/share/man/man1/tintomagravello.1"
	@if [ -f build/installed-folders ]; then \
	    sort -r -u build/installed-folders | while IFS= read -r folder; do \
	        case "$$folder" in "$(INSTALL_ROOT)"/*) rmdir "$$folder" 2>/dev/null && echo "rmdir $$folder";; esac; \
	    done; \
	    grep -v -F "$(INSTALL_ROOT)/" build/installed-folders >build/installed-folders.left; \
	    mv build/installed-folders.left build/installed-folders; \
	fi; true

# The suite; then the suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan); then a short run of every fuzz target, so that none of them rots (build-fuzz).
# Then the Windows build (build-windows) and its tests under wine, judged by the suite's tree.
# Each stage says in one line what ran, how many passed and how long it took, and why any test
# was skipped; while it builds it says what; a failure shows the first error or the failing
# tests' output (tests/tools/test-stage).
# `make test T=PATTERN` runs only the suite's tests whose names match PATTERN (as ctest -R),
# without the other stages: `make test T=ColorMenu`, `make test T='Probe\.'`.
T ?=
SUITE_OPTIONS := -DCMAKE_BUILD_TYPE=Release -DTMG_TESTS=ON

test:
	@scripts/need-packages $(TEST_PACKAGES)
	@started=$$(date +%s); \
	if [ -n "$(T)" ]; then \
	    stage="suite, the tests matching $(T)"; \
	    tests/tools/test-stage --only "$(T)" "$$stage" build $(NPROC) $(SUITE_OPTIONS); \
	else \
	    stage="suite"; \
	    tests/tools/test-stage "$$stage" build $(NPROC) $(SUITE_OPTIONS) && \
	    stage="suite under ASan+UBSan" && \
	    tests/tools/test-stage "$$stage" build-asan $(NPROC) \
	        -DCMAKE_BUILD_TYPE=Debug -DTMG_TESTS=ON -DTMG_SANITIZE=address,undefined && \
	    stage="fuzz smoke" && \
	    tests/tools/test-stage "$$stage" build-fuzz $(NPROC) --target fuzzers \
	        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTMG_FUZZ=ON && \
	    stage="Windows build under wine" && \
	    tests/windows/wine-prefix $(CURDIR)/build-windows/wine && \
	    tests/tools/test-stage "$$stage" build-windows $(NPROC) \
	        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DTMG_TESTS=ON \
	        -DTMG_HOST_BUILD=$(CURDIR)/build; \
	fi; \
	status=$$?; took=$$(( $$(date +%s) - started )); \
	if [ -n "$(T)" ]; then echo "== make test T=$(T): $$([ $$status -eq 0 ] && echo passed || echo failed), $$took s in all"; \
	elif [ $$status -eq 0 ]; then echo "== make test: every stage passed, $$took s in all"; \
	else echo "== make test: the stage \"$$stage\" failed, after $$took s in all; the later stages did not run"; fi; \
	exit $$status

# Pictures of every screen, drawn from the real program in a pseudo-terminal: docs/screens/*.svg.
SCREENSHOT_PACKAGES := $(TEST_PACKAGES)

.PHONY: screenshots

screenshots:
	@scripts/need-packages $(SCREENSHOT_PACKAGES)
	@scripts/forget-moved-build build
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
# And each screen of a whole run, judged by its pixels, in GNU screen and mosh inside xterm,
# pterm, zutty, xfce4-terminal and Eterm (whose fonts are xfonts-base's), and over ssh to an sshd
# of the test's own on 127.0.0.1 (the system's ssh service is never used).
REALTERM_PACKAGES += screen mosh pterm zutty xfce4-terminal eterm xfonts-base openssh-server openssh-client

.PHONY: test-terminals

test-terminals:
	@scripts/need-packages $(TEST_PACKAGES) $(REALTERM_PACKAGES)
	@tests/realterm/xtermjs/install-npm.sh build/realterm-npm
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTMG_TESTS=ON
	cmake --build build
	REALTERM_TERMINALS=all ctest --test-dir build -L realterm --output-on-failure --verbose
