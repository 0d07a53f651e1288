# Thin entry points. `make run` starts Onvela, `make test` runs every suite; both install what is missing.
MAKEFLAGS += --no-print-directory
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: setup setup-test page host build run test bench clean install package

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

test: setup-test build
	@ctest --test-dir build --output-on-failure -j 1

install: setup build
	@cmake --install build --prefix $(PREFIX)

package: setup build
	@cd build && cpack

bench: setup-test build
	@bench/run

clean:
	rm -rf build page/dist
