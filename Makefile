# Everything a fresh machine needs: `make test` and `make demo` create .venv,
# install the requirements, build the extension modules in place and run.

PYTHON  ?= python3.11
VENV    := .venv
PY      := $(VENV)/bin/python
BUILD   := build/inplace
STAMP   := $(VENV)/.requirements
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test lint format demo bench tools clean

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

CXX_SOURCES = $(shell git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/native/*.cpp' 'tests/native/*.hpp')
PY_SOURCES  = tests bench examples

# Style gate: C++ as .clang-format lays it out, Python as ruff checks it.
lint: $(STAMP)
	@$(VENV)/bin/clang-format --dry-run -Werror $(CXX_SOURCES)
	$(VENV)/bin/ruff check $(PY_SOURCES)

format: $(STAMP)
	@$(VENV)/bin/clang-format -i $(CXX_SOURCES)
	$(VENV)/bin/ruff check --fix $(PY_SOURCES)

# The simulated broker on 127.0.0.1 runs the quickstart against itself.
demo: build
	PYTHONPATH=src $(PY) tests/sim/broker.py examples/quickstart.py

bench: build
	@for b in bench/*.py; do echo "== $$b"; PYTHONPATH=src:tests $(PY) $$b || exit 1; done

clean:
	rm -rf build
	find src -name '*.so' -delete
