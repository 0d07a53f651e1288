# Thin entry points. `make run` starts Onvela, `make test` runs every suite; both install what is missing.
MAKEFLAGS += --no-print-directory
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: setup setup-test page host build run test check bench clean fuzz-long asan soak install package \
	windows windows-exe

setup:
	@scripts/setup

setup-test:
	@ONVELA_SETUP_TEST=1 scripts/setup

page:
	@cd page && npm run --silent build

host:
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null
	@cmake --build build -j $(JOBS)

build: page host

run: setup build
	@scripts/run

# Every process a test starts inherits ONVELA_TEST_RUN; the last test fails if any is still alive.
test: setup-test build
	@ONVELA_TEST_RUN=$$(date +%s%N) ctest --test-dir build --output-on-failure -j 1

# The quick loop: the unit, page and lint suites, in parallel.
check: setup-test build
	@ctest --test-dir build --output-on-failure -j $(JOBS) -L '^(unit|page|lint)$$'

install: setup build
	@cmake --install build --prefix $(PREFIX)

package: setup build
	@cd build && cpack

bench: setup-test build
	@bench/run

# Longer and sanitized runs, outside `make test`: each fuzz target for FUZZ_SECONDS (10 min),
# the host unit tests under AddressSanitizer + LeakSanitizer + UBSan, and the 300-run page soak.
FUZZ_SECONDS ?= 600
ASAN_TESTS = onvela_unit_tests onvela_probes_tests onvela_tray_tests onvela_reliability_tests

fuzz-long: setup-test
	@tests/fuzz/run.sh all build/fuzz $(FUZZ_SECONDS)

asan: setup-test page
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" >/dev/null
	@cmake --build build-asan -j $(JOBS) --target $(ASAN_TESTS)
	@for t in $(ASAN_TESTS); do \
	  echo "== $$t (ASan, LSan, UBSan)"; \
	  ASAN_OPTIONS=detect_leaks=1 $$(find build-asan -type f -name $$t) --gtest_brief=1 || exit 1; \
	done

soak: setup-test page
	@cd page && node e2e/soak.mjs 300

# Windows: build-win/onvela.exe, build-win/Onvela-VERSION-win-x64.zip and the per-user installer
# build-win/Onvela-VERSION-x64.msi, cross-compiled with mingw-w64 against the WebView2 SDK from
# NuGet (scripts/windows-sdk) and packed by wixl.
windows:
	@ONVELA_SETUP_WINDOWS=1 scripts/setup
	@$(MAKE) page windows-exe

windows-exe:
	@sdk=$$(scripts/windows-sdk) && \
	  cmake --no-warn-unused-cli -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
	    -DONVELA_WEBVIEW2_DIR="$$sdk" $(if $(PAGE_DIST),-DONVELA_PAGE_DIST=$(PAGE_DIST)) >/dev/null
	@cmake --build build-win -j $(JOBS) --target onvela_zip onvela_msi

clean:
	rm -rf build build-win page/dist
