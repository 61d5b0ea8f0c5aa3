# The two commands of the README:
#   make run    installs what is missing, builds, prints examples/demo into out/demo.pdf
#   make test   installs what is missing, builds and runs the tests
# A plain make builds the release binaries into build/bin/.
.DEFAULT_GOAL := build
.PHONY: run test deps test-deps deb-deps build release asan lint bench clean deb fuzz

JOBS ?= $(shell nproc)
DEMO ?= examples/demo/app/Demo.dpr

# What each kind of target needs on the machine: building and running only, or
# also the test tools, or also the packaging and its checks.
deps:
	./scripts/install-deps.sh

test-deps:
	QPL_WITH_TESTS=1 ./scripts/install-deps.sh

deb-deps:
	QPL_WITH_DEB=1 ./scripts/install-deps.sh

release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	mkdir -p build/bin
	cp build/release/bin/qpl build/release/bin/qpl-print build/bin/

build: release

run: release
	mkdir -p out
	./build/bin/qpl-print --summary --include-dfm --db-structure -o out/demo.pdf $(DEMO)
	@echo "Wrote out/demo.pdf"

test: test-deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(JOBS)

# The style checks of CI: clang-format and clang-tidy (scripts/lint.sh).
lint: test-deps
	cmake --preset dev >/dev/null
	QPL_LINT_JOBS=$(JOBS) ./scripts/lint.sh build/dev

asan: test-deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

bench: deps
	QPL_WITH_BENCH=1 ./scripts/install-deps.sh
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQPL_BUILD_TESTS=OFF -DQPL_BUILD_BENCH=ON >/dev/null
	cmake --build build/bench -j $(JOBS)
	./bench/run.sh build/bench

# Every fuzz target for a minute, the renderer's (which finds new paths longest)
# for ten; .ci/run runs them for 20 s each.
fuzz: deps
	QPL_WITH_FUZZ=1 ./scripts/install-deps.sh
	QPL_FUZZ_SECONDS=$${QPL_FUZZ_SECONDS:-60} QPL_FUZZ_RENDERER_SECONDS=$${QPL_FUZZ_RENDERER_SECONDS:-600} \
	  QPL_FUZZ_JOBS=$(JOBS) ./scripts/fuzz.sh

clean:
	rm -rf build out

# The Debian package of the release build, build/release/qpl_<version>_<arch>.deb,
# then Debian's checks of it (lintian, desktop-file-validate, appstreamcli).
deb: deb-deps release
	cd build/release && cpack -G DEB
	./scripts/check-deb.sh build/release/qpl_*.deb
