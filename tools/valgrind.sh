#!/usr/bin/env bash
# The testthat suite under valgrind's memcheck (R -d valgrind), with the
# memory errors counted, and the blocks definitely lost whose allocation
# stack passes through the package (R itself keeps some memory to the end). The package is installed into a library of its own
# (never ./lib). MORVANEL_VALGRIND=1 shrinks the large hostile inputs a
# hundredfold (see tests/testthat/helper-entries.R) so the run stays feasible.
#
#   tools/valgrind.sh        VALGRIND_DIR=/some/dir tools/valgrind.sh
#
# Without VALGRIND_DIR each run takes a new scratch folder, so runs from two
# checkouts at once do not delete each other's build.
set -uo pipefail
cd "$(dirname "$0")/.."
bash tools/apt-need.sh valgrind || exit 1
work=${VALGRIND_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/morvanel-valgrind.XXXXXX")}
. tools/stage-package.sh
R CMD INSTALL --no-multiarch --library="$work/lib" "$work/src" > "$work/install.log" 2>&1 ||
  { tail -n 30 "$work/install.log"; exit 1; }

log="$work/tests.log"
# Leaks are reported but do not count as errors: the count is of invalid
# reads, writes, frees and uses of uninitialised memory.
vg="valgrind --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=none"
vg="$vg --num-callers=40 --log-file=$work/valgrind.%p.log"
MORVANEL_VALGRIND=1 MORVANEL_LIB="$work/lib" \
  R --vanilla -d "$vg" -f tools/run-tests.R > "$log" 2>&1
status=$?
errors=$(cat "$work"/valgrind.*.log | sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' |
  awk '{s += $1} END {print s + 0}')
# A loss record runs from its "definitely lost" line to the next blank line.
leaks=$(cat "$work"/valgrind.*.log | awk '
  /definitely lost in loss record/ { inrec = 1; ours = 0; next }
  inrec && /morvanel/ { ours = 1 }
  inrec && /^==[0-9]+== *$/ { if (ours) n++; inrec = 0 }
  END { print n + 0 }')
line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
[ "$status" -ne 0 ] && tail -n 40 "$log"
echo "valgrind: ${line:-the suite did not finish}; $errors memory errors;" \
  "$leaks leaks from the package (logs: $work)"
[ "$status" -eq 0 ] && [ "$errors" -eq 0 ] && [ "$leaks" -eq 0 ]
