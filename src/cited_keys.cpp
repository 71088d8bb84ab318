// Comparable keys of the fields of cited references: first author, source
// and volume or page, and whether one source abbreviates another.
#include <algorithm>
#include <array>

#include "ascii_fold.h"
#include "cited_link.h"

namespace morvanel_cited {
namespace {

bool isAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

bool isStopWord(std::string_view w) {
  static const std::array<std::string_view, 24> stop = {
      "OF",  "THE", "AND", "FOR", "IN",  "ON",  "DE",  "DES", "DU", "DA", "DO", "DAS",
      "DOS", "LA",  "LE",  "LES", "DER", "DIE", "UND", "ET",  "EN", "Y",  "E",  "TO"};
  return std::find(stop.begin(), stop.end(), w) != stop.end();
}

// An initial or initials in "Family I" form: "J", "JA", "J.", "J.-A.", "Yuri.".
bool looksInitials(std::string_view w) {
  if (w.empty()) return false;
  if (w.back() == '.') return true;
  if (w.size() > 4) return false;
  return std::all_of(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string lettersUpper(std::string_view s) {
  std::string out;
  for (char c : s) {
    c = upper(c);
    if (c >= 'A' && c <= 'Z') out.push_back(c);
  }
  return out;
}

bool wordAbbreviates(std::string_view a, std::string_view f) {
  if (a.size() > f.size() || a.empty() || a[0] != f[0]) return false;
  if (f.substr(0, a.size()) == a) return true;
  // A contraction keeps letters in order: "NATL" of "NATIONAL".
  std::size_t j = 0;
  for (char c : a) {
    j = f.find(c, j);
    if (j == std::string_view::npos) return false;
    ++j;
  }
  return a.size() >= 2;
}

// Two abbreviations of one title may each shorten different words:
// "PHILOS T R SOC B" and "PHIL TRANS R SOC B".
bool wordsMeet(std::string_view a, std::string_view f) {
  return wordAbbreviates(a, f) || wordAbbreviates(f, a);
}

bool wordsAbbreviate(const std::vector<std::string_view>& a,
                     const std::vector<std::string_view>& f) {
  if (a.empty() || f.empty() || !wordsMeet(a[0], f[0])) return false;
  std::size_t j = 1;
  for (std::size_t i = 1; i < a.size(); ++i) {
    while (j < f.size() && !wordsMeet(a[i], f[j])) ++j;
    if (j == f.size()) {
      // A place name after the title: "WATER-SUI", "COMPUT GEOSCI-UK".
      return i + 1 == a.size() && i >= 1 && a[i].size() <= 6;
    }
    ++j;
  }
  return true;
}

}  // namespace

std::string authorKey(std::string_view author) {
  const std::string folded = morvanel_ascii::asciiFold(author);
  std::string_view s(folded);
  std::string family, given;
  const std::size_t comma = s.find(',');
  if (comma != std::string_view::npos) {
    family = lettersUpper(s.substr(0, comma));
    given = lettersUpper(s.substr(comma + 1));
  } else {
    const std::vector<std::string_view> w = words(s);
    std::size_t i = 0;
    for (; i < w.size(); ++i) {
      if (i > 0 && looksInitials(w[i])) break;
      family += lettersUpper(w[i]);
    }
    if (i < w.size()) given = lettersUpper(w[i]);
  }
  if (family.empty()) return std::string();
  if (!given.empty()) family += ' ' + given.substr(0, 1);
  return family;
}

std::string sourceKey(std::string_view source) {
  const std::string folded = morvanel_ascii::asciiFold(source);
  std::string spaced;
  for (char c : folded) spaced.push_back(isAlnum(upper(c)) ? upper(c) : ' ');
  std::string out;
  const std::vector<std::string_view> w = words(spaced);
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (isStopWord(w[i]) && w.size() > 1) continue;
    // A leading article: "A Calculus of ..." is cited as "CALCULUS ...".
    if (i == 0 && w.size() > 2 && (w[0] == "A" || w[0] == "AN")) continue;
    // A run of three or more single letters is one word: "U S A" is "USA".
    const bool run =
        w[i].size() == 1 && i + 2 < w.size() && w[i + 1].size() == 1 && w[i + 2].size() == 1;
    if (!out.empty()) out.push_back(' ');
    out.append(w[i]);
    if (run) {
      while (i + 1 < w.size() && w[i + 1].size() == 1) out.append(w[++i]);
    }
  }
  return out;
}

std::string numberKey(std::string_view value) {
  std::string s;
  for (char c : value) {
    c = upper(c);
    if (isAlnum(c)) {
      s.push_back(c);
    } else if (!s.empty()) {
      break;
    }
  }
  if (s.size() >= 2 && (s[0] == 'V' || s[0] == 'P') && s[1] >= '0' && s[1] <= '9') s.erase(0, 1);
  std::size_t digits = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
  if (digits > 0) s.resize(digits);
  std::size_t zeros = 0;
  while (zeros + 1 < s.size() && s[zeros] == '0') ++zeros;
  return s.substr(zeros, 12);
}

bool abbreviates(std::string_view abbrev, std::string_view full) {
  return wordsAbbreviate(words(abbrev), words(full));
}

}  // namespace morvanel_cited
