# Everything a fresh machine needs: `make test` and `make demo` create .venv,
# install the requirements, build the extension modules in place and run.

PYTHON  ?= python3.11
VENV    := .venv
PY      := $(VENV)/bin/python
BUILD   := build/inplace
STAMP   := $(VENV)/.requirements
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test lint format demo bench tools clean sanitize tsan fuzz stubs stubs-check typecheck wheel wheel-test

all: build

$(STAMP): requirements-dev.txt
	$(PYTHON) -m venv $(VENV)
	$(PY) -m pip install --quiet --upgrade pip
	$(PY) -m pip install --quiet -r requirements-dev.txt
	touch $@

# Command-line tools the tests use to check our output independently.
tools:
	@command -v openssl >/dev/null 2>&1 || \
	  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq openssl; }

$(BUILD)/build.ninja: $(STAMP) CMakeLists.txt
	$(VENV)/bin/cmake -S . -B $(BUILD) -G Ninja \
	  -DVELMORA_INPLACE=ON -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
	  -DPython_EXECUTABLE=$(abspath $(PY))

build: $(BUILD)/build.ninja
	$(VENV)/bin/cmake --build $(BUILD) -j $(JOBS)

test: build tools
	cd $(BUILD) && ../../$(VENV)/bin/ctest --output-on-failure --no-tests=ignore
	$(PY) -m pytest -q

# Sanitizers: the tree built with AddressSanitizer and UndefinedBehaviorSanitizer
# in a folder of its own (its own package copy, so the in-place build stays as
# it is), then the C++ unit tests and every Python test on it. The interpreter
# is not instrumented: the ASan runtime is preloaded (with the C++ library,
# whose exceptions it intercepts), and leak detection (which would list the
# interpreter's own allocations) is off.
SANITIZE_BUILD := build/sanitize
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
SANITIZE_ENV    = LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libstdc++.so)" \
                  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1

