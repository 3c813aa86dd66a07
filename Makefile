# Set-up, build and test.  `make test` and `make demo` do everything from a
# fresh machine: system packages, a Python 3.12 venv, the build, the run.

VENV      := .venv
PY        := $(VENV)/bin/python
STAMPS    := .stamps
JOBS      ?= $(shell nproc)
# Build folder of the installed package (kept between runs: incremental).
SKBUILD   := build/cp312-cp312-linux_x86_64
# Development builds: make dev B=build/mine; tests then run with
# PYTHONPATH=$(B)/python.
B         ?= build/dev
CMAKE_ARGS ?=
# ccache (when installed) shares compiled objects between work trees.
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all setup build test demo dev dev-test asan format clean

all: test

$(STAMPS)/system:
	@mkdir -p $(STAMPS)
	tools/install_system_deps.sh
	@touch $@

$(STAMPS)/venv: requirements.txt | $(STAMPS)/system
	@mkdir -p $(STAMPS)
	@test -x $(PY) || "$$(tools/find_python312.sh)" -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q -r requirements.txt
	@touch $@

setup: $(STAMPS)/system $(STAMPS)/venv

# The C++ unit tests are built only for `make test` (a target-specific value
# reaches the prerequisites); `make build` and `make demo` leave them out.
BUILD_TESTS ?= OFF
build: setup
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PY) -m pip install -q --no-deps \
	  --no-build-isolation -C cmake.define.KELVANE_BUILD_TESTS=$(BUILD_TESTS) .

test: BUILD_TESTS = ON
test: build
	ctest --test-dir $(SKBUILD) --output-on-failure -j $(JOBS)
	cd tests && $(abspath $(PY)) -m pytest -q -p no:cacheprovider .

demo: build
	@for f in examples/*.py; do echo "== $$f"; $(PY) $$f || exit 1; done

# Fast edit-compile-test loop without installing.
dev: setup
	cmake -S . -B $(B) -G Ninja -DKELVANE_BUILD_TESTS=ON \
	  -DPython_EXECUTABLE=$(abspath $(PY)) $(CMAKE_ARGS)
	cmake --build $(B) -j $(JOBS)

T ?= .
dev-test: dev
	cd tests && PYTHONPATH=$(abspath $(B))/python $(abspath $(PY)) -m pytest -q -p no:cacheprovider $(T)

# Module tests under AddressSanitizer and UBSan (ASAN_T: test folders).
ASAN_T ?= glimbar
asan:
	$(MAKE) dev B=build/asan CMAKE_ARGS="-DKELVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo"
	cd tests && ASAN_OPTIONS=detect_leaks=0 \
	  LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libubsan.so)" \
	  PYTHONPATH=$(abspath build/asan)/python $(abspath $(PY)) -m pytest -q -p no:cacheprovider $(ASAN_T)

format:
	find kelvane -name '*.h' -o -name '*.cc' | xargs clang-format -i --style=Google

clean:
	rm -rf build
