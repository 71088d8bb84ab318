# Maintainer verbs. `make demo` and `make test` do all set-up on a fresh machine.
R ?= Rscript
LIB := lib

.PHONY: deps install demo test docs bench clean check format format-check clang-format \
  core-check fuzz fuzz-smoke sanitize valgrind

deps:
	$(R) tools/deps.R

install: deps
	mkdir -p $(LIB)
	R CMD INSTALL --preclean --no-multiarch --library=$(LIB) .

demo: install
	$(R) tools/demo.R

test: install
	$(R) tools/run-tests.R

# Regenerates NAMESPACE and man/ from the roxygen comments, using the
# package as installed in ./lib.
docs: install
	$(R) tools/deps.R roxygen2
	$(R) -e '.libPaths(c(normalizePath("$(LIB)"), .libPaths())); roxygen2::roxygenise(load_code = roxygen2::load_installed)'

# Benchmarks against peer packages (installed from CRAN when missing); slow.
bench: install
	$(R) bench/bib.R
	$(R) bench/refs.R
	$(R) bench/formats.R
	$(R) bench/textmining.R
	$(R) bench/lda.R
	$(R) bench/lda_k.R
	$(R) bench/neighbors.R
	$(R) bench/write.R
	$(R) bench/latex.R
	$(R) bench/dedup.R
	$(R) bench/dedup.R rules
	$(R) bench/review.R
	$(R) bench/citations.R
	$(R) bench/hostile.R
	$(R) bench/xml_bombs.R
	$(R) bench/memory.R

clean:
	rm -rf $(LIB) src/*.o src/*.so

# Package checks: R CMD check --as-cran on the built tarball, with the tools
# it needs for the manual, the vignette and the HTML checks.
check: deps format-check
	$(R) tools/deps.R knitr rmarkdown
	bash tools/apt-need.sh pandoc texlive-latex-base texlive-latex-recommended \
	  texlive-fonts-recommended texinfo qpdf tidy
	rm -rf check && mkdir -p check
	# The manual uses Times (no inconsolata font here); the clock check needs a network;
	# the library is stripped of debug symbols as CRAN strips it when it checks.
	cd check && R CMD build .. && R_RD4PDF=times,hyper _R_CHECK_SYSTEM_CLOCK_=false _R_SHLIB_STRIP_=true \
	  R_STRIP_SHARED_LIB="strip --strip-debug" \
	  R CMD check --as-cran morvanel_*.tar.gz

# C++ formatting: `make format` applies .clang-format, `make format-check` fails on drift.
# Other major versions of clang-format lay the same file out differently, so
# both insist on version 14.
CLANG_FORMAT ?= clang-format-14
CXX_SOURCES := $(wildcard src/*.cpp src/*.h fuzz/*.cpp fuzz/*.h)
clang-format:
	@command -v $(CLANG_FORMAT) > /dev/null || bash tools/apt-need.sh clang-format-14
	@$(CLANG_FORMAT) --version | grep -q 'version 14\.' || \
	  { echo "$(CLANG_FORMAT) is not clang-format 14 ($$($(CLANG_FORMAT) --version));" \
	    "set CLANG_FORMAT to a clang-format 14"; exit 1; }

format: clang-format
	$(CLANG_FORMAT) -i $(CXX_SOURCES)

format-check: clang-format
	$(CLANG_FORMAT) --dry-run -Werror $(CXX_SOURCES)

# Every core compiled with g++ and without R, and the fuzz seed corpora
# replayed through each harness built without libFuzzer.
core-check:
	bash tools/core-check.sh

# Each libFuzzer harness for FUZZ_SECONDS seconds (clang is installed when
# missing): make fuzz FUZZ_SECONDS=600
FUZZ_SECONDS ?= 60
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh

# The same fixed number of inputs of each harness, from a fixed seed, so a
# run is repeatable (CI runs this).
fuzz-smoke:
	FUZZ_RUNS=20000 bash fuzz/run.sh

# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer, and
# under valgrind, each against a build of its own outside ./lib.
sanitize: deps
	bash tools/sanitize.sh

valgrind: deps
	bash tools/valgrind.sh
