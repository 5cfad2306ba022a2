# The two commands of a newcomer: `make demo` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)
JOBS ?= 2

.PHONY: all build demo test clean windows windows-test macos macos-package package windows-package

all: build

build:
	cmake -S . -B $(BUILD_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Runs the program on a fresh copy of the sample installation; the bundled
# copy stays as it is.
demo: build
	rm -rf $(BUILD_DIR)/demo
	cp -R sample $(BUILD_DIR)/demo
	cd $(BUILD_DIR)/demo && ../pitboard; echo "(exit status $$?)"
	@echo
	@echo "tracks/bristol/records.txt before and after the run:"
	@diff sample/tracks/bristol/records.txt $(BUILD_DIR)/demo/tracks/bristol/records.txt || true

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR)

# The Windows build: a static pitboard.exe and the test programs, cross-
# compiled with mingw-w64; windows-test runs them under Wine, in a prefix of
# the build folder's own that is made on first use. Wine's server and its
# services are started before the tests and ended after them, so that no test
# waits for them to let go of its output.
WINDOWS_BUILD_DIR ?= build-windows
WINE_PREFIX = $(abspath $(WINDOWS_BUILD_DIR))/wineprefix
WINE_ENV = env WINEPREFIX=$(WINE_PREFIX) WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=

windows:
	cmake -S . -B $(WINDOWS_BUILD_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64-x86_64.cmake) $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS)

windows-test: windows
	test -f $(WINE_PREFIX)/system.reg || $(WINE_ENV) wineboot --init </dev/null >/dev/null 2>&1
	$(WINE_ENV) wineserver --wait
	$(WINE_ENV) wineserver --persistent
	status=0; $(WINE_ENV) wineboot </dev/null >/dev/null 2>&1 && \
	  (cd $(WINDOWS_BUILD_DIR) && ctest --output-on-failure -j $(JOBS)) || status=$$?; \
	  $(WINE_ENV) wineserver --kill; exit $$status

# The Mac builds: the program and the unit tests for Intel Macs and for Apple
# silicon, cross-compiled with Zig (cmake/zig-macos.cmake), one build folder
# per processor. Nothing of them runs here. ZIG names a zig 0.11.0 of one's
# own; without it cmake/install_zig.sh installs one (npm) outside the
# repository, or finds the one it installed before.
MACOS_BUILD_DIR ?= build-macos
MACOS_TARGETS := x86_64-macos aarch64-macos
ZIG ?=

macos:
	zig="$(ZIG)"; [ -n "$$zig" ] || zig=$$(cmake/install_zig.sh) || exit 1; \
	for target in $(MACOS_TARGETS); do \
	  cmake -S . -B $(MACOS_BUILD_DIR)-$$target $(GENERATOR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	    -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/zig-macos.cmake) \
	    -DPITBOARD_MACOS_TARGET=$$target -DPITBOARD_ZIG="$$zig" $(CMAKE_FLAGS) && \
	  cmake --build $(MACOS_BUILD_DIR)-$$target -j $(JOBS) || exit 1; \
	done

# One universal program for both processors in a .tar.gz, with the texts,
# from Release builds (stripped as they are linked).
macos-package:
	$(MAKE) macos BUILD_TYPE=Release
	packaging/macos_package.sh $(MACOS_BUILD_DIR)-x86_64-macos $(MACOS_BUILD_DIR)-aarch64-macos $(MACOS_BUILD_DIR)-package

# The packages, each from a Release build of its own with the texts laid out
# as the packages hold them; cpack strips the program. `make package`: the
# Debian package and the tarball in $(PACKAGE_BUILD_DIR), built with sound
# required. `make windows-package`: the zip in $(WINDOWS_PACKAGE_BUILD_DIR).
PACKAGE_BUILD_DIR ?= build-package
WINDOWS_PACKAGE_BUILD_DIR ?= build-windows-package
PACKAGE_FLAGS = -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPITBOARD_PACKAGE_LAYOUT=ON

# The Linux program of `make package` is built with Zig for glibc 2.17 and
# later (cmake/zig-linux.cmake; ZIG as for the Mac builds), hardened with
# the flags of Debian's own packages (dpkg-buildflags: fortify, stack
# protector, relro, bindnow) and as a position-independent executable. The
# Debian package is made with dpkg-dev's tools and file; objdump checks the
# glibc the program needs.
PACKAGE_TOOLS = dpkg-deb dpkg-buildflags file objdump
HARDENING = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get

package:
	@for tool in $(PACKAGE_TOOLS); do command -v $$tool >/dev/null || \
	  { echo "make package: $$tool is missing; install dpkg-dev, file and binutils (sudo apt-get install dpkg-dev file binutils)" >&2; exit 1; }; done
	zig="$(ZIG)"; [ -n "$$zig" ] || zig=$$(cmake/install_zig.sh) || exit 1; \
	cmake -S . -B $(PACKAGE_BUILD_DIR) $(GENERATOR) $(PACKAGE_FLAGS) \
	  -DCMAKE_INSTALL_PREFIX=/usr -DPITBOARD_SOUND=ON \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/zig-linux.cmake) -DPITBOARD_ZIG="$$zig" \
	  -DCMAKE_CXX_FLAGS="$$($(HARDENING) CPPFLAGS) $$($(HARDENING) CXXFLAGS) -fPIE" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(HARDENING) LDFLAGS) -pie" $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD_DIR) -j $(JOBS)
	cd $(PACKAGE_BUILD_DIR) && cpack

windows-package:
	cmake -S . -B $(WINDOWS_PACKAGE_BUILD_DIR) $(GENERATOR) $(PACKAGE_FLAGS) \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64-x86_64.cmake) $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_PACKAGE_BUILD_DIR) -j $(JOBS)
	cd $(WINDOWS_PACKAGE_BUILD_DIR) && cpack
