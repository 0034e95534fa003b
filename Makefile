# Thin wrapper over CMake with fixed outputs: build/bin/orvex and the layers in build/lib.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)

.PHONY: all setup configure test asan-test demo clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

setup:
	@tools/setup

configure: setup
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

asan-test: setup
	@test -f $(ASAN_BUILD)/CMakeCache.txt || cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DORVEX_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Rips the demo disc through the virtual drive into demo-rip/; any exit
# status of the rip other than 0 fails the target.
demo: all
	$(BUILD)/bin/make-demo-disc demo-disc
	mkdir -p demo-rip
	cd demo-rip && LD_LIBRARY_PATH=$(abspath $(BUILD))/lib ORVEX_VIRTUAL_DISC=../demo-disc/Demo.cue \
		$(abspath $(BUILD))/bin/orvex /SYSTEMASPI /1

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) demo-disc demo-rip
