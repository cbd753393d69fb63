# The two commands of the README: `make demo` and `make test`. Both install what is missing.
JOBS ?= $(shell nproc)
CTEST_ARGS ?=
# Extra settings for every configuration, e.g. CMAKE_ARGS=-DKESTRIX_WERROR=ON (as CI builds).
CMAKE_ARGS ?=
# The product's version, as the installers name it.
VERSION := $(shell grep -m1 '^project' CMakeLists.txt | grep -o 'VERSION [0-9.]*' | cut -d' ' -f2)

.PHONY: all build test stress asan tsan bench fuzz demo windows windows32 windows64 windows-test \
        windows32-test windows64-test package package-deb package-setup package-test \
        package-test-deb package-test-setup clean

all: build

build:
	tools/deps.sh build
	cmake --preset release $(CMAKE_ARGS)
	cmake --build build/release -j $(JOBS)

test:
	tools/deps.sh test
	cmake --preset release $(CMAKE_ARGS)
	cmake --build build/release -j $(JOBS)
	cd build/release && ctest --output-on-failure -j $(JOBS) -LE stress $(CTEST_ARGS)

# The long runs (a hundred cycles of the data source in one process), kept out of `make test`.
stress:
	tools/deps.sh test
	cmake --preset release $(CMAKE_ARGS)
	cmake --build build/release -j $(JOBS)
	cd build/release && ctest --output-on-failure -j $(JOBS) -L stress $(CTEST_ARGS)

asan:
	tools/deps.sh test
	cmake --preset asan $(CMAKE_ARGS)
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp ctest --output-on-failure -j $(JOBS) -LE stress $(CTEST_ARGS)

tsan:
	tools/deps.sh test
	cmake --preset tsan $(CMAKE_ARGS)
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && TSAN_OPTIONS=suppressions=$(CURDIR)/tools/tsan.supp ctest --output-on-failure -j $(JOBS) -L tsan $(CTEST_ARGS)

bench:
	tools/deps.sh bench
	cmake --preset bench $(CMAKE_ARGS)
	cmake --build build/bench -j $(JOBS)
	tools/run-bench.sh build/bench

fuzz:
	tools/deps.sh fuzz
	cmake --preset fuzz $(CMAKE_ARGS)
	cmake --build build/fuzz -j $(JOBS)
	tools/run-fuzz.sh build/fuzz

demo:
	tools/deps.sh demo
	cmake --preset release $(CMAKE_ARGS)
	cmake --build build/release -j $(JOBS)
	tools/demo.sh build/release

# The Windows builds (mingw-w64): the 32-bit source in build/win32, the 64-bit one in
# build/win64, their libraries cross-built into a cache outside the clone (KESTRIX_WIN32_CACHE,
# default ~/.cache/kestrix-win32, a folder per triplet); their tests run under Wine.
windows: windows32 windows64

windows32:
	tools/deps.sh windows
	JOBS=$(JOBS) tools/win32/build-deps.sh --arch i686
	KESTRIX_WIN32_PREFIX="$$(tools/win32/build-deps.sh --arch i686 --prefixes)" cmake --preset win32 $(CMAKE_ARGS)
	cmake --build build/win32 -j $(JOBS)

windows64:
	tools/deps.sh windows
	JOBS=$(JOBS) tools/win32/build-deps.sh --arch x86_64
	KESTRIX_WIN32_PREFIX="$$(tools/win32/build-deps.sh --arch x86_64 --prefixes)" cmake --preset win64 $(CMAKE_ARGS)
	cmake --build build/win64 -j $(JOBS)

# The tests under Wine, then the main job through the real Windows DSMs, every pixel checked
# against the Linux build's image of the same exposure: both widths, or one of them.
windows-test: windows32-test windows64-test

windows32-test: windows32 build
	tools/win32/run-tests.sh build/win32 $(JOBS) $(CTEST_ARGS)
	tools/win32/main-job.sh build/win32 build/release

windows64-test: windows64 build
	tools/win32/run-tests.sh build/win64 $(JOBS) $(CTEST_ARGS)
	tools/win32/main-job.sh build/win64 build/release

# The installers: the Debian package of the Linux build and the Windows setup program of both
# Windows builds, in build/package/; package-test installs, uses and removes each.
# KESTRIX_PACKAGE_INSTALL=1 (as root) also installs the Debian package into the system.
package: package-deb package-setup

package-deb: build
	tools/deps.sh package
	tools/package/deb.sh build/release build/package

package-setup: windows
	tools/deps.sh package
	tools/package/setup.sh build/win32 build/win64 build/package

package-test: package-test-deb package-test-setup

package-test-deb: package-deb
	tools/package/test-deb.sh build/release build/package/kestrix_$(VERSION)_amd64.deb

package-test-setup: package-setup
	tools/package/test-setup.sh build/package/Kestrix-Setup-$(VERSION).exe build/win32 build/win64 build/release

clean:
	rm -rf build
