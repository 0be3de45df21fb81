# Thin front of the CMake build. `make` builds, `make run` sets up and starts the program,
# `make test` sets up and runs every test (under its own Xvfb) and then the fresh-machine check,
# `make bench [B=name]` benchmarks,
# `make package` builds the .deb, `make install` / `make uninstall` put the program in PREFIX
# and take it out again. `make help` lists every target: each target's line carries its one-line
# description after `## `, so a new target documents itself.
SELF_MAKEFILE := $(lastword $(MAKEFILE_LIST))
BUILD     ?= build
ASAN      ?= build-asan
JOBS      ?= $(shell nproc)
CMAKE_ARGS ?=
PREFIX    ?= /usr/local
# Empty: each recipe chooses the CMake generator itself (see `generator` below). Give one to
# force it.
GENERATOR ?=

.PHONY: all build run demo test deps bench fuzz-long package install uninstall icons clean help

all: build ## the same as make build

# The generator for the build folders $(1), as shell text that is evaluated when the recipe line
# runs, so after the line that installs the packages: the one the first of those folders that
# already exists was made with (CMake refuses to switch an existing folder), else Ninja when it
# is installed, else Unix Makefiles.
generator = $$(if [ -n '$(GENERATOR)' ]; then printf '%s' '$(GENERATOR)'; exit; fi; \
  for d in $(1); do \
    g=$$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$$d/CMakeCache.txt" 2>/dev/null); \
    if [ -n "$$g" ]; then printf '%s' "$$g"; exit; fi; \
  done; \
  if command -v ninja >/dev/null 2>&1; then printf Ninja; else printf 'Unix Makefiles'; fi)

# Recipe lines that resolve the generator first and then show the command as it runs; $(1) are
# options of the target's own, given before CMAKE_ARGS.
configure = @g="$(call generator,$(BUILD))"; set -x; cmake -S . -B $(BUILD) -G "$$g" $(1) $(CMAKE_ARGS)

# The tests are configured only by `make test` (BUILD_TESTING=ON, see scripts/test.sh); `make
# run` and `make package` configure without them, so that they need none of the test tools.
# Switching the option back and forth in one folder reconfigures it and rebuilds nothing.
no_tests = -DBUILD_TESTING=OFF

build: ## configures build/ (BUILD=<folder> for another) and builds the program
	$(configure)
	cmake --build $(BUILD) -j $(JOBS)

deps: ## installs every Debian package that any target needs (scripts/deps.sh)
	scripts/deps.sh

# Each target installs its packages first and only then configures: the generator is chosen
# after ninja may have been installed. The steps are recipe lines, not prerequisites, so that
# `make -j` cannot run them side by side.
run: ## installs what is missing, builds and starts build/vimel-volunteer
	scripts/deps.sh run
	$(call configure,$(no_tests))
	cmake --build $(BUILD) -j $(JOBS) --target vimel-volunteer
	./$(BUILD)/vimel-volunteer

demo: ## the example panel (examples/panel/) from a local https server, in the test build's window; Ctrl+C ends it
	scripts/deps.sh demo
	$(call configure,$(no_tests))
	cmake --build $(BUILD) -j $(JOBS) --target vimel-volunteer-test
	python3 scripts/demo.py $(BUILD)

# scripts/test.sh configures both folders with one generator, so the two must agree. Last, once
# every test passed: the README's commands on a fresh Debian system, with a clone of the
# committed HEAD (scripts/fresh-check.sh; FRESH_COMMIT=<commit> checks another commit).
test: ## installs what is missing, runs every test, then the fresh-machine check
	scripts/deps.sh test
	@a=$$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$(BUILD)/CMakeCache.txt" 2>/dev/null); \
	b=$$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$(ASAN)/CMakeCache.txt" 2>/dev/null); \
	if [ -n "$$a" ] && [ -n "$$b" ] && [ "$$a" != "$$b" ]; then \
	  echo "$(BUILD) was made with \"$$a\" and $(ASAN) with \"$$b\": run make clean first" >&2; \
	  exit 1; \
	fi
	@g="$(call generator,$(BUILD) $(ASAN))"; set -x; \
	BUILD=$(BUILD) ASAN=$(ASAN) JOBS=$(JOBS) GENERATOR="$$g" scripts/test.sh
	scripts/fresh-check.sh

bench: ## runs every benchmark, or one with B=<name>
	scripts/deps.sh bench
	@g="$(call generator,$(BUILD))"; set -x; \
	BUILD=$(BUILD) JOBS=$(JOBS) GENERATOR="$$g" scripts/bench.sh $(B)

# A longer fuzzing run of every target (SECONDS per target, default 600).
fuzz-long: ## runs every fuzz target for SECONDS (default 600) each
	scripts/deps.sh test
	@g="$(call generator,$(ASAN))"; set -x; \
	ASAN=$(ASAN) JOBS=$(JOBS) GENERATOR="$$g" scripts/fuzz-long.sh

# The .deb, in $(BUILD)/. Without VIMEL_UPDATE_PUBLIC_KEY it stops, unless
# ALLOW_UNSIGNED_UPDATES=1 is given (the package's program could never update itself). The key
# is checked before building, so that a refusal comes at once, and again by cpack itself.
package: ## builds the .deb in build/ (needs VIMEL_UPDATE_PUBLIC_KEY or ALLOW_UNSIGNED_UPDATES=1)
	scripts/deps.sh package
	$(call configure,$(no_tests))
	cmake -DBUILD_DIR=$(BUILD) -P packaging/cmake/UpdateKeyCheck.cmake
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

# Installs what `make` built (DESTDIR is honoured), and keeps the list of installed files, with
# DESTDIR, for `make uninstall` in $(BUILD)/installed-files.txt: CMake's install_manifest.txt
# leaves DESTDIR out and is rewritten by every install from the folder, cpack's and the tests'.
install: ## installs what make built into PREFIX (default /usr/local; DESTDIR honoured)
	cmake --install $(BUILD) --prefix '$(PREFIX)'
	awk -v destdir="$$DESTDIR" '{ print destdir $$0 }' $(BUILD)/install_manifest.txt \
	  > $(BUILD)/installed-files.txt

# Removes exactly the files that the last `make install` from $(BUILD) wrote, nothing else.
uninstall: ## removes exactly the files that the last make install wrote
	@test -f $(BUILD)/installed-files.txt || \
	  { echo "$(BUILD)/installed-files.txt is missing: nothing was installed from $(BUILD)" >&2; exit 1; }
	xargs -r -d '\n' rm -f -- < $(BUILD)/installed-files.txt
	rm -f $(BUILD)/installed-files.txt

icons: ## renders the icon set from icons/icon.svg
	scripts/deps.sh icons
	scripts/make-icons.sh

clean: ## removes build/ and build-asan/ (BUILD and ASAN)
	rm -rf $(BUILD) $(ASAN)

# Every target's line with its `## ` description, in the order of this file.
help: ## lists these targets, one line each
	@echo 'make <target>, the targets:'
	@sed -n 's/^\([A-Za-z0-9][A-Za-z0-9_-]*\):.*## \(.*\)$$/\1\t\2/p' '$(SELF_MAKEFILE)' | \
	  awk -F '\t' '{ printf "  %-10s %s\n", $$1, $$2 }'
