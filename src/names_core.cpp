/*
 * Splits a BibTeX-style author list into names and sorts each name's words into given, von, family
 * and suffix parts; a separate test guesses whether an unbraced name is an organisation. The list
 * is cut at "and" outside braces, each piece is cut into words tagged with their comma-separated
 * part, and the number of parts picks the layout. Letter case then decides where a von part begins
 * and ends. Words stay as raw spans of the input until a part is assembled, because the case test
 * needs the braces and backslashes that the conversion to readable text removes.
 */
#include "names_core.h"

#include <cstdint>

#include "latex_core.h"

namespace morvanel_names {

namespace {

inline bool is_ws(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }
inline bool is_upper(unsigned char b) { return b >= 'A' && b <= 'Z'; }
inline bool is_lower(unsigned char b) { return b >= 'a' && b <= 'z'; }
inline bool is_letter(unsigned char b) { return is_upper(b) || is_lower(b); }

// A byte that separates words: whitespace or a tie. The no-break space
// (C2 A0) is two bytes; see sep_len.
inline std::size_t sep_len(std::string_view s, std::size_t k) {
  const auto c = static_cast<unsigned char>(s[k]);
  if (is_ws(c) || c == '~') return 1;
  // Returning 2 makes callers step over both bytes, so no stray A0 is left at the start of the
  // next word.
  if (c == 0xC2 && k + 1 < s.size() && static_cast<unsigned char>(s[k + 1]) == 0xA0) return 2;
  return 0;
}

// 'u' or 'l' for a cased letter of the Latin, Greek or Cyrillic alphabets
// (given as a code point), 0 for anything else.
char code_case(std::uint32_t cp) {
  if (cp < 0x80)
    return is_upper(static_cast<unsigned char>(cp))   ? 'u'
           : is_lower(static_cast<unsigned char>(cp)) ? 'l'
                                                      : 0;
  // 0xD7 and 0xF7 are the multiplication and division signs, which sit among the letters.
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return 'u';
  if (cp >= 0xDF && cp <= 0xFF && cp != 0xF7) return 'l';
  if (cp >= 0x100 && cp <= 0x17F) {
    if (cp == 0x138 || cp == 0x149 || cp == 0x17F) return 'l';
    if (cp == 0x178) return 'u';
    // Capitals are even in most of this block but odd in these two runs. 0x141 is odd inside a
    // run, so 'u'; 0x161 is odd outside them, so 'l'. The code points handled above break the
    // pattern.
    const bool odd_upper = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
    return ((cp % 2 == 1) == odd_upper) ? 'u' : 'l';
  }
  if (cp >= 0x391 && cp <= 0x3A9) return 'u';
  if (cp >= 0x3B1 && cp <= 0x3C9) return 'l';
  if (cp >= 0x400 && cp <= 0x42F) return 'u';
  if (cp >= 0x430 && cp <= 0x45F) return 'l';
  return 0;
}

// Does not validate: continuation bytes beyond the end count as zero, so a truncated character
// never causes a read past the view. The bytes C3 BC give (3 << 6) | 0x3C = 0xFC.
std::uint32_t decode_at(std::string_view s, std::size_t k) {
  const auto b0 = static_cast<unsigned char>(s[k]);
  const auto cont = [&](std::size_t j) -> std::uint32_t {
    return k + j < s.size() ? static_cast<unsigned char>(s[k + j]) & 0x3Fu : 0u;
  };
  if (b0 < 0x80) return b0;
  if (b0 < 0xE0) return ((b0 & 0x1Fu) << 6) | cont(1);
  if (b0 < 0xF0) return ((b0 & 0x0Fu) << 12) | (cont(1) << 6) | cont(2);
  return ((b0 & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

// The case of the first letter after a backslash at k: the letter a
// command stands for (\o, \AE) or, for an accent, the letter it carries.
char command_case(std::string_view w, std::size_t k) {
  std::size_t e = k + 1;
  while (e < w.size() && is_letter(static_cast<unsigned char>(w[e]))) ++e;
  const std::string_view name = w.substr(k + 1, e - k - 1);
  // These one-letter commands are accents that take an argument, so \v{S} must be judged by its S
  // and not by the v. Other names, such as \o, are judged by their own first letter.
  const bool accent_word =
      name.size() == 1 && std::string_view("cvHkurdbt").find(name[0]) != std::string_view::npos;
  if (!name.empty() && !accent_word) return code_case(static_cast<unsigned char>(name[0]));
  // For a trailing backslash this puts e past the end; the loop below then does not run and the
  // result is 0.
  if (name.empty()) e = k + 2;  // a control symbol such as \"
  for (; e < w.size(); ++e) {
    const auto c = static_cast<unsigned char>(w[e]);
    if (c == '{' || c == '}' || is_ws(c)) continue;
    // The dotless \i and \j are themselves lower-case letters; without this test the backslash
    // would be looked up and give 0.
    if (c == '\\' && e + 1 < w.size() && (w[e + 1] == 'i' || w[e + 1] == 'j')) return 'l';
    return code_case(decode_at(w, e));
  }
  return 0;
}

// BibTeX's test for a von word: the first letter at brace depth 0, or
// the letter of a special character ({\"u}ber), decides; a word without
// one is caseless.
char word_case(std::string_view w) {
  std::int64_t depth = 0;
  for (std::size_t k = 0; k < w.size(); ++k) {
    const auto c = static_cast<unsigned char>(w[k]);
    if (c == '{') {
      // Only a brace at depth 0 directly followed by a backslash is a special character. Letters
      // in other groups are skipped, so "{van}" is caseless and cannot start a von part.
      if (depth == 0 && k + 1 < w.size() && w[k + 1] == '\\') return command_case(w, k + 1);
      ++depth;
    } else if (c == '}') {
      if (depth > 0) --depth;
    } else if (depth == 0) {
      if (c == '\\') return command_case(w, k);
      const char cs = code_case(decode_at(w, k));
      if (cs != 0) return cs;
      // A caseless multi-byte character ends the search, since stepping on by one byte would
      // decode its continuation bytes as characters.
      if (c >= 0x80) return 0;
    }
  }
  return 0;
}

std::size_t group_end(std::string_view s, std::size_t k) {
  return morvanel_latex::brace_group_end(s, k);
}

std::string_view trim(std::string_view s) {
  std::size_t a = 0;
  std::size_t b = s.size();
  while (a < b && is_ws(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && is_ws(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool is_suffix_word(std::string_view w) {
  return w == "Jr" || w == "Jr." || w == "jr" || w == "jr." || w == "Sr" || w == "Sr." ||
         w == "II" || w == "III" || w == "IV";
}

// "JA" in "Smith JA": one to three capital letters and nothing else.
bool is_initials(std::string_view w) {
  if (w.empty() || w.size() > 3) return false;
  for (char c : w) {
    if (!is_upper(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Handles one list. The word spans, their part numbers and the part count describe the current
// name only: tokenize() refills them, and the layout methods that follow read them. The spans
// point into the caller's text, which must outlive the call.
class Splitter {
 public:
  explicit Splitter(std::vector<Name>& out) : out_(out) {}

  void list(std::string_view s) {
    std::int64_t depth = 0;
    std::size_t begin = 0;
    std::size_t k = 0;
    while (k < s.size()) {
      const auto c = static_cast<unsigned char>(s[k]);
      if (c == '\\') {
        // Skipping the escaped byte keeps "\{" and "\}" out of the depth count. A final backslash
        // moves k past the end, which the loop test allows.
        k += 2;
        continue;
      }
      if (c == '{') {
        ++depth;
      } else if (c == '}') {
        if (depth > 0) --depth;
      } else if (depth == 0 && is_ws(c)) {
        std::size_t j = k;
        while (j < s.size() && is_ws(static_cast<unsigned char>(s[j]))) ++j;
        // Setting bit 0x20 folds ASCII case, so "AND" separates too. Whitespace or the end must
        // follow, which keeps "Anderson" whole.
        if (j + 3 <= s.size() && (s[j] | 0x20) == 'a' && (s[j + 1] | 0x20) == 'n' &&
            (s[j + 2] | 0x20) == 'd' &&
            (j + 3 == s.size() || is_ws(static_cast<unsigned char>(s[j + 3])))) {
          name(s.substr(begin, k - begin));
          begin = j + 3;
          // Stops on the whitespace after the word, so that it can also precede another "and". The
          // empty piece between two of them is dropped by name().
          k = j + 3;
          continue;
        }
        k = j;
        continue;
      }
      ++k;
    }
    if (begin < s.size()) name(s.substr(begin));
  }

 private:
  std::vector<Name>& out_;
  // The words of the current name as spans, and the part (between commas
  // at depth 0) each belongs to.
  std::vector<std::string_view> words_;
  std::vector<std::size_t> part_of_;
  std::size_t n_parts_ = 0;
  std::string joined_;

  void name(std::string_view seg) {
    seg = trim(seg);
    if (seg.empty()) return;
    Name nm;
    if (seg == "others") {
      nm.literal = "others";
      out_.push_back(std::move(nm));
      return;
    }
    // The group opened first must close on the last byte; "{A} {B}" fails this and is split into
    // words.
    if (seg.front() == '{' && group_end(seg, 0) == seg.size() - 1) {
      const std::string_view inner = seg.substr(1, seg.size() - 2);
      bool several = false;
      for (std::size_t k = 0; k < inner.size() && !several; ++k) several = sep_len(inner, k) > 0;
      // A braced single word such as "{UNESCO}" is not a literal: it falls through and becomes the
      // family name.
      if (several) {
        text(inner, nm.literal);
        if (!nm.literal.empty()) out_.push_back(std::move(nm));
        return;
      }
    }
    tokenize(seg);
    if (words_.empty()) return;
    if (n_parts_ == 1) {
      first_von_last(nm);
    } else {
      const auto [first, count] = part_range(0);
      von_last(first, count, nm);
      if (n_parts_ == 2) {
        join(part_range(1), nm.given);
      } else {
        join(part_range(1), nm.suffix);
        join_rest(2, nm.given);
        // Some sources put the suffix last. "Smith, John, Jr." first gives suffix "John" and given
        // "Jr."; the swap puts them right. It is left alone when the middle part is a suffix as
        // well.
        if (is_suffix_word(nm.given) && !is_suffix_word(nm.suffix)) std::swap(nm.given, nm.suffix);
      }
    }
    if (nm.family.empty() && nm.given.empty() && nm.von.empty() && nm.suffix.empty()) return;
    out_.push_back(std::move(nm));
  }

  void tokenize(std::string_view seg) {
    words_.clear();
    part_of_.clear();
    n_parts_ = 1;
    std::int64_t depth = 0;
    std::size_t start = std::string_view::npos;
    const auto end_word = [&](std::size_t k) {
      if (start != std::string_view::npos) {
        words_.push_back(seg.substr(start, k - start));
        part_of_.push_back(n_parts_ - 1);
        start = std::string_view::npos;
      }
    };
    std::size_t k = 0;
    while (k < seg.size()) {
      const auto c = static_cast<unsigned char>(seg[k]);
      if (depth == 0) {
        const std::size_t sep = sep_len(seg, k);
        if (sep > 0) {
          end_word(k);
          k += sep;
          continue;
        }
        if (c == ',') {
          end_word(k);
          // Empty parts count too: "Smith,,John" has three, so John is still read as the given
          // name and the suffix stays empty.
          ++n_parts_;
          ++k;
          continue;
        }
      }
      if (start == std::string_view::npos) start = k;
      if (c == '\\') {
        k += 2;
        continue;
      }
      if (c == '{') ++depth;
      if (c == '}' && depth > 0) --depth;
      ++k;
    }
    // An escape at the very end can leave k one past the segment.
    end_word(std::min(k, seg.size()));
  }

  // The first word and the number of words of part p.
  std::pair<std::size_t, std::size_t> part_range(std::size_t p) const {
    // Part numbers never decrease along the words, so a part is one contiguous run. A part without
    // words gives a count of 0, which the joining code turns into an empty string.
    std::size_t first = 0;
    while (first < words_.size() && part_of_[first] < p) ++first;
    std::size_t last = first;
    while (last < words_.size() && part_of_[last] == p) ++last;
    return {first, last - first};
  }

  // "First von Last" and, when the last word is a run of capitals, the
  // "Family GI" of MEDLINE and Web of Science.
  void first_von_last(Name& nm) {
    const std::size_t n = words_.size();
    if (n == 1) {
      text(words_[0], nm.family);
      return;
    }
    std::size_t end = n;
    // Tested before initials, because "II" would pass as both. "John Smith II" gives the suffix
    // "II" and leaves two words to divide.
    if (is_suffix_word(words_[n - 1])) {
      text(words_[n - 1], nm.suffix);
      --end;
    } else if (is_initials(words_[n - 1]) && !is_initials(words_[0])) {
      // "Smith JA" gives family "Smith" and given "JA". In "J LEE" the first word is also a run of
      // capitals, so this branch is not taken and LEE is the family name.
      von_last(0, n - 1, nm);
      text(words_[n - 1], nm.given);
      return;
    }
    if (end == 1) {
      text(words_[0], nm.family);
      return;
    }
    // f stops at the first lower-case word and l at the last one, neither reaching the final word,
    // which is kept for the family. For "Jan van der Berg", f = 1 and l = 2: given "Jan", von "van
    // der", family "Berg".
    std::size_t f = 0;
    while (f + 1 < end && word_case(words_[f]) != 'l') ++f;
    if (f + 1 < end) {
      std::size_t l = f;
      for (std::size_t k = f; k + 1 < end; ++k) {
        if (word_case(words_[k]) == 'l') l = k;
      }
      join({0, f}, nm.given);
      join({f, l - f + 1}, nm.von);
      join({l + 1, end - l - 1}, nm.family);
    } else {
      join({0, end - 1}, nm.given);
      text(words_[end - 1], nm.family);
    }
  }

  // "von Last" over `count` words from `first`: the von part runs from a
  // lower-case first word to the last lower-case word but one.
  void von_last(std::size_t first, std::size_t count, Name& nm) {
    if (count == 0) return;
    std::size_t l = first;
    bool any = false;
    if (word_case(words_[first]) == 'l') {
      // The last word is left out so that the family is never without a word: "de la" gives von
      // "de" and family "la", and a lone "smith" stays the family name.
      for (std::size_t k = first; k + 1 < first + count; ++k) {
        if (word_case(words_[k]) == 'l') {
          l = k;
          any = true;
        }
      }
    }
    if (any) {
      join({first, l - first + 1}, nm.von);
      join({l + 1, first + count - l - 1}, nm.family);
    } else {
      join({first, count}, nm.family);
    }
  }

  void join(std::pair<std::size_t, std::size_t> range, std::string& out) {
    joined_.clear();
    for (std::size_t k = range.first; k < range.first + range.second; ++k) {
      // Words that were parted by runs of whitespace or ties come back with one space between
      // them.
      if (!joined_.empty()) joined_.push_back(' ');
      joined_.append(words_[k]);
    }
    text(joined_, out);
  }

  // Parts 2 onwards, joined with ", " (a given name that held commas).
  void join_rest(std::size_t from_part, std::string& out) {
    joined_.clear();
    std::size_t prev = from_part;
    for (std::size_t k = 0; k < words_.size(); ++k) {
      if (part_of_[k] < from_part) continue;
      // "Smith, Jr, John, Paul" gives "John, Paul": the part number changes from 2 to 3 between
      // the words, so the comma is put back.
      if (!joined_.empty()) joined_.append(part_of_[k] != prev ? ", " : " ");
      prev = part_of_[k];
      joined_.append(words_[k]);
    }
    text(joined_, out);
  }

  // The readable text of a piece of a name: LaTeX converted, braces gone.
  static void text(std::string_view raw, std::string& out) {
    bool plain = true;
    for (char c : raw) {
      // Any byte that conversion might change leaves the fast path. Hyphens and quotes are
      // included because LaTeX gives runs of them a meaning, as in "--".
      if (c == '\\' || c == '{' || c == '}' || c == '~' || c == '$' || c == '-' || c == '`' ||
          c == '\'' || is_ws(static_cast<unsigned char>(c))) {
        plain = false;
        break;
      }
    }
    if (plain) {
      out.assign(raw);
      return;
    }
    morvanel_latex::LatexOptions opt;
    opt.tie_as_space = true;
    morvanel_latex::latex_to_unicode_into(raw, opt, out);
  }
};

}  // namespace

void split_name_list(std::string_view list, std::vector<Name>& out) { Splitter(out).list(list); }

bool is_corporate_name(std::string_view name) {
  static const char* const particles[] = {
      "von", "van", "der", "den", "de",  "del", "della", "di",  "da",  "du", "des", "la",
      "le",  "dos", "das", "do",  "ter", "ten", "op",    "zu",  "zur", "al", "el",  "bin",
      "ibn", "y",   "e",   "dei", "af",  "av",  "vom",   "st.", "d'",  "l'"};
  static const char* const bodies[] = {
      "organization", "organisation", "institute",      "institut",      "university", "universit",
      "association",  "society",      "group",          "committee",     "council",    "agency",
      "department",   "ministry",     "centre",         "center",        "centers",    "centres",
      "foundation",   "consortium",   "collaboration",  "collaborative", "network",    "inc",
      "ltd",          "llc",          "gmbh",           "corporation",   "company",    "board",
      "commission",   "office",       "bureau",         "investigators", "hospital",   "federation",
      "academy",      "laboratory",   "services",       "programme",     "initiative", "alliance",
      "panel",        "authority",    "administration", "government",    "registry"};
  name = trim(name);
  if (name.empty() || name.find(',') != std::string_view::npos) return false;
  // A name already braced whole needs no further bracing, so the answer is false whatever its
  // words are.
  if (name.front() == '{' && group_end(name, 0) == name.size() - 1) return false;
  std::size_t n_words = 0;
  bool corporate = false;
  std::string lower;
  std::size_t k = 0;
  while (k < name.size()) {
    while (k < name.size() && is_ws(static_cast<unsigned char>(name[k]))) ++k;
    std::size_t e = k;
    while (e < name.size() && !is_ws(static_cast<unsigned char>(name[e]))) ++e;
    if (e == k) break;
    const std::string_view w = name.substr(k, e - k);
    ++n_words;
    lower.clear();
    for (char c : w) {
      // Dropping dots and parentheses lets "(Inc.)" match "inc".
      if (c == '.' || c == ')' || c == '(') continue;
      lower.push_back(is_upper(static_cast<unsigned char>(c)) ? static_cast<char>(c + 32) : c);
    }
    if (lower == "and" || lower == "&") corporate = true;
    for (const char* b : bodies) {
      if (lower == b) corporate = true;
    }
    if (is_lower(static_cast<unsigned char>(w[0]))) {
      bool particle = false;
      for (const char* p : particles) {
        // Compares the word as written, not its stripped form, which is why "st." is listed with
        // its dot.
        if (w == p) particle = true;
      }
      // In "Centers for Disease Control", "for" is lower case and not in the list, which is enough
      // to decide.
      if (!particle) corporate = true;
    }
    k = e;
  }
  // A single word is never reported, even one from the list of bodies.
  return corporate && n_words >= 2;
}

}  // namespace morvanel_names
