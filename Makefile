# Front door: `make demo`, `make test`, `make build`. Each installs what is missing first.
SHELL := /bin/bash
BUILD_DIR := build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test demo deps bench fuzz docs clean format

all: build

deps:
	@bash scripts/ensure-deps.sh

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

# Unit and tool tests, then the sanitizer build and the fuzz smoke run where those scripts exist.
test: build
	@ctest --preset default -j $(JOBS)
	@if [ -f scripts/sanitize-test.sh ]; then bash scripts/sanitize-test.sh; fi
	@if [ -f scripts/fuzz-smoke.sh ]; then bash scripts/fuzz-smoke.sh; fi

demo: build
	@bash scripts/demo.sh $(BUILD_DIR)/anitool

bench: deps
	@bash scripts/bench.sh

fuzz: deps
	@bash scripts/fuzz.sh

docs: deps
	@bash scripts/docs.sh

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR) build-sanitize build-fuzz build-bench
