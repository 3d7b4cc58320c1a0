# The two set-up commands: `make play` and `make test`. Each first installs
# the Debian packages the build needs when they are missing. `make install`
# and `make deb` install the programs or package them.

BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES = g++ cmake make pkg-config libncurses-dev libgtest-dev libgmock-dev tmux python3 python3-pyte libtelnet-dev \
           scdoc groff-base man-db dpkg-dev lintian logrotate adduser passwd
PREFIX  ?= /usr/local
DESTDIR ?=

.PHONY: all deps build test play install deb clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi; \
	  $$SUDO apt-get update && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# A ready play directory beside the build: configuration, character file and
# the instructions; the players are kept from one run to the next.
play: build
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
	rm -rf $(BUILD)
