# Two commands on a fresh machine: `make demo` and `make test`.
B ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build build-asan test demo bench clean deps

all: build

deps:
	@bash .ci/deps

build: deps
	cmake -S . -B $(B) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(B) -j$(JOBS)

build-asan: deps
	cmake -S . -B $(B)-asan -DCMAKE_BUILD_TYPE=Debug -DHALVORIN_SANITIZE=ON >/dev/null
	cmake --build $(B)-asan -j$(JOBS)

# Every test, once in the normal build and once under AddressSanitizer + UndefinedBehaviorSanitizer.
test: build build-asan
	ctest --test-dir $(B) --output-on-failure -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(B)-asan --output-on-failure -j$(JOBS)

demo: build
	@bash demo/run.sh $(B)

bench: build
	$(B)/bench/halvorin_bench

clean:
	rm -rf $(B) $(B)-asan
