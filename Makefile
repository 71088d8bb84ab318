# Maintainer verbs. `make demo` and `make test` do all set-up on a fresh machine.
R ?= Rscript
LIB := lib

.PHONY: deps install demo test docs bench clean check format format-check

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
	$(R) bench/textmining.R
	$(R) bench/latex.R

clean:
	rm -rf $(LIB) src/*.o src/*.so

# Package checks: R CMD check --as-cran on the built tarball.
check: deps format-check
	$(R) tools/deps.R knitr rmarkdown
	command -v pandoc >/dev/null || apt-get install -y pandoc
	command -v pdflatex >/dev/null || apt-get install -y texlive-latex-base \
	  texlive-latex-recommended texlive-fonts-recommended texinfo
	command -v qpdf >/dev/null || apt-get install -y qpdf
	command -v tidy >/dev/null || apt-get install -y tidy
	rm -rf check && mkdir -p check
	# The manual uses Times (no inconsolata font here); the clock check needs a network.
	cd check && R CMD build .. && R_RD4PDF=times,hyper _R_CHECK_SYSTEM_CLOCK_=false \
	  R CMD check --as-cran morvanel_*.tar.gz

# C++ formatting: `make format` applies .clang-format, `make format-check` fails on drift.
CXX_SOURCES := $(wildcard src/*.cpp src/*.h fuzz/*.cpp fuzz/*.h)
format:
	clang-format -i $(CXX_SOURCES)

format-check:
	clang-format --dry-run -Werror $(CXX_SOURCES)

-include tools/hostile.mk
