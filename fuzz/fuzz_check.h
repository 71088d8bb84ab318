// Property checks shared by the fuzz harnesses: a violated property aborts,
// so libFuzzer keeps the input that broke it.
#ifndef MORVANEL_FUZZ_CHECK_H
#define MORVANEL_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void violated(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) violated(what);
}

#endif
