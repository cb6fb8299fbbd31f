# Thin wrapper over CMake. `make run` and `make test` install what is missing first.
JOBS ?= $(shell nproc)
# Seconds each fuzz target runs for in `make fuzz`, and how many run side by side.
FUZZ_SECONDS ?= 60
FUZZ_PARALLEL ?= 1

.PHONY: deps build run test bench fuzz format clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCHMARKS=OFF
	cmake --build build/release --target quorvane -j $(JOBS)

run: build
	./build/release/quorvane

test:
	@bash scripts/install-deps.sh --test
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DQV_WERROR=ON -DQV_SANITIZE=ON -DQV_SHARED_LIBS=ON
	cmake --build build/test -j $(JOBS)
	bash scripts/run-tests.sh build/test

bench: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF
	cmake --build build/bench -j $(JOBS)
	for b in build/bench/bench/*Bench; do $$b; done

# A clang build with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer;
# each target runs from its seed corpus, and what crashes is kept under
# build/fuzz/crashes/<target>/.
fuzz:
	@bash scripts/install-deps.sh --fuzz
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON -DQV_TESTS=OFF -DQV_BENCHMARKS=OFF
	cmake --build build/fuzz -j $(JOBS)
	bash scripts/run-fuzz.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

format:
	bash scripts/format.sh

clean:
	rm -rf build
