# The two commands of a newcomer: `make demo` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)
JOBS ?= 2

.PHONY: all build demo test clean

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
