# Set-up and everyday targets. `make run` and `make test` work on a fresh machine.
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build/release
ASAN := build/sanitize
FUZZ := build/fuzz
BENCH := build/bench
FUZZ_SECONDS ?= 30
RUN_DIR := build/example-run
# The builds of `make test` fail on any compiler warning (the CMake option
# BENDOSCOPE_WERROR, which then stays on in that build folder); WERROR=OFF turns
# it off again, e.g. `make build WERROR=OFF`. Empty: the folder keeps its setting.
WERROR ?=
werror_option = $(if $(WERROR),-DBENDOSCOPE_WERROR=$(WERROR))

.PHONY: all build run test test-python test-release test-sanitize fuzz-short bench packages figures clean docs-figures test-docs \
        lint format

all: build

packages:
	@setup/ensure-packages.sh xraylib python studies

build: packages
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(werror_option) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	@grep -q '^XRL_FOUND:INTERNAL=1' $(BUILD)/CMakeCache.txt || \
	  echo "Built without libxrl-dev: the companion tool bendoscope-crystal and its tests were skipped."

run: build
	@rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR) && cp examples/bendoscope.inp examples/Si111.crystal $(RUN_DIR)/
	@cd $(RUN_DIR) && $(CURDIR)/$(BUILD)/src/run/bendoscope; status=$$?; echo; \
	  echo "bendoscope ended with exit status $$status. Results of the example run:"; \
	  echo "  curve: $(CURDIR)/$(RUN_DIR)/bendoscope.dat"; \
	  echo "  info:  $(CURDIR)/$(RUN_DIR)/bendoscope.inf"; exit $$status

test: test-release test-sanitize fuzz-short
test-release test-sanitize fuzz-short: WERROR = ON

# The tests of bendoscope.xrt skip without xrt unless BENDOSCOPE_REQUIRE_XRT is set: these targets install
# it and set it, so that `make test` runs them.
XRT_TESTS := BENDOSCOPE_REQUIRE_XRT=1

test-python: build
	@setup/ensure-packages.sh xrt
	cd $(BUILD) && $(XRT_TESTS) ctest --output-on-failure -j $(JOBS) -R '^python_'

test-release: build
	@setup/ensure-packages.sh xrt
	cd $(BUILD) && $(XRT_TESTS) ctest --output-on-failure -j $(JOBS)

test-sanitize: packages
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DBENDOSCOPE_SANITIZE=ON $(werror_option) >/dev/null
	cmake --build $(ASAN) -j $(JOBS)
	@setup/ensure-packages.sh xrt
	cd $(ASAN) && $(XRT_TESTS) ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

fuzz-short:
	@setup/ensure-packages.sh fuzz
	CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=Debug -DBENDOSCOPE_SANITIZE=ON -DBENDOSCOPE_FUZZ=ON \
	  -DBENDOSCOPE_TESTS=OFF -DBENDOSCOPE_TOOLS=OFF $(werror_option) >/dev/null
	cmake --build $(FUZZ) -j $(JOBS)
	@set -e; for target in $(FUZZ)/tests/fuzz/*_fuzz; do \
	  [ -x "$$target" ] || continue; name=$$(basename $$target); \
	  corpus=$(FUZZ)/corpus/$$name; mkdir -p $$corpus; \
	  echo "fuzzing $$name for $(FUZZ_SECONDS) s"; \
	  $$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=0 $$corpus tests/fuzz/corpus/$$name 2>$(FUZZ)/$$name.log \
	    || { tail -50 $(FUZZ)/$$name.log; exit 1; }; \
	done

bench:
	@setup/ensure-packages.sh bench xraylib python studies
	cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DBENDOSCOPE_BENCH=ON -DBENDOSCOPE_TESTS=OFF >/dev/null
	cmake --build $(BENCH) -j $(JOBS)
	@for b in $(BENCH)/bench/*_bench; do [ -x "$$b" ] && \
	  (cd $(BENCH) && ../../$$b --benchmark_out=$$(basename $$b).json --benchmark_out_format=json) || exit 1; done
	@PYTHONPATH=$(BENCH)/python /usr/bin/python3 bench/python_curve_bench.py $(BENCH)/bench/model_bench $(CURDIR)
	@PYTHONPATH=$(BENCH)/python /usr/bin/python3 bench/scan_bench.py
	@PYTHONPATH=$(BENCH)/python /usr/bin/python3 bench/fit_bench.py
	@/usr/bin/python3 bench/ratios.py $(BENCH)

# The README's two pictures and the guide's design scan, made by the study tools from the shipped example.
FIGURE_DIR := build/figures
figures: build
	@rm -rf $(FIGURE_DIR) && mkdir -p $(FIGURE_DIR) && cp examples/bendoscope.inp examples/Si111.crystal $(FIGURE_DIR)/
	cd $(FIGURE_DIR) && $(CURDIR)/tools/bendoscope-curve --plot $(CURDIR)/docs/figures/curve.png
	cd $(FIGURE_DIR) && $(CURDIR)/tools/bendoscope-scan --theory penning-polder --radius 1:40:40 --asymmetry 30:89:60 \
	  --no-progress --value integrated_urad -o scan.csv --plot $(CURDIR)/docs/figures/scan.png
	cd $(FIGURE_DIR) && $(CURDIR)/tools/bendoscope-scan --radius 2:40:20 --asymmetry 30:88:30 --theory both \
	  --no-progress --value integrated_urad --contour relative_bandwidth=1e-3 --best integrated_urad \
	  --where relative_bandwidth=0.9e-3:1.1e-3 -o design.csv --plot $(CURDIR)/docs/figures/design.png

# The guide: regenerate every figure (the study tools' pictures too) and its tables;
# run every command it quotes (also part of test-release, as the ctest "guide").
docs-figures: build figures
	@setup/ensure-packages.sh xrt
	@for script in docs/figures/*.py; do \
	  PYTHONPATH=$(BUILD)/python /usr/bin/python3 $$script docs/figures || exit 1; done

test-docs: build
	@setup/ensure-packages.sh xrt
	cd $(BUILD) && ctest --output-on-failure -R '^guide$$'

# The tree's layout (.clang-format, black in pyproject.toml) and flake8 (.flake8): lint checks, format applies.
lint:
	@setup/ensure-packages.sh lint
	setup/format-tree.sh --check

format:
	@setup/ensure-packages.sh lint
	setup/format-tree.sh

clean:
	rm -rf build
