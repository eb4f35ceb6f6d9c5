# make run: install what is missing, build, start the program on the demo folder.
# make test: install what is missing, build, run every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps run-deps build run test clean

deps:
	@sh tools/install-deps.sh test

run-deps:
	@sh tools/install-deps.sh run

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALV_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Only the program and what it needs: no test tools, no tests built.
run: run-deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALV_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target talvenodrick
	$(BUILD)/talvenodrick --folder demo

# make test also builds everything once more with clang, AddressSanitizer,
# UndefinedBehaviorSanitizer and fuzzer instrumentation, runs every test there
# (any sanitizer report fails it), then each fuzz target for FUZZ_SECONDS.
FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_SECONDS ?= 60
SANITIZER_ENV = LSAN_OPTIONS=suppressions=$(CURDIR)/tests/fuzz/lsan.supp \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
	@CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DTALV_FUZZ=ON -DTALV_WERROR=OFF -DTALV_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	cd $(FUZZ_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600
	sh tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf $(BUILD)
