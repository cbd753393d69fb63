# The two commands of the README: `make demo` and `make test`. Both install what is missing.
JOBS ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: all build test stress asan tsan bench fuzz demo clean

all: build

build:
	tools/deps.sh build
	cmake --preset release
	cmake --build build/release -j $(JOBS)

test:
	tools/deps.sh test
	cmake --preset release
	cmake --build build/release -j $(JOBS)
	cd build/release && ctest --output-on-failure -j $(JOBS) -LE stress $(CTEST_ARGS)

# The long runs (a hundred cycles of the data source in one process), kept out of `make test`.
stress:
	tools/deps.sh test
	cmake --preset release
	cmake --build build/release -j $(JOBS)
	cd build/release && ctest --output-on-failure -j $(JOBS) -L stress $(CTEST_ARGS)

asan:
	tools/deps.sh test
	cmake --preset asan
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp ctest --output-on-failure -j $(JOBS) -LE stress $(CTEST_ARGS)

tsan:
	tools/deps.sh test
	cmake --preset tsan
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && TSAN_OPTIONS=suppressions=$(CURDIR)/tools/tsan.supp ctest --output-on-failure -j $(JOBS) -L tsan $(CTEST_ARGS)

bench:
	tools/deps.sh bench
	cmake --preset bench
	cmake --build build/bench -j $(JOBS)
	tools/run-bench.sh build/bench

fuzz:
	tools/deps.sh fuzz
	cmake --preset fuzz
	cmake --build build/fuzz -j $(JOBS)
	tools/run-fuzz.sh build/fuzz

demo:
	tools/deps.sh demo
	cmake --preset release
	cmake --build build/release -j $(JOBS)
	tools/demo.sh build/release

clean:
	rm -rf build
