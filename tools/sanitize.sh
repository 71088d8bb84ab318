#!/usr/bin/env bash
# The testthat suite against a build of the package with AddressSanitizer
# and UndefinedBehaviorSanitizer (gcc's -fsanitize=address,undefined).
#
# How: the sources are copied to a scratch folder and installed into a
# library of their own (never into ./lib), with the compiler wrapped in the
# sanitizer flags through R_MAKEVARS_USER. R itself is not instrumented, so
# the sanitizer runtime must be the first library the process loads: the
# suite runs with LD_PRELOAD set to gcc's libasan.so and libubsan.so. Leak
# detection is off (R does not free its heap at exit), a failed allocation
# returns NULL to become std::bad_alloc as it does without the sanitizer,
# and any report aborts the run.
#
#   tools/sanitize.sh        SANITIZE_DIR=/some/dir tools/sanitize.sh
#
# Without SANITIZE_DIR each run takes a new scratch folder, so runs from two
# checkouts at once do not delete each other's build.
set -uo pipefail
cd "$(dirname "$0")/.."
work=${SANITIZE_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/morvanel-sanitize.XXXXXX")}
. tools/stage-package.sh
# The XML readers build against libxml2, the CSL-JSON reader and writer
# against RapidJSON's headers.
bash tools/apt-need.sh libxml2-dev rapidjson-dev || exit 1

cxx=$(R CMD config CXX17 | awk '{print $1}')
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cat > "$work/Makevars" <<MK
CXX17 = $cxx $flags
CXX17FLAGS = -g -O1
MK
R_MAKEVARS_USER="$work/Makevars" R CMD INSTALL --no-test-load --no-multiarch \
  --library="$work/lib" "$work/src" > "$work/install.log" 2>&1 ||
  { tail -n 30 "$work/install.log"; exit 1; }

asan=$($cxx -print-file-name=libasan.so)
ubsan=$($cxx -print-file-name=libubsan.so)
log="$work/tests.log"
LD_PRELOAD="$asan:$ubsan" \
  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  MORVANEL_LIB="$work/lib" Rscript tools/run-tests.R > "$log" 2>&1
status=$?
reports=$(grep -cE "ERROR: AddressSanitizer|runtime error:" "$log")
line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
[ "$status" -ne 0 ] && tail -n 40 "$log"
echo "sanitize: ${line:-the suite did not finish}; $reports sanitizer reports (log: $log)"
[ "$status" -eq 0 ] && [ "$reports" -eq 0 ]
