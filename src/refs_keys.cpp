// Entry types and citation keys of the RefWorks/RIS family: the BibTeX
// type a reference type maps to, and a key made of surname, year and first
// significant title word, unique within one conversion.
#include "refs_keys.h"

#include <array>
#include <string>
#include <string_view>

#include "ascii_fold.h"
#include "bytes.h"

namespace morvanel_refs {

namespace {

using morvanel_bytes::is_alnum;
using morvanel_bytes::lower_byte;

// The year part of a key without the bytes that would break the key in a
// BibTeX reader: blanks, control and non-ASCII bytes, delimiters, and the
// comma, quote, comment, escape and macro characters.
void append_key_year(std::string& key, std::string_view year) {
  static constexpr std::string_view kBreaking = ",{}()\"#%'=\\~";
  for (const char ch : year) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x21 || c > 0x7E || kBreaking.find(ch) != std::string_view::npos) continue;
    key.push_back(ch);
  }
}

bool is_stop_word(std::string_view w) {
  static constexpr std::array<std::string_view, 13> kStopWords = {
      "a", "an", "the", "of", "on", "in", "and", "for", "to", "with", "from", "by", "at"};
  if (w.size() > 4) return false;
  for (const std::string_view s : kStopWords) {
    if (s == w) return true;
  }
  return false;
}

// Position idx of a key's suffix sequence: 1..26 are "a".."z", then 2, 3, ...
void append_key_suffix(std::string& key, std::uint64_t idx) {
  if (idx <= 26) {
    key.push_back(static_cast<char>('a' + (idx - 1)));
  } else {
    key += std::to_string(idx - 25);
  }
}

}  // namespace

std::string key_for(const TagIndex& ix, UsedKeys& used) {
  std::optional<std::string_view> n = first_name(ix, kA1);
  if (!n) n = first_name(ix, kA2);
  return claim_key(base_key(n, year_of(ix), first(ix, kT1)), used);
}

std::string base_key(std::optional<std::string_view> n, std::string_view year,
                     std::string_view title_text) {
  std::string key;
  base_key(n, year, title_text, key);
  return key;
}

void base_key(std::optional<std::string_view> n, std::string_view year, std::string_view title_text,
              std::string& key) {
  // Folded text, reused from one key to the next.
  thread_local std::string folded;
  key.clear();
  if (n) {
    std::string_view surname = *n;
    const std::size_t comma = surname.find(',');
    if (comma != std::string_view::npos) {
      surname = surname.substr(0, comma);
    } else {
      const std::size_t space = surname.rfind(' ');
      if (space != std::string_view::npos) surname = surname.substr(space + 1);
    }
    morvanel_ascii::asciiFold(surname, folded);
    for (const char ch : folded) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (is_alnum(c)) key.push_back(lower_byte(c));
    }
  }
  if (key.empty()) key = "anon";

  append_key_year(key, year);

  // The title word: the first run of ASCII letters and digits (lowered) of
  // the folded title that is not a stop word.
  morvanel_ascii::asciiFold(title_text, folded);
  const std::string& title = folded;
  const std::size_t stem = key.size();
  for (std::size_t i = 0; i <= title.size(); ++i) {
    const unsigned char c = i < title.size() ? static_cast<unsigned char>(title[i]) : ' ';
    if (is_alnum(c)) {
      key.push_back(lower_byte(c));
    } else if (key.size() > stem) {
      if (!is_stop_word(std::string_view(key).substr(stem))) break;
      key.resize(stem);
    }
  }
}

std::string claim_key(std::string key, UsedKeys& used) {
  return std::string(claim_key_view(key, used));
}

std::string_view claim_key_view(std::string_view key, UsedKeys& used) {
  const auto claimed = used.claim(key);
  if (claimed.second) return claimed.first;
  // Taken: walk its suffix sequence from where the last search for this key
  // stopped; the set only grows, so every earlier candidate is still taken.
  std::uint64_t& idx = used.resume(claimed.first);
  std::string candidate;
  do {
    ++idx;
    candidate.assign(key);
    append_key_suffix(candidate, idx);
  } while (used.taken(candidate));
  return used.claim(candidate).first;
}

std::string_view type_of(const std::string& ref_type) {
  struct Rule {
    std::string_view text, type;
  };
  static constexpr std::array<Rule, 11> kRules = {{{"journal", "article"},
                                                   {"magazine", "article"},
                                                   {"newspaper", "article"},
                                                   {"book, whole", "book"},
                                                   {"book, edited", "book"},
                                                   {"book, section", "incollection"},
                                                   {"conference", "inproceedings"},
                                                   {"dissertation", "phdthesis"},
                                                   {"thesis", "phdthesis"},
                                                   {"report", "techreport"},
                                                   {"book", "book"}}};
  const std::string t = morvanel_bytes::lower(ref_type);
  for (const Rule& rule : kRules) {
    if (t.find(rule.text) != std::string::npos) return rule.type;
  }
  return "misc";
}

}  // namespace morvanel_refs
