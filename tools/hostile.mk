# Robustness verbs: fuzzing the C++ core, and the test suite under the
# sanitizers and under valgrind. Included at the end of the Makefile.
FUZZ_SECONDS ?= 60

.PHONY: fuzz fuzz-smoke sanitize valgrind

# Each libFuzzer harness for FUZZ_SECONDS seconds (clang is installed when
# missing): make fuzz FUZZ_SECONDS=600
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh

fuzz-smoke:
	FUZZ_SECONDS=10 bash fuzz/run.sh

sanitize: deps
	bash tools/sanitize.sh

valgrind: deps
	bash tools/valgrind.sh
