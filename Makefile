# Thin wrapper over CMake. `make run` and `make test` install what is missing first.
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench format clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCHMARKS=OFF
	cmake --build build/release --target quorvane -j $(JOBS)

run: build
	./build/release/quorvane

test:
	@bash scripts/install-deps.sh --test
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DQV_WERROR=ON -DQV_SANITIZE=ON
	cmake --build build/test -j $(JOBS)
	bash scripts/run-tests.sh build/test

bench: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF
	cmake --build build/bench -j $(JOBS)
	for b in build/bench/bench/*Bench; do $$b; done

format:
	bash scripts/format.sh

clean:
	rm -rf build
