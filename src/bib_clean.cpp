// Cleaning of raw BibTeX field values: grouping braces dropped, the seven
// LaTeX specials unescaped and whitespace runs folded, in one walk.
#include <array>
#include <string>
#include <string_view>

#include "bib_core.h"

namespace morvanel_bib {

void clean_value_into(std::string_view raw, std::string& out) {
  // Both passes in one walk: each byte the escape/brace pass emits goes
  // straight into the whitespace folding. Runs of ordinary bytes are copied
  // whole.
  static const auto special = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("\\{} \t\n\v\f\r")) t[c] = true;
    return t;
  }();
  out.clear();
  out.reserve(raw.size());
  bool pending_space = false;
  auto emit_run = [&](const char* p, std::size_t len) {
    if (pending_space && !out.empty()) out.push_back(' ');
    pending_space = false;
    out.append(p, len);
  };
  const std::size_t n = raw.size();
  const char* d = raw.data();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i;
    while (run < n) {
      if (!special[static_cast<unsigned char>(d[run])]) {
        ++run;
      } else if (d[run] == ' ' && run > i && run + 1 < n &&
                 !special[static_cast<unsigned char>(d[run + 1])]) {
        run += 2;  // one space between ordinary bytes folds to itself
      } else {
        break;
      }
    }
    if (run > i) {
      emit_run(d + i, run - i);
      i = run;
      if (i == n) break;
    }
    char c = d[i];
    if (c == '\\') {
      if (i + 1 < n) {
        char next = d[i + 1];
        if (next == '#' || next == '$' || next == '%' || next == '&' || next == '_' ||
            next == '{' || next == '}') {
          emit_run(d + i + 1, 1);
          i += 2;
          continue;
        }
      }
      emit_run(d + i, 1);
      ++i;
    } else if (c == '{' || c == '}') {
      ++i;
    } else {
      pending_space = true;
      ++i;
    }
  }
}

std::string clean_value(const std::string& raw) {
  std::string out;
  clean_value_into(raw, out);
  return out;
}

}  // namespace morvanel_bib
