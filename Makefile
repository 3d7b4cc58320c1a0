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
PREFIX  ?= /usr/local
DESTDIR ?=

.PHONY: all deps configure build test test-sanitized play install deb clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi; \
	  $$SUDO apt-get update && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Every test in the normal build, then the unit tests, the line's tests and
# the fuzz smoke runs again in the sanitizer tree; a failure in either fails.
test: build
	@status=0; \
	(cd $(BUILD) && ctest --output-on-failure -j $(JOBS)) || status=1; \
	$(MAKE) --no-print-directory test-sanitized || status=1; \
	exit $$status

# -O1 is the sanitizers' usual level, and builds in two thirds of the time
# of -O2.
test-sanitized: deps
	cmake -S . -B $(SANITIZE_BUILD) -DTALVENOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target $(SANITIZED)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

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

# The Debian package, in $(BUILD)/.
deb: build
	sh packaging/deb/build-deb.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
