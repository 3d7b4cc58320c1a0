# The two set-up commands: `make play` and `make test`. Each first installs
# the Debian packages the build needs when they are missing. `make install`
# and `make deb` install the programs or package them.

BUILD   ?= build
# The tree built with AddressSanitizer and UndefinedBehaviorSanitizer, and
# the test programs `make test` runs in it.
SANITIZE_BUILD ?= build-asan
SANITIZED      = unit_tests posix_tests fuzz_smoke fuzz_line_smoke
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES = g++ cmake make pkg-config libncurses-dev libgtest-dev libgmock-dev tmux python3 python3-pyte libtelnet-dev libsodium-dev binkd \
           scdoc groff-base man-db dpkg-dev lintian logrotate adduser passwd chromium-headless-shell
# The tree whose plain char is unsigned, as on ARM, and what `make test`
# runs in it: a fault of char's signedness fails on every run, not only
# under emulation.
UCHAR_BUILD ?= build-uchar
UCHAR_TESTS  = unit_tests posix_tests fuzz_smoke fuzz_line_smoke
# The Raspberry Pi's architectures: `make deb ARCH=arm64|armhf` cross-builds
# in build-ARCH with cmake/ARCH.cmake; `make test-arm` builds both and runs
# their tests under qemu-user. Their packages: Debian's cross compilers,
# qemu-user and the architectures' own libraries (multiarch).
# ARCH is taken from the command line only: an ARCH in the environment
# (as some shells set for kernel builds) is not a Debian architecture.
NATIVE_ARCH := $(shell dpkg --print-architecture 2>/dev/null)
ARCH     = $(NATIVE_ARCH)
ARM_ARCHS = arm64 armhf
ARM_PACKAGES = crossbuild-essential-arm64 crossbuild-essential-armhf qemu-user \
           $(foreach a,$(ARM_ARCHS),libc6:$(a) libstdc++6:$(a) libncurses-dev:$(a) libtelnet-dev:$(a) \
             libgtest-dev:$(a) libgmock-dev:$(a) libsodium-dev:$(a))
PREFIX  ?= /usr/local
DESTDIR ?=

.PHONY: all deps deps-arm configure build cross test test-sanitized test-unsigned-char test-arm play install deb clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi; \
	  $$SUDO apt-get update && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y $$missing; \
	fi

# The benchmarks' programs are built with the rest, so that a change that
# breaks one is seen at once; running them is left to bench/run_all.sh.
configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVENOR_BENCH=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Every test in the normal build, then the unit tests, the line's tests and
# the fuzz smoke runs again in the sanitizer tree, in the tree whose char is
# unsigned and, on amd64, in both ARM builds under qemu-user (about two
# minutes on six cores, packages installed; on a Pi the normal build is
# the ARM one); a failure in any fails.
test: build
	@status=0; \
	(cd $(BUILD) && ctest --output-on-failure -j $(JOBS)) || status=1; \
	$(MAKE) --no-print-directory test-sanitized || status=1; \
	$(MAKE) --no-print-directory test-unsigned-char || status=1; \
	$(if $(filter amd64,$(NATIVE_ARCH)),$(MAKE) --no-print-directory test-arm || status=1;) \
	exit $$status

# -O1 is the sanitizers' usual level, and builds in two thirds of the time
# of -O2.
test-sanitized: deps
	cmake -S . -B $(SANITIZE_BUILD) -DTALVENOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target $(SANITIZED)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

test-unsigned-char: deps
	cmake -S . -B $(UCHAR_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-funsigned-char -DTALVENOR_PROGRAM_TESTS=OFF
	cmake --build $(UCHAR_BUILD) -j $(JOBS) --target $(UCHAR_TESTS)
	cd $(UCHAR_BUILD) && ctest --output-on-failure -j $(JOBS)

# The foreign architectures and their packages.
deps-arm: deps
	@if [ "$$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi; \
	for a in $(ARM_ARCHS); do \
	  dpkg --print-foreign-architectures | grep -qx $$a || $$SUDO dpkg --add-architecture $$a; \
	done
	@$(MAKE) --no-print-directory deps PACKAGES="$(ARM_PACKAGES)"

# The cross build for ARCH, tests included.
cross: deps-arm
	@[ -f cmake/$(ARCH).cmake ] || { echo "No cross build for ARCH=$(ARCH): arm64 or armhf"; exit 1; }
	cmake -S . -B build-$(ARCH) -DCMAKE_TOOLCHAIN_FILE=cmake/$(ARCH).cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-$(ARCH) -j $(JOBS)

# Both ARM builds, each with its unit tests, the line's tests, the fuzz
# smoke runs, a new player's local and remote call with its tvdoor and its
# package, under qemu-user.
test-arm: deps-arm
	@status=0; \
	for a in $(ARM_ARCHS); do \
	  $(MAKE) --no-print-directory cross ARCH=$$a && \
	  (cd build-$$a && ctest --output-on-failure -j $(JOBS)) || status=1; \
	done; \
	exit $$status

# A ready play directory beside the build: configuration, character file and
# the instructions; the players are kept from one run to the next. Only the
# door is built for it (the tests, fuzz drivers and fakes are `make test`'s).
play: configure
	cmake --build $(BUILD) -j $(JOBS) --target tvdoor
	@sh tools/play/prepare.sh play
	cd play && ../$(BUILD)/bin/tvdoor TALVENOR.cfg /L

# The programs, instruct.doc, the sample configuration and the manual pages
# under PREFIX (the programs in $(PREFIX)/games when PREFIX is /usr, else in
# $(PREFIX)/bin), inside DESTDIR when it is given.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, in $(BUILD)/; with ARCH=arm64 or armhf, cross-built,
# in build-ARCH/.
ifeq ($(ARCH),$(NATIVE_ARCH))
deb: build
	sh packaging/deb/build-deb.sh $(BUILD)
else
deb: cross
	DEB_HOST_ARCH=$(ARCH) sh packaging/deb/build-deb.sh build-$(ARCH)
endif

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(UCHAR_BUILD) $(addprefix build-,$(ARM_ARCHS))
