# Thin driver: installs what is missing, then hands over to CMake and CTest.
# All build logic lives in CMakeLists.txt.

JOBS ?= $(shell nproc)
# Test discovery runs test programs at build time, where no display exists.
export QT_QPA_PLATFORM ?= offscreen
TEST_BUILD ?= build/test
RUN_BUILD ?= build/run

.PHONY: deps test run build clean

deps:
	@bash scripts/install-deps.sh

# Tests build with AddressSanitizer and UndefinedBehaviorSanitizer. The benchmarks
# are built there too, never run, so a change that breaks one fails the build.
test: deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVRI_SANITIZE=ON -DKAVRI_BUILD_BENCH=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	bash scripts/run-tests.sh $(TEST_BUILD) $(JOBS)

# The programs only: benchmarks have a build of their own (bench/README.md).
build: deps
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRI_BUILD_TESTS=OFF -DKAVRI_BUILD_BENCH=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS)

run: build
	@bash scripts/run-suite.sh $(RUN_BUILD)

clean:
	rm -rf build
