#!/usr/bin/env bash
# Keeps the cores free of R and the fuzz harnesses building where clang is
# not installed: compiles every core (each src/*.cpp whose name does not
# start with r_) with g++ and no R include path, warnings as errors, then
# links each harness fuzz/fuzz_<name>.cpp with fuzz/replay_main.cpp in place
# of libFuzzer, under gcc's AddressSanitizer and UndefinedBehaviorSanitizer,
# and replays its seed corpus and regression fixtures through it.
set -uo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cxx=${CXX:-g++}
# The XML cores read with libxml2, the CSL-JSON cores with RapidJSON's
# headers (Debian's libxml2-dev and rapidjson-dev).
bash tools/apt-need.sh libxml2-dev rapidjson-dev || exit 1
read -r -a xml_cflags <<< "$(xml2-config --cflags 2> /dev/null || pkg-config --cflags libxml-2.0)"
read -r -a xml_libs <<< "$(xml2-config --libs 2> /dev/null || pkg-config --libs libxml-2.0)"
flags=(-std=c++17 -O0 -g -Wall -Werror -Isrc "${xml_cflags[@]}" -fno-omit-frame-pointer
       -fsanitize=address,undefined -fno-sanitize-recover=undefined)

objs=()
for f in src/*.cpp; do
  c=$(basename "$f" .cpp)
  case "$c" in
    r_*) continue ;;
  esac
  "$cxx" "${flags[@]}" -c "$f" -o "$work/$c.o" || { echo "core-check: $f does not compile without R"; exit 1; }
  objs+=("$work/$c.o")
done
echo "core-check: ${#objs[@]} cores compile without R"

"$cxx" "${flags[@]}" -c fuzz/replay_main.cpp -o "$work/replay_main.o" || exit 1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for src in fuzz/fuzz_*.cpp; do
  h=$(basename "$src" .cpp)
  h=${h#fuzz_}
  bin="$work/replay_$h"
  "$cxx" "${flags[@]}" "$src" "$work/replay_main.o" "${objs[@]}" "${xml_libs[@]}" -o "$bin" ||
    exit 1
  inputs=()
  [ -d "fuzz/corpus/$h" ] && inputs+=("fuzz/corpus/$h")
  for f in tests/testthat/fixtures/fuzz-"$h"-*; do
    [ -f "$f" ] && inputs+=("$f")
  done
  if [ ${#inputs[@]} -eq 0 ]; then
    echo "replay_$h: no seed corpus or fixtures to replay"
  elif out=$("$bin" "${inputs[@]}" 2>&1); then
    echo "replay_$h: $(tail -n 1 <<< "$out")"
  else
    status=1
    echo "replay_$h: FAULT"
    tail -n 20 <<< "$out"
  fi
done
exit "$status"
