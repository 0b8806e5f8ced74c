# The two commands for a fresh machine:
#   make demo   builds everything and runs the main job
#   make test   builds everything and runs every host, DOSBox and FreeDOS test,
#               and the host tests again under ASan and UBSan (make sanitize)
# For the inner loop:
#   make check  builds what the host tests need and runs them alone (seconds)
BUILD ?= build
# The build runs make again inside cmake --build: no directory chatter.
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEB_PACKAGES = cmake make g++ binutils googletest libgtest-dev libcli11-dev nlohmann-json3-dev nettle-dev dosbox \
  clang libclang-rt-14-dev valgrind help2man qemu-system-x86 mtools dosfstools syslinux-common

.PHONY: all deps build test check sanitize demo bench fuzz fuzz-build fuzz-smoke usage-samples format clean

all: build

# Installs what is missing through apt-get when run as root; otherwise says
# what to install. Costs a dpkg query when everything is there.
deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    (apt-get install -y -qq $$missing >/dev/null 2>&1 || \
	     (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing)) || exit 1; \
	  else \
	    echo "Please install:$$missing  (sudo apt-get install$$missing)"; exit 1; \
	  fi; \
	fi

# make test (and so CI) makes every compiler warning an error
# (-DSETZRU_WERROR=ON, cmake/Warnings.cmake); make build and make demo keep
# what the build directory was configured with (off unless asked for:
# make build WERROR=ON).
test: WERROR = ON
WERROR_OPTION = $(if $(WERROR),-DSETZRU_WERROR=$(WERROR))

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR_OPTION) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory sanitize
	@$(MAKE) --no-print-directory fuzz-smoke WERROR=$(WERROR)

# The host tests (CTest label host) without DOSBox, FreeDOS or the fuzz
# targets; the target setzru_tests builds the tools, SETZRU.EXE and the
# manual pages they run.
check: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR_OPTION) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target setzru_tests
	@cd $(BUILD) && ctest -L host --output-on-failure -j $(JOBS) --progress

# The demo's build shows its progress (tools/build-progress.sh): each
# target as it is done, SETZRU.EXE's size, warnings and errors, and on a
# terminal what is being compiled now; the whole log goes to build.log.
demo: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@echo "Building SETZRU.EXE, zrutool, setzru-sim and the tests in $(BUILD)/ (the log: $(BUILD)/build.log) ..."
	@bash tools/build-progress.sh $(BUILD) $(JOBS)
	@bash tools/demo.sh $(BUILD)

# The samples of docs/USAGE.md, made again from real runs of the tools (a
# host test fails while they differ from what the tools print).
usage-samples: build
	@bash tools/usage-samples.sh $(BUILD)

# The C++ sources in the house style (.clang-format; Debian's clang-format).
format:
	@command -v clang-format >/dev/null || { echo "Please install clang-format (apt-get install clang-format)"; exit 1; }
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

# ---- the host tests under the sanitizers (part of test) ----
# sanitize: the host core, the tools and the host tests built with ASan and
# UBSan (cmake/Sanitizers.cmake) in SANITIZE_BUILD, the DOS programs as
# usual, and the host tests run there in shards, a leak or any other
# finding a failure. Without -Werror: the instrumentation makes g++ warn
# falsely inside the C++ library (-Wmaybe-uninitialized,
# -Wstringop-overflow), so the build's log is shown only when it fails; the
# main build is where warnings are errors.
SANITIZE_BUILD ?= $(BUILD)-asan

sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSETZRU_SANITIZE=ON >/dev/null
	@echo "Building the host tests with ASan and UBSan in $(SANITIZE_BUILD)/ ..."
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target setzru_tests >$(SANITIZE_BUILD)/build.log 2>&1 || \
	  { cat $(SANITIZE_BUILD)/build.log; exit 1; }
	cd $(SANITIZE_BUILD) && ctest -L host --output-on-failure -j $(JOBS)

# ---- fuzzing and benchmarks (tests/fuzz/, bench/) ----
# fuzz: every libFuzzer target over its seed corpus for FUZZ_SECONDS each.
# fuzz-smoke (part of test): the same for FUZZ_SMOKE_SECONDS each.
# bench: the speed and size figures, printed (bench/run.sh says which);
# BENCH_RUNS sessions or runs of each kind.
FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_SECONDS ?= 120
FUZZ_SMOKE_SECONDS ?= 3
BENCH_RUNS ?= 5

fuzz-build: deps
	@cmake -S tests/fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  $(WERROR_OPTION) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	@bash tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	@FUZZ_SEED=1 bash tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS)

bench: build
	@bash bench/run.sh $(BUILD) $(BENCH_RUNS)

# ---- end of fuzzing and benchmarks ----

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(SANITIZE_BUILD)
