# Thin wrapper over CMake with fixed outputs: build/bin/orvex and the layers in build/lib.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
# Tests run more at once than there are cores: many of them spend their time
# waiting (on a drive's modelled delays, a program they started, a child
# process's exit), and the cores would idle meanwhile.
TEST_JOBS  ?= $(shell echo $$(( $(JOBS) * 2 )))

PREFIX ?= /usr/local

FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all setup configure test asan-test tsan-test fuzz demo install uninstall package format format-check clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

setup:
	@tools/setup

configure: setup
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The drive-model tests (tests/qemu/) boot Debian's kernel, unpacked here once;
# a boot skipped because QEMU cannot start here says why after the summary.
test: all
	@tools/setup kernel $(BUILD)/qemu-kernel
	@status=0; ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS) || status=$$?; \
	for f in $(BUILD)/tests/qemu/runs/*/skipped; do \
	  [ ! -f "$$f" ] || echo "Skipped: the drive-model boot $$(basename $$(dirname $$f)): $$(cat $$f)"; \
	done; exit $$status

asan-test: setup
	@test -f $(ASAN_BUILD)/CMakeCache.txt || cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DORVEX_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(TEST_JOBS)

# The tests of the rip's reading and output threads under ThreadSanitizer:
# the hand-off between them and the rips end to end (WAV, ISO, MP3, APE).
TSAN_TARGETS = chunk_ring_tests rip_e2e_tests mp3_rip_tests ape_rip_tests
tsan-test: setup
	@test -f $(TSAN_BUILD)/CMakeCache.txt || cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DORVEX_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(TEST_JOBS) \
		-R '^(chunk_ring|rip_e2e|mp3_rip|ape_rip)\.'

# Builds the fuzz targets with clang and libFuzzer in $(FUZZ_BUILD) and runs
# each for FUZZ_SECONDS on a copy of its seed corpus (tools/run-fuzz).
fuzz:
	@tools/setup fuzz
	@test -f $(FUZZ_BUILD)/CMakeCache.txt || CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_FUZZ=ON
	tools/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

# Rips the demo disc through the virtual drive into demo-rip/; any exit
# status of the rip other than 0 fails the target. Only what the demo needs
# is built: orvex (with the layers and the APE library it carries) and the
# demo-disc writer; `make test` builds the test programs.
DEMO_TARGETS = orvex make-demo-disc
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	$(BUILD)/bin/make-demo-disc demo-disc
	mkdir -p demo-rip
	cd demo-rip && $(abspath $(BUILD))/bin/orvex /IMAGE=../demo-disc/Demo.cue

# Installs orvex, stripped, and its manual page under PREFIX, below DESTDIR
# when given. $(BUILD)/install_manifest.txt lists what went where (below
# DESTDIR, which is recorded beside it), and `make uninstall` removes exactly
# that.
install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip
	printf '%s\n' "$(if $(DESTDIR),$(abspath $(DESTDIR)))" > $(BUILD)/install_destdir.txt

uninstall:
	cmake -DMANIFEST=$(abspath $(BUILD))/install_manifest.txt \
		-DDESTDIR_RECORD=$(abspath $(BUILD))/install_destdir.txt -P cmake/uninstall.cmake

# The Debian package $(BUILD)/orvex_<version>_<arch>.deb (CPack).
package: all
	cd $(BUILD) && cpack -G DEB

# The C++ sources of the repository in the style of .clang-format (Debian 12's
# clang-format 14): `make format` rewrites them, `make format-check` fails
# on the first file that differs and changes nothing.
FORMAT_SOURCES = git ls-files -z '*.cpp' '*.h'
format:
	@tools/setup format
	$(FORMAT_SOURCES) | xargs -0 clang-format -i

format-check:
	@tools/setup format
	$(FORMAT_SOURCES) | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) demo-disc demo-rip
