# Set-up, build, run and test. Every target first installs missing Debian packages.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CTEST_ARGS ?=

.PHONY: all deps configure build run test bench windows clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DOPSDESK_BUILD_BENCHMARKS=ON -DOPSDESK_WARNINGS_AS_ERRORS=ON >/dev/null

build: configure
	@cmake --build $(BUILD_DIR)

run: build
	$(BUILD_DIR)/opsdesk

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j2 $(CTEST_ARGS)

bench: configure
	@cmake --build $(BUILD_DIR) --target benchmarks
	@for b in $(BUILD_DIR)/bench/bench_*; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then echo "== $$b"; QT_QPA_PLATFORM=offscreen "$$b"; fi; \
	done

# The Windows folder and zip in dist/ (Qt and ICU are cross-built once per machine, about an
# hour); checked under Wine. Not part of `make test`.
windows: build
	@scripts/windows/build.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) build-windows dist
