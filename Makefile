# landline: the two commands a new machine needs are `make run` and `make test`.
BUILD     ?= build
BUILD_SAN ?= build-sanitize
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 20
PREFIX    ?= /usr/local
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
  CMAKE_FLAGS += -DLANDLINE_WERROR=ON
endif

.PHONY: all deps build run test test-unit test-sanitize bench fuzz install clean format

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Only the program, and quietly: the build's output is shown when it fails. `make test`
# builds the rest. How the trainer ended is its own business, not a make error.
run: deps
	@mkdir -p $(BUILD)
	@{ [ -f $(BUILD)/CMakeCache.txt ] || \
	    cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS); } \
	    >$(BUILD)/run-build.log 2>&1 && \
	  cmake --build $(BUILD) -j $(JOBS) --target landline >>$(BUILD)/run-build.log 2>&1 || \
	  { cat $(BUILD)/run-build.log; exit 1; }
	@cd data && $(abspath $(BUILD))/landline || true

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-sanitize

# The unit and scenario tests again under address and undefined-behaviour sanitizers.
test-sanitize: deps
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DLANDLINE_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_SAN) -j $(JOBS) --target landline_tests
	cd $(BUILD_SAN) && ./landline_tests --gtest_brief=1

# One table of figures, each measured once (about 15 minutes; BENCH_QUICK=1 for a short try,
# BENCH_README=1 to write the table into README.md).
BENCH_QUICK  ?= 0
BENCH_README ?= 0
bench: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANDLINE_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	@BENCH_QUICK=$(BENCH_QUICK) BENCH_README=$(BENCH_README) bash bench/table.sh $(BUILD)

# Each libFuzzer target for FUZZ_SECONDS, from the committed seeds in fuzz/corpus; what it finds
# is kept in $(BUILD_FUZZ)/findings. Needs clang, which `make test` does not.
fuzz:
	@scripts/install-deps fuzz
	cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANDLINE_FUZZ=ON -DLANDLINE_TESTS=OFF \
	  -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	scripts/run-fuzz $(BUILD_FUZZ) $(FUZZ_SECONDS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ)
