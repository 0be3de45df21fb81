# Thin front of the CMake build. `make` builds, `make run` sets up and starts the program,
# `make test` sets up and runs every test (under its own Xvfb), `make bench [B=name]` benchmarks.
BUILD     ?= build
ASAN      ?= build-asan
JOBS      ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
CMAKE_ARGS ?=

.PHONY: all build run test deps bench fuzz-long clean

all: build

build:
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

deps:
	scripts/deps.sh

run: deps build
	./$(BUILD)/vimel-volunteer

test: deps
	BUILD=$(BUILD) ASAN=$(ASAN) JOBS=$(JOBS) GENERATOR="$(GENERATOR)" scripts/test.sh

bench: deps
	BUILD=$(BUILD) JOBS=$(JOBS) GENERATOR="$(GENERATOR)" scripts/bench.sh $(B)

# A longer fuzzing run of every target (SECONDS per target, default 600).
fuzz-long: deps
	ASAN=$(ASAN) JOBS=$(JOBS) GENERATOR="$(GENERATOR)" scripts/fuzz-long.sh

clean:
	rm -rf $(BUILD) $(ASAN)
