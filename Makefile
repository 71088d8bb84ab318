# Maintainer verbs. `make demo` and `make test` do all set-up on a fresh machine.
R ?= Rscript
LIB := lib

.PHONY: deps install demo test docs bench clean

deps:
	$(R) tools/deps.R

install: deps
	mkdir -p $(LIB)
	R CMD INSTALL --preclean --no-multiarch --library=$(LIB) .

demo: install
	$(R) tools/demo.R

test: install
	$(R) tools/run-tests.R

docs:
	$(R) tools/deps.R roxygen2
	$(R) -e 'roxygen2::roxygenise()'

bench: install
	$(R) bench/bib.R

clean:
	rm -rf $(LIB) src/*.o src/*.so
