# Thin wrapper over CMake: `make` builds both programs into build/ and every test program beside
# them, `make test` runs every test, `make install` installs the programs and the codec library
# under PREFIX (and DESTDIR), `make uninstall` removes them again.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
# Left out under the sanitizers: the multi-GiB runs, and the tests that build the project anew
# (the fresh clone, the shared library).
SANITIZE_SKIP_LABELS = slow|clone|rebuild

.PHONY: all test clean install uninstall

all: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DCOMPRESS_WARNINGS_AS_ERRORS=ON

# Every test of the optimised build, then the same tests again under the sanitizers.
test: all
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	$(MAKE) sanitize

install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# Removes what the last install recorded in its manifest (programs, links, manual page, and the
# library's headers, archive, CMake package and pkg-config file); the manifest holds the paths
# without DESTDIR, so give the same DESTDIR as to `make install`.
uninstall:
	@test -f $(BUILD_DIR)/install_manifest.txt || \
	  { echo "$(BUILD_DIR)/install_manifest.txt: no installation recorded" >&2; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do \
	  f="$(DESTDIR)$$f"; \
	  if [ -e "$$f" ] || [ -L "$$f" ]; then echo "Removing $$f"; rm -f "$$f" || exit 1; fi; \
	done < $(BUILD_DIR)/install_manifest.txt

# libFuzzer targets of both builds, built with clang++ in $(FUZZ_DIR); each runs FUZZ_SECONDS on
# a copy of its seed corpus (tests/fuzz/corpus), all at the same time.
.PHONY: fuzz sanitize
fuzz:
	cmake -S tests/fuzz -B $(FUZZ_DIR) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	tests/fuzz/run_fuzzers.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# Both programs and every test built with AddressSanitizer and UndefinedBehaviorSanitizer in
# $(ASAN_DIR), then the tests. Every finding aborts the process that made it. AddressSanitizer
# reports, also those of the programs the tests start, go to files in
# $(ASAN_DIR)/sanitizer-reports, listed at the end (any report fails the target);
# UndefinedBehaviorSanitizer reports go to standard error.
sanitize:
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCOMPRESS_STATIC=OFF -DCOMPRESS_WARNINGS_AS_ERRORS=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	@reports="$(abspath $(ASAN_DIR))/sanitizer-reports"; rm -rf "$$reports"; mkdir -p "$$reports"; \
	ASAN_OPTIONS="abort_on_error=1:log_path=$$reports/asan" \
	UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:abort_on_error=1" \
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS) -LE '$(SANITIZE_SKIP_LABELS)'; status=$$?; \
	for f in "$$reports"/*; do [ -e "$$f" ] || continue; echo "== $$f"; cat "$$f"; status=1; done; \
	exit $$status

# The codec library, its test of objects at work in several threads at once and the tests of its
# threaded decoder, built with ThreadSanitizer in $(TSAN_DIR) (tests/tsan), then the tests.
.PHONY: tsan
tsan:
	cmake -S tests/tsan -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(TSAN_DIR) -j $(JOBS)
	ctest --test-dir $(TSAN_DIR) --output-on-failure

# Both programs against gzip, zstd and lz4 on three 64 MiB corpora made in $(BUILD_DIR)/bench-data
# (bench/run_bench.py); the Markdown report goes to stdout and $(BUILD_DIR)/bench-results.md.
# BENCH_RUNS=N sets the rounds (default 5); BENCH_LARGE=0 leaves out the 1 GiB pipe runs.
# BENCH_BASELINE=REV also times both programs built from git revision REV, beside the current
# ones, and counts the instructions of both; BENCH_ARGS passes more options to the script.
.PHONY: bench
bench: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS) --target compress compress12
	python3 bench/run_bench.py --build-dir $(BUILD_DIR) \
	  $(if $(BENCH_BASELINE),--baseline '$(BENCH_BASELINE)') $(BENCH_ARGS)

# The Python module's one-shot calls against the library's own and against the standard
# library's gzip, bz2 and lzma, on the three 64 MiB corpora (bench/python); the Markdown report
# goes to stdout and $(BUILD_DIR)/bench-python-results.md. BENCH_RUNS=N sets the rounds.
.PHONY: bench-python
bench-python: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS) --target bench_python

# Every C++ source, test and benchmark laid out as .clang-format says.
.PHONY: format
format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

# The baseline worktrees of make bench are taken off git's list of worktrees before they go.
clean:
	@for w in $(BUILD_DIR)/bench-baseline/*/src; do \
	  if [ -e "$$w/.git" ]; then git worktree remove --force "$$w" || exit 1; fi; \
	done
	rm -rf $(BUILD_DIR)
