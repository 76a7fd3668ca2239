# The two commands a new machine needs: `make demo` and `make test`.
JOBS ?= $(shell nproc)
RELEASE := build/release
ASAN := build/asan
BENCH := build/bench
FUZZ := build/fuzz
FUZZ_SECONDS ?= 60

.PHONY: deps release demo test bench fuzz clean

deps:
	scripts/install-deps

release: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DBRELO_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS) --target brelo

demo: release
	scripts/demo $(RELEASE)/src/app/brelo

test: deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DBRELO_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

bench:
	scripts/install-deps --bench
	cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DBRELO_TESTS=OFF -DBRELO_BENCH=ON
	cmake --build $(BENCH) -j $(JOBS)
	scripts/bench $(BENCH)

fuzz: deps
	CXX=clang++-16 cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELO_TESTS=OFF -DBRELO_FUZZ=ON
	cmake --build $(FUZZ) -j $(JOBS)
	scripts/fuzz $(FUZZ) $(FUZZ_SECONDS)

clean:
	rm -rf build
