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

.PHONY: all help deps build run test test-unit test-sanitize bench fuzz install uninstall deb \
        clean format

all: build

help:
	@echo 'make targets (variables: PREFIX=$(PREFIX), DESTDIR, BUILD=$(BUILD), JOBS):'
	@echo '  run            install what is missing, build the program, start it in data/'
	@echo '                 with the options in ARGS (make run ARGS="--score")'
	@echo '  test           build everything and run every test (unit, end-to-end, sanitizers)'
	@echo '  build          build the program, the tests and the test tools (the default)'
	@echo '  test-unit      build, run the unit and scenario tests only (no tmux, no sound)'
	@echo '  deps           install the missing build and test packages (apt-get)'
	@echo '  test-sanitize  the unit tests again under the address and UB sanitizers'
	@echo '  bench          run the benchmarks (about 20 minutes; BENCH_QUICK=1, about 8, for a try)'
	@echo '  fuzz           run each fuzz target for FUZZ_SECONDS=$(FUZZ_SECONDS) (needs clang)'
	@echo '  install        build the program only, install it stripped with its data files,'
	@echo '                 man page, README and LICENSE under $$(DESTDIR)$$(PREFIX)'
	@echo '  uninstall      remove what install put there'
	@echo '  deb            build the Debian package (no root needed) into $$(BUILD)/deb'
	@echo '  format         clang-format the sources'
	@echo '  clean          remove the build folders'
	@echo '  help           this list'
	@echo '  all            the same as build'

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Only the program, and quietly: the build's output is shown when it fails. `make test`
# builds the rest. How the trainer ended is its own business, not a make error.
ARGS ?=
run: deps
	@mkdir -p $(BUILD)
	@{ [ -f $(BUILD)/CMakeCache.txt ] || \
	    cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS); } \
	    >$(BUILD)/run-build.log 2>&1 && \
	  cmake --build $(BUILD) -j $(JOBS) --target landline >>$(BUILD)/run-build.log 2>&1 || \
	  { cat $(BUILD)/run-build.log; exit 1; }
	@cd data && $(abspath $(BUILD))/landline $(ARGS) || true

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-sanitize

# Without the end-to-end tests, which need tmux and a PulseAudio server.
test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE e2e

# The unit and scenario tests again under address and undefined-behaviour sanitizers.
test-sanitize: deps
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DLANDLINE_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_SAN) -j $(JOBS) --target landline_tests
	cd $(BUILD_SAN) && ./landline_tests --gtest_brief=1

# One table of figures, each measured once (about 20 minutes; BENCH_QUICK=1 in about 8 for a try,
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

# Only what is installed is built; the install manifest in $(BUILD) is what uninstall removes.
install: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target landline
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) --strip

# landline_VERSION_ARCH.deb with its .dsc and source tarball, in $(BUILD)/deb.
deb:
	@scripts/install-deps
	@scripts/build-deb $(BUILD)/deb $(JOBS)

uninstall:
	@[ -f $(BUILD)/install_manifest.txt ] || \
	  { echo "uninstall: nothing was installed from $(BUILD) (no install_manifest.txt)" >&2; exit 1; }
	@# The manifest names the files without DESTDIR, which is given again here.
	@while IFS= read -r file || [ -n "$$file" ]; do \
	  file="$(DESTDIR)$${file#$(DESTDIR)}"; \
	  if [ -e "$$file" ] || [ -L "$$file" ]; then echo "-- Removing: $$file"; rm -f "$$file"; fi; \
	done <$(BUILD)/install_manifest.txt
	@# The program's own folders, deepest first, once empty; no folder above them.
	@sed -n 's|/[^/]*$$||p' $(BUILD)/install_manifest.txt | sort -ur | \
	  while IFS= read -r dir; do \
	    dir="$(DESTDIR)$${dir#$(DESTDIR)}"; \
	    case $$dir in */share/landline|*/share/landline/*|*/share/doc/landline) \
	      rmdir "$$dir" 2>/dev/null || true;; \
	    esac; \
	  done
	@rm -f $(BUILD)/install_manifest.txt

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ)
