// Speed of the MEDLINE and Web of Science tagged readers in the C++ core
// alone, before any R string is made. Generates a 20 MB export of each
// format in memory (or reads the files given as `medline=PATH wos=PATH`)
// and prints MB/s of the fastest of five runs, in CPU time.
//
// Build and run from the package root (bench/formats.R does this):
//   g++ -std=c++17 -O2 -Isrc bench/tagged_core_bench.cpp src/tagged_core.cpp \
//       src/refs_read.cpp src/refs_keys.cpp src/refs_write.cpp src/names_core.cpp \
//       src/bib_core.cpp src/bib_clean.cpp src/latex_core.cpp src/ascii_fold.cpp -o bench/out/tagged_core_bench
//   bench/out/tagged_core_bench
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tagged_core.h"

namespace {

// A small deterministic generator, so every run reads the same text.
struct Rng {
  std::uint64_t s = 0x9E3779B97F4A7C15ULL;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

const std::vector<std::string> kWords = {
    "folding",   "geometry", "networks", "learning", "evidence", "outcomes", "systematic",
    "review",    "protein",  "climate",  "urban",    "memory",   "model",    "bayesian",
    "inference", "sampling", "corpus",   "citation", "patterns", "growth",   "health"};
const std::vector<std::string> kNames = {"Lindqvist",
                                         "Okafor",
                                         "M\xC3\xBCller",
                                         "Garc\xC3\xAD"
                                         "a",
                                         "Nakamura",
                                         "Smith",
                                         "Dubois",
                                         "Zhang"};

std::string words(Rng& r, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += kWords[r.below(kWords.size())];
  }
  return s;
}

// Text wrapped as the exports wrap it: `first` before the first line,
// `indent` before the others.
void wrapped(std::string& out, const std::string& first, const std::string& indent,
             const std::string& text, std::size_t width) {
  std::size_t pos = 0;
  bool head = true;
  while (pos < text.size()) {
    std::size_t end = std::min(text.size(), pos + width);
    if (end < text.size()) {
      const std::size_t sp = text.rfind(' ', end);
      if (sp != std::string::npos && sp > pos) end = sp;
    }
    out += head ? first : indent;
    out.append(text, pos, end - pos);
    out += '\n';
    head = false;
    pos = end + (end < text.size() && text[end] == ' ' ? 1 : 0);
  }
}

std::string medline(std::size_t bytes) {
  Rng r;
  std::string out;
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    out += "PMID- " + std::to_string(30000000 + i) + "\nOWN - NLM\nSTAT- MEDLINE\n";
    out += "IS  - 1234-5678 (Electronic)\nVI  - " + std::to_string(r.below(60)) + "\n";
    out += "DP  - 2019 Mar 15\n";
    wrapped(out, "TI  - ", "      ", words(r, 14), 80);
    out += "PG  - 110-21\nLID - 10.1000/x." + std::to_string(i) + " [doi]\n";
    wrapped(out, "AB  - ", "      ", words(r, 180), 80);
    for (std::size_t a = 0, n = 1 + r.below(6); a < n; ++a) {
      const std::string& f = kNames[r.below(kNames.size())];
      out += "FAU - " + f + ", Maja\nAU  - " + f + " M\nAD  - University of " + f + ".\n";
    }
    out += "LA  - eng\nPT  - Journal Article\nJT  - Journal of " + words(r, 3) + "\n";
    for (std::size_t m = 0; m < 8; ++m) out += "MH  - " + words(r, 2) + "\n";
    out += "\n";
  }
  return out;
}

std::string wos(std::size_t bytes) {
  Rng r;
  std::string out = "FN Clarivate Analytics Web of Science\nVR 1.0\n";
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    out += "PT J\n";
    const std::size_t n = 1 + r.below(6);
    for (std::size_t a = 0; a < n; ++a) {
      out += (a ? "   " : "AU ") + kNames[r.below(kNames.size())] + ", M\n";
    }
    wrapped(out, "TI ", "   ", words(r, 14), 70);
    out += "SO JOURNAL OF " + words(r, 3) + "\nLA English\nDT Article\n";
    wrapped(out, "DE ", "   ", words(r, 8), 70);
    wrapped(out, "AB ", "   ", words(r, 180), 70);
    for (std::size_t c = 0, m = 10 + r.below(30); c < m; ++c) {
      out += (c ? "   " : "CR ") + kNames[r.below(kNames.size())] + " M, 2001, J " + words(r, 2) +
             ", V" + std::to_string(r.below(90)) + ", P" + std::to_string(r.below(900)) + "\n";
    }
    out += "TC " + std::to_string(r.below(300)) + "\nPY 2021\nVL 12\nBP 77\nEP 95\n";
    out += "DI 10.1000/w." + std::to_string(i) + "\nUT WOS:" + std::to_string(100000000 + i) +
           "\nER\n\n";
  }
  return out + "EF\n";
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// CPU time of this process, so that other work on the machine does not count.
double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class F>
void run(const char* name, const std::string& text, F&& read) {
  const morvanel_tagged::Lines lines = {std::string_view(text)};
  double best = 1e300;
  std::uint64_t records = 0;
  for (int k = 0; k < 5; ++k) {
    const double t0 = cpu_seconds();
    const morvanel_tagged::TagTable t = read(lines);
    const double t1 = cpu_seconds();
    records = t.n_records();
    best = std::min(best, t1 - t0);
  }
  std::printf("%-8s %7.1f MB %8llu records %8.3f s %8.0f MB/s\n", name, text.size() / 1e6,
              static_cast<unsigned long long>(records), best, text.size() / 1e6 / best);
}

}  // namespace

int main(int argc, char** argv) {
  std::string medline_text, wos_text;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("medline=", 0) == 0) medline_text = slurp(arg.substr(8));
    if (arg.rfind("wos=", 0) == 0) wos_text = slurp(arg.substr(4));
  }
  if (medline_text.empty()) medline_text = medline(20000000);
  if (wos_text.empty()) wos_text = wos(20000000);
  run("medline", medline_text, morvanel_tagged::read_medline);
  run("wos", wos_text, morvanel_tagged::read_wos);
  return 0;
}
