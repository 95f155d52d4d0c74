# Front door: `make demo`, `make test`, `make build`. Each installs what is missing first.
SHELL := /bin/bash
BUILD_DIR := build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test demo deps clean format

all: build

deps:
	@bash scripts/ensure-deps.sh

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

test: build
	@ctest --preset default -j $(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD_DIR)/anitool

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR) build-sanitize