$(SANITIZE_BUILD)/build.ninja: $(STAMP) CMakeLists.txt
	$(VENV)/bin/cmake -S . -B $(SANITIZE_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	  -DVELMORA_CHECK_SHORTCUTS=ON \
	  -DVELMORA_PACKAGE_DIR=$(abspath $(SANITIZE_BUILD)/package) \
	  -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
	  -DPython_EXECUTABLE=$(abspath $(PY))

sanitize: $(SANITIZE_BUILD)/build.ninja tools
	$(VENV)/bin/cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ../../$(VENV)/bin/ctest --output-on-failure --no-tests=ignore
	$(SANITIZE_ENV) $(PY) -m pytest -q -p no:cacheprovider \
	  -o pythonpath="$(SANITIZE_BUILD)/package $(SANITIZE_BUILD)/testmods tests"

# Threads: the tree built with ThreadSanitizer in a folder of its own, then
# the tests whose threads meet in our code (the link threads and their lines,
# logouts racing calls, a script ending under them, references dropped on
# other threads). The interpreter is not instrumented: the runtime is
# preloaded, and the GIL's hand-overs reach it through the pthread calls it
# intercepts. tools/tsan.supp says what is left out, and why (frames of the C
# library only). Reports go to files (pytest would hide a passing test's
# output), one per process, the tests' own child processes included; any
# report fails the run.
TSAN_BUILD   := build/tsan
TSAN_REPORTS := $(TSAN_BUILD)/reports
TSAN_FLAGS   := -fsanitize=thread -fno-omit-frame-pointer
TSAN_TESTS   := tests/hardening tests/test_stream_lines.py tests/core/test_streamlink.py tests/test_binding_helpers.py
TSAN_ENV      = LD_PRELOAD="$$(g++ -print-file-name=libtsan.so)" \
                TSAN_OPTIONS="suppressions=$(abspath tools/tsan.supp) log_path=$(abspath $(TSAN_REPORTS))/report"

$(TSAN_BUILD)/build.ninja: $(STAMP) CMakeLists.txt
	$(VENV)/bin/cmake -S . -B $(TSAN_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" \
	  -DVELMORA_PACKAGE_DIR=$(abspath $(TSAN_BUILD)/package) \
	  -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
	  -DPython_EXECUTABLE=$(abspath $(PY))

tsan: $(TSAN_BUILD)/build.ninja tools
	$(VENV)/bin/cmake --build $(TSAN_BUILD) -j $(JOBS)
	rm -rf $(TSAN_REPORTS) && mkdir -p $(TSAN_REPORTS)
	$(TSAN_ENV) $(PY) -m pytest -q -p no:cacheprovider \
	  -o pythonpath="$(TSAN_BUILD)/package $(TSAN_BUILD)/testmods tests" $(TSAN_TESTS) || \
	  { cat $(TSAN_REPORTS)/* 2>/dev/null; exit 1; }
	@if [ -n "$$(ls $(TSAN_REPORTS))" ]; then cat $(TSAN_REPORTS)/*; echo "ThreadSanitizer reported the above"; exit 1; fi

# Fuzzing: the libFuzzer targets fuzz/*_fuzz.cpp, built with clang (installed
# from Debian's packages when missing), each run for FUZZ_SECONDS from its
# corpus in fuzz/corpus/<target>. New inputs and any crash go to build/fuzz.
# A longer run: make fuzz FUZZ_SECONDS=600
FUZZ_BUILD   := build/fuzz
FUZZ_SECONDS ?= 10
FUZZ_TARGETS  = $(basename $(notdir $(wildcard fuzz/*_fuzz.cpp)))

fuzz: $(STAMP)
	@command -v clang++ >/dev/null 2>&1 || \
	  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang; }
	$(VENV)/bin/cmake -S fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja)
	$(VENV)/bin/cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@for target in $(FUZZ_TARGETS); do \
	  echo "== $$target"; mkdir -p $(FUZZ_BUILD)/corpus/$$target; \
	  $(FUZZ_BUILD)/$$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/$$target- $(FUZZ_BUILD)/corpus/$$target fuzz/corpus/$$target \
	    2>$(FUZZ_BUILD)/$$target.log || { tail -50 $(FUZZ_BUILD)/$$target.log; exit 1; }; \
	  grep -E "DONE|^stat::(number_of_executed_units|new_units_added)" $(FUZZ_BUILD)/$$target.log; \
	done

# Type stubs: the .pyi files beside the package sources are generated from the
# built modules (tools/stubgen.py, nanobind's stub generator). `make stubs`
# rewrites them after a module changes; `make stubs-check` fails when they
# differ from what the modules present.
STUBS_CHECK := build/stubs

stubs: build
	PYTHONPATH=src $(PY) tools/stubgen.py src

stubs-check: build
	rm -rf $(STUBS_CHECK)
	PYTHONPATH=src $(PY) tools/stubgen.py $(STUBS_CHECK)
	diff -ru -x '*.py' -x '*.so' -x __pycache__ -x py.typed src/velmora $(STUBS_CHECK)/velmora || \
	  { echo "the committed stubs differ from the modules: run make stubs"; exit 1; }

# The type checkers in a checkout, configured by pyproject.toml to read the
# stubs under src/: the typed examples and every stub, whose own faults a
# checker reports here (it leaves those of an installed package unreported).
typecheck: $(STAMP)
	$(VENV)/bin/mypy --strict --no-incremental --cache-dir build/mypy-cache $(TYPED_EXAMPLES) src/velmora
	PYRIGHT_PYTHON_IGNORE_WARNINGS=1 $(VENV)/bin/pyright $(TYPED_EXAMPLES) src/velmora

# What a user installs: the sdist, a wheel built from it, installed into a
# fresh virtual environment with the test requirements; the suite then runs
# against that installed package (the tests' own helper modules come from
# the in-place build), and both type checkers read the typed examples
# against the installed stubs (run from the environment's folder, with a
# configuration of its own there: the checkout's, which they would find by
# looking upwards, points them at src/; the pinned pyright is told not to ask
# PyPI for a newer version of itself).
WHEEL_DIR  := build/dist
WHEEL_VENV := build/wheel-venv
TYPED_EXAMPLES := examples/typed_example.py examples/callbacks.py

wheel: $(STAMP)
	rm -rf $(WHEEL_DIR)
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PY) -m build --outdir $(WHEEL_DIR) .

wheel-test: wheel build tools
	rm -rf $(WHEEL_VENV)
	$(PYTHON) -m venv $(WHEEL_VENV)
	$(WHEEL_VENV)/bin/python -m pip install --quiet "$$(ls $(WHEEL_DIR)/velmora-*.whl)[test]"
	VELMORA_INSTALLED=1 $(WHEEL_VENV)/bin/python -m pytest -q -p no:cacheprovider \
	  -o pythonpath="$(BUILD)/testmods tests"
	printf '[mypy]\n' > $(WHEEL_VENV)/mypy.ini; echo '{}' > $(WHEEL_VENV)/pyrightconfig.json
	cd $(WHEEL_VENV) && bin/mypy --strict --no-incremental --cache-dir mypy-cache \
	  --python-executable bin/python $(abspath $(TYPED_EXAMPLES))
	cd $(WHEEL_VENV) && PYRIGHT_PYTHON_IGNORE_WARNINGS=1 bin/pyright --pythonpath bin/python $(abspath $(TYPED_EXAMPLES))

# A later interpreter (not what is built and released, so not run by CI): the
# tree built against it in a folder of its own, then the C++ unit tests and
# every Python test on it. Tests whose texts come from the interpreter compare
# against what that interpreter says. Which interpreter: PYTHON312=/path/to/it.
PYTHON312 ?= python3.12
PYTHON313 ?= python3.13

build/py%-venv/.requirements: requirements-dev.txt
	$(PYTHON$*) -m venv build/py$*-venv
	build/py$*-venv/bin/python -m pip install --quiet --upgrade pip
	build/py$*-venv/bin/python -m pip install --quiet -r requirements-dev.txt
	touch $@

build/py%/build.ninja: build/py%-venv/.requirements CMakeLists.txt
	build/py$*-venv/bin/cmake -S . -B build/py$* -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DVELMORA_PACKAGE_DIR=$(abspath build/py$*/package) \
	  -DCMAKE_MAKE_PROGRAM=$(abspath build/py$*-venv/bin/ninja) \
	  -DPython_EXECUTABLE=$(abspath build/py$*-venv/bin/python)

.PRECIOUS: build/py%-venv/.requirements build/py%/build.ninja

test-py%: build/py%/build.ninja tools
	build/py$*-venv/bin/cmake --build build/py$* -j $(JOBS)
	cd build/py$* && ../py$*-venv/bin/ctest --output-on-failure --no-tests=ignore
	build/py$*-venv/bin/python -m pytest -q -p no:cacheprovider \
	  -o pythonpath="build/py$*/package build/py$*/testmods tests"

CXX_SOURCES = $(shell git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/native/*.cpp' 'tests/native/*.hpp' 'fuzz/*.cpp' 'fuzz/*.hpp')
PY_SOURCES  = tests bench examples tools $(shell git ls-files 'src/velmora/*.py')

# Style gate: C++ as .clang-format lays it out, Python as ruff checks it.
lint: $(STAMP)
	@$(VENV)/bin/clang-format --dry-run -Werror $(CXX_SOURCES)
	$(VENV)/bin/ruff check $(PY_SOURCES)

format: $(STAMP)
	@$(VENV)/bin/clang-format -i $(CXX_SOURCES)
	$(VENV)/bin/ruff check --fix $(PY_SOURCES)

# The simulated broker on 127.0.0.1 runs the quickstart against itself. The
# build runs quietly, its output kept in build/demo-build.log (its end shown
# when it fails).
DEMO_LOG := build/demo-build.log

demo:
	@mkdir -p build
	@echo "building velmora (a few minutes the first time; output in $(DEMO_LOG))"
	@$(MAKE) --no-print-directory build > $(DEMO_LOG) 2>&1 || \
	  { tail -n 30 $(DEMO_LOG); echo "the build failed: see $(DEMO_LOG)"; exit 1; }
	PYTHONPATH=src $(PY) tests/sim/broker.py examples/quickstart.py

bench: build
	@for b in bench/bench_*.py; do echo "== $$b"; PYTHONPATH=src:tests $(PY) $$b || exit 1; done

clean:
	rm -rf build
	find src -name '*.so' -delete
