#!/usr/bin/env bash
# Builds the fuzz harnesses from the C++ core sources, without R, with clang's
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, replays the
# seed corpus and the regression fixtures, then fuzzes each harness for
# FUZZ_SECONDS seconds (60 by default), one after another.
#
#   fuzz/run.sh [HARNESS...]      FUZZ_SECONDS=600 fuzz/run.sh refs
#
# With FUZZ_RUNS set, each harness instead runs that many inputs from a
# fixed random seed (FUZZ_SEED, 1 by default), starting from the seeds alone,
# so the run is the same on every machine and at any load: a fault it finds
# is found again on the next run. CI fuzzes this way; a timed run explores
# further and is for finding new faults.
#
# A harness is fuzz/fuzz_<name>.cpp; without arguments every one runs.
#
# Prints one line per harness ("fuzz_refs: 123456 executions in 60 s, no
# fault") and exits non-zero when a harness faults; the input that made it
# fault is left in fuzz/build/crashes/. Turn such an input into a fixture
# (tests/testthat/fixtures/fuzz-<harness>-<what>), and it is replayed on
# every later run.
set -uo pipefail
cd "$(dirname "$0")/.."

. tools/apt-need.sh

seconds=${FUZZ_SECONDS:-60}
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do
    h=${f#fuzz/fuzz_}
    harnesses+=("${h%.cpp}")
  done
fi
build=fuzz/build
mkdir -p "$build/obj" "$build/crashes"

# clang and its sanitizer runtimes (a separate Debian package) when missing.
probe="$build/probe.cpp"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  > "$probe"
can_link() {
  command -v clang++ > /dev/null &&
    clang++ -fsanitize=fuzzer,address,undefined "$probe" -o "$build/probe" 2> /dev/null
}
if ! can_link; then
  apt_need clang || exit 1
  major=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  can_link || apt_need "libclang-rt-${major}-dev" || exit 1
  can_link || { echo "cannot build libFuzzer harnesses: clang++ with its runtimes is missing"; exit 1; }
fi

# The XML cores read with libxml2, the CSL-JSON cores with RapidJSON's
# headers (Debian's libxml2-dev and rapidjson-dev).
apt_need libxml2-dev rapidjson-dev || exit 1
read -r -a xml_cflags <<< "$(xml2-config --cflags 2> /dev/null || pkg-config --cflags libxml-2.0)"
read -r -a xml_libs <<< "$(xml2-config --libs 2> /dev/null || pkg-config --libs libxml-2.0)"
flags=(-std=c++17 -O1 -g -ffp-contract=off -fno-omit-frame-pointer -Isrc "${xml_cflags[@]}"
       -fsanitize=address,undefined -fno-sanitize-recover=undefined)
# Every source under src/ that does not touch R is a core; all are linked
# into each harness.
cores=()
for f in src/*.cpp; do
  c=$(basename "$f" .cpp)
  case "$c" in
    r_*) ;;
    *) cores+=("$c") ;;
  esac
done
objs=()
for c in "${cores[@]}"; do
  # RapidJSON 1.1.0 adds to its parse stack's null pointer before the first
  # allocation (internal/stack.h), which clang's pointer-overflow check
  # reports; the CSL-JSON cores are built without that one check.
  extra=()
  case "$c" in
    csl_*) extra=(-fno-sanitize=pointer-overflow) ;;
  esac
  clang++ "${flags[@]}" "${extra[@]}" -fsanitize=fuzzer-no-link -c "src/$c.cpp" -o "$build/obj/$c.o" || exit 1
  objs+=("$build/obj/$c.o")
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
runs=${FUZZ_RUNS:-}
fixed=()
if [ -n "$runs" ]; then
  budget=(-runs="$runs" -seed="${FUZZ_SEED:-1}" -reload=0)
  span="from seed ${FUZZ_SEED:-1}"
  # Addresses feed the comparisons libFuzzer learns from, so the run repeats
  # exactly only with address randomisation off.
  setarch -R true 2> /dev/null && fixed=(setarch -R)
else
  budget=(-max_total_time="$seconds")
  span="in $seconds s"
fi
status=0
for h in "${harnesses[@]}"; do
  bin="$build/fuzz_$h"
  clang++ "${flags[@]}" -fsanitize=fuzzer "fuzz/fuzz_$h.cpp" "${objs[@]}" "${xml_libs[@]}" -o "$bin" ||
    exit 1
  work="$build/corpus/$h"
  # A fixed run starts from the seeds alone, not from what earlier runs kept.
  [ -n "$runs" ] && work="$build/fixed/$h" && rm -rf "$work"
  mkdir -p "$work"
  [ -d "fuzz/corpus/$h" ] && cp fuzz/corpus/"$h"/* "$work"/
  for f in tests/testthat/fixtures/fuzz-"$h"-*; do
    [ -f "$f" ] && cp "$f" "$work"/
  done
  dict=()
  [ -f "fuzz/$h.dict" ] && dict=(-dict="fuzz/$h.dict")
  log="$build/$h.log"
  "${fixed[@]}" "$bin" "${dict[@]}" "${budget[@]}" -timeout=10 -rss_limit_mb=2048 \
    -max_len=16384 -print_final_stats=1 -artifact_prefix="$build/crashes/$h-" \
    "$work" > "$log" 2>&1
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$rc" -eq 0 ]; then
    echo "fuzz_$h: ${execs:-0} executions $span, no fault"
  else
    status=1
    echo "fuzz_$h: FAULT after ${execs:-?} executions (exit $rc); see $log"
    grep -E "^(==[0-9]+==ERROR|property violated|SUMMARY|.*runtime error)" "$log" | head -n 5
    ls -1 "$build/crashes/$h-"* 2> /dev/null | tail -n 3
  fi
done
exit "$status"
