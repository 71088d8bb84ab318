#include "cited_parse.h"

#include <algorithm>
#include <cctype>

namespace morvanel_cited {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// A ";" that joins no two references: inside a SICI DOI,
// "...13:7<955::AID-HYP784>3.0.CO;2-G", or ending an entity, "&lt;", as
// exports written as HTML keep "<" and ">".
bool innerSemicolon(std::string_view s, std::size_t i) {
  if (i >= 2 && i + 2 < s.size() && (s[i - 1] == 'O' || s[i - 1] == 'o') &&
      (s[i - 2] == 'C' || s[i - 2] == 'c') && isDigit(s[i + 1]) && s[i + 2] == '-') {
    return true;
  }
  const std::string_view before = s.substr(0, i);
  for (std::string_view entity : {"&lt", "&gt", "&amp"}) {
    if (before.size() >= entity.size() && before.substr(before.size() - entity.size()) == entity) {
      return true;
    }
  }
  return false;
}

bool isYear(std::string_view s) {
  if (s.size() != 4 || !isDigit(s[0]) || !isDigit(s[1]) || !isDigit(s[2]) || !isDigit(s[3])) {
    return false;
  }
  return (s[0] == '1' && s[1] >= '5') || (s[0] == '2' && s[1] == '0');
}

// Fields separated by ", ", where a comma inside square brackets (the two
// spellings of a DOI) does not separate.
std::vector<std::string_view> splitFields(std::string_view s) {
  std::vector<std::string_view> out;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '[') ++depth;
    if (s[i] == ']' && depth > 0) --depth;
    if (s[i] == ',' && depth == 0) {
      out.push_back(trim(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  out.push_back(trim(s.substr(start)));
  return out;
}

std::string joinFields(const std::vector<std::string_view>& f, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ", ";
    out.append(f[i]);
  }
  return out;
}

// "P123" is page 123 and "PE123" page E123; "V12" is volume 12.
bool isTaggedNumber(std::string_view f, char tag) {
  return f.size() >= 2 && f[0] == tag && (isDigit(f[1]) || (isUpper(f[1]) && f.size() <= 12));
}

// The two DOIs of "DOI [10.a, DOI 10.b]", or the one of "DOI 10.a".
void readWosDoi(std::string_view f, CitedRef& ref) {
  std::string_view rest = trim(f.substr(3));
  if (!rest.empty() && rest.front() == '[') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == ']') rest.remove_suffix(1);
  const std::size_t comma = rest.find(',');
  ref.doi = cleanDoi(rest.substr(0, comma));
  if (comma != std::string_view::npos) {
    std::string_view second = trim(rest.substr(comma + 1));
    if (startsWith(second, "DOI ")) second.remove_prefix(4);
    std::string d2 = cleanDoi(second);
    if (d2 != ref.doi) ref.doi2 = std::move(d2);
  }
  if (ref.doi.empty() && !ref.doi2.empty()) ref.doi.swap(ref.doi2);
}

CitedRef parseWos(const std::vector<std::string_view>& f) {
  CitedRef ref;
  ref.form = Form::kWos;
  std::size_t i = 0;
  if (!isYear(f[0])) ref.author = std::string(f[i++]);
  if (i < f.size() && isYear(f[i])) ref.year = std::string(f[i++]);
  // A source may begin like a tag ("PLOS ONE", "VACCINE"); a tag has a digit.
  const auto tagged = [](std::string_view x) {
    return x.size() >= 2 && (x[0] == 'V' || x[0] == 'P') && isDigit(x[1]);
  };
  if (i < f.size() && !tagged(f[i]) && !startsWith(f[i], "DOI ")) {
    ref.source = std::string(f[i++]);
  }
  for (; i < f.size(); ++i) {
    const std::string_view x = f[i];
    if (startsWith(x, "DOI ")) {
      if (ref.doi.empty()) readWosDoi(x, ref);
    } else if (ref.volume.empty() && ref.page.empty() && isTaggedNumber(x, 'V')) {
      ref.volume = std::string(x.substr(1));
    } else if (ref.page.empty() && isTaggedNumber(x, 'P')) {
      ref.page = std::string(x.substr(1));
    } else if (ref.page.empty() && (startsWith(x, "ARTN ") || startsWith(x, "UNSP "))) {
      ref.page = std::string(trim(x.substr(5)));
    }
  }
  return ref;
}

// The first page of "pp. 34-40", "p. 34" or "art. no. 34"; empty for other fields.
std::string scopusPage(std::string_view f) {
  for (std::string_view tag : {"pp. ", "p. ", "art. no. ", "Article "}) {
    if (startsWith(f, tag)) {
      std::string_view rest = trim(f.substr(tag.size()));
      const std::size_t dash = rest.find_first_of("-\xe2 ");
      return std::string(trim(rest.substr(0, dash)));
    }
  }
  return std::string();
}

bool startsWithDigit(std::string_view f) { return !f.empty() && isDigit(f[0]); }

// A given name as Scopus writes it after the family name: a few capitalised
// words or initials, without digits.
bool looksGiven(std::string_view f) {
  if (f.empty() || f.size() > 40 || !(isUpper(f[0]) || static_cast<unsigned char>(f[0]) >= 0x80)) {
    return false;
  }
  int words = 1;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (isDigit(f[i]) || f[i] == ':' || f[i] == '(') return false;
    if (f[i] == ' ') {
      ++words;
      if (i + 1 < f.size() && !(isUpper(f[i + 1]) || f[i + 1] == '(')) {
        if (static_cast<unsigned char>(f[i + 1]) < 0x80) return false;
      }
    }
  }
  return words <= 4;
}

// Initials as the older Scopus form writes them: "D.C.", "J.-P.", "S.", and
// in some exports without periods: "DAF", "MA".
bool looksInitials(std::string_view f) {
  if (f.empty() || f.size() > 12) return false;
  for (char c : f) {
    if (c == ' ' || isDigit(c)) return false;
  }
  if (f.back() == '.') return true;
  if (f.size() > 4) return false;
  for (char c : f) {
    if (!isUpper(c) && c != '-') return false;
  }
  return true;
}

// An edition of a book, "2nd ed.", "3th edn", "2 ed", which is no volume.
bool isEdition(std::string_view f) {
  std::size_t k = 0;
  while (k < f.size() && isDigit(f[k])) ++k;
  std::string rest;
  for (char c : f.substr(k))
    rest.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (std::string_view ordinal : {"st", "nd", "rd", "th"}) {
    if (startsWith(rest, ordinal)) rest.erase(0, 2);
  }
  const std::string_view r = trim(rest);
  return startsWith(r, "ed") && (r.size() == 2 || r[2] == '.' || r[2] == 'n' || r[2] == ' ');
}

// A field after which a Scopus reference holds no more details of the
// work: a link, a DOI or a note of access.
bool endsDetails(std::string_view f) {
  for (std::string_view tag : {"http", "www.", "doi", "DOI", "Accessed", "Cited", "Available"}) {
    if (startsWith(f, tag)) return true;
  }
  return false;
}

// The source at the end of text that a title ran into, when the year was
// written inside the title: "From early notions to markets and payment
// schemes. Ecol Econ" is "Ecol Econ". The full stop must end a word of five
// or more lower-case letters, which no abbreviation of a journal is.
std::string_view sourceAfterTitle(std::string_view text) {
  for (std::size_t dot = text.rfind(". "); dot != std::string_view::npos && dot > 0;
       dot = text.rfind(". ", dot - 1)) {
    std::size_t w = dot;
    while (w > 0 && text[w - 1] >= 'a' && text[w - 1] <= 'z') --w;
    if (dot - w >= 5 && (w == 0 || text[w - 1] == ' ' || text[w - 1] == '-')) {
      return trim(text.substr(dot + 2));
    }
    if (dot == 0) break;
  }
  return text;
}

// The details after the year of the older form: "Source, 12 (3), pp. 34-40".
// Fields of text before the volume that are more than one are the end of a
// title written after the year; the source is the last of them.
void readScopusTail(std::string_view tail, CitedRef& ref) {
  const std::size_t stop = tail.find(". , ");
  if (stop != std::string_view::npos) tail = tail.substr(0, stop);
  if (!tail.empty() && tail.back() == '.') tail.remove_suffix(1);
  std::vector<std::string_view> f = splitFields(tail);
  for (std::size_t i = 1; i < f.size(); ++i) {
    if (endsDetails(f[i])) f.resize(i);
  }
  std::size_t i = 0;
  while (i < f.size() && !f[i].empty() && !startsWithDigit(f[i]) && scopusPage(f[i]).empty()) {
    ++i;
  }
  // A book's publisher and place follow its title without a volume.
  const bool details = i < f.size();
  if (i >= 1 && !details) ref.source = std::string(f[0]);
  if (i == 1 && details) ref.source = std::string(sourceAfterTitle(f[0]));
  if (i > 1 && details) {
    const std::string_view last = f[i - 1];
    const std::size_t dot = last.rfind(". ");
    ref.source = std::string(dot == std::string_view::npos ? last : trim(last.substr(dot + 2)));
  }
  for (; i < f.size(); ++i) {
    if (ref.volume.empty() && ref.page.empty() && startsWithDigit(f[i]) && !isEdition(f[i])) {
      ref.volume = std::string(trim(f[i].substr(0, f[i].find(" ("))));
    } else if (ref.page.empty()) {
      ref.page = scopusPage(f[i]);
    }
  }
}

CitedRef parseScopusOld(std::string_view s, std::size_t open) {
  CitedRef ref;
  ref.form = Form::kScopusOld;
  ref.year = std::string(s.substr(open + 1, 4));
  const std::vector<std::string_view> f = splitFields(trim(s.substr(0, open)));
  std::size_t i = 0;
  if (f.size() >= 2 && looksInitials(f[1])) {
    ref.author = joinFields(f, 0, 2);
    while (i + 1 < f.size() && looksInitials(f[i + 1])) i += 2;
  }
  ref.title = joinFields(f, i, f.size());
  readScopusTail(trim(s.substr(open + 6)), ref);
  return ref;
}

CitedRef parseScopusNew(std::string_view s) {
  CitedRef ref;
  ref.form = Form::kScopusNew;
  ref.year = std::string(s.substr(s.size() - 5, 4));
  std::string_view body = trim(s.substr(0, s.size() - 6));
  if (!body.empty() && body.back() == ',') body.remove_suffix(1);
  std::vector<std::string_view> f = splitFields(body);
  std::size_t end = f.size();
  if (end > 0) {
    ref.page = scopusPage(f[end - 1]);
    if (!ref.page.empty()) --end;
  }
  std::size_t numbers = end;
  while (numbers > 1 && startsWithDigit(f[numbers - 1])) --numbers;
  if (numbers < end) ref.volume = std::string(trim(f[numbers].substr(0, f[numbers].find(' '))));
  std::size_t start = 0;
  if (numbers >= 3 && looksGiven(f[1])) {
    ref.author = joinFields(f, 0, 2);
    start = 2;
  }
  if (numbers - start >= 2) {
    ref.source = std::string(f[numbers - 1]);
    ref.title = joinFields(f, start, numbers - 1);
  } else if (numbers > start) {
    ref.title = std::string(f[start]);
  }
  return ref;
}

// The position of "(" in the first "(YYYY)" of the string, or npos.
std::size_t findParenYear(std::string_view s) {
  for (std::size_t i = s.find('('); i != std::string_view::npos; i = s.find('(', i + 1)) {
    if (i + 5 < s.size() && s[i + 5] == ')' && isYear(s.substr(i + 1, 4))) return i;
  }
  return std::string_view::npos;
}

// Whether a DOI goes on after the space at `at`: a line broken after its
// "/" or a "-" ("10.1017/ S0376892901000315", "10.1111/j.1523- 1739.2005"),
// or after a "." before more of it in lower case ("10.1016/j. worlddev");
// a year after a full stop is not part of it.
bool doiWrapsAt(std::string_view s, std::size_t at) {
  if (at == 0 || at + 1 >= s.size() || isSpace(s[at + 1])) return false;
  const char before = s[at - 1], after = s[at + 1];
  if (before == '/' || before == '-') return !isSpace(after);
  return before == '.' && after >= 'a' && after <= 'z';
}

// A DOI written anywhere in a Scopus reference: "doi:10.", "doi.org/10.",
// "DOI: 10.", "DOI 10.".
std::string findDoi(std::string_view s) {
  for (std::size_t i = s.find("10."); i != std::string_view::npos; i = s.find("10.", i + 1)) {
    const std::string_view before = s.substr(i >= 8 ? i - 8 : 0, i >= 8 ? 8 : i);
    if (before.find("doi") == std::string_view::npos &&
        before.find("DOI") == std::string_view::npos) {
      continue;
    }
    std::size_t end = i;
    while (end < s.size() && s[end] != ',' && (s[end] != ';' || innerSemicolon(s, end))) {
      if (isSpace(s[end]) && !doiWrapsAt(s, end)) break;
      ++end;
    }
    return cleanDoi(s.substr(i, end - i));
  }
  return std::string();
}

bool isLensId(std::string_view s) {
  if (s.size() != 19) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i % 4 == 3;
    if (dash ? s[i] != '-' : !(isDigit(s[i]) || (i == 18 && s[i] == 'X'))) return false;
  }
  return true;
}

}  // namespace

std::string cleanDoi(std::string_view text) {
  std::string_view s = trim(text);
  const std::size_t at = s.find("10.");
  if (at == std::string_view::npos) return std::string();
  s = s.substr(at);
  // A link to the supplement of an article ("10.1073/pnas.1215331110/-/DCSupplemental")
  // names the article.
  const std::size_t supplement = s.find("/-/");
  if (supplement != std::string_view::npos) s = s.substr(0, supplement);
  while (!s.empty() && (s.back() == '.' || s.back() == ',' || s.back() == ';' || s.back() == ']' ||
                        s.back() == '/')) {
    s.remove_suffix(1);
  }
  if (s.size() < 7 || s.find('/') == std::string_view::npos) return std::string();
  // Exports written as HTML or XML keep "<" and ">" of SICI DOIs as entities;
  // a DOI broken over two lines holds a space that is no part of it.
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (isSpace(s[i])) continue;
    if (s[i] == '&') {
      const std::string_view rest = s.substr(i);
      const char* entity[] = {"&lt;", "&gt;", "&amp;"};
      const char plain[] = {'<', '>', '&'};
      bool decoded = false;
      for (int e = 0; e < 3 && !decoded; ++e) {
        if (startsWith(rest, entity[e])) {
          out.push_back(plain[e]);
          i += std::string_view(entity[e]).size() - 1;
          decoded = true;
        }
      }
      if (decoded) continue;
    }
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(s[i]))));
  }
  return out;
}

CitedRef parseReference(std::string_view text) {
  std::string_view s = trim(text);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  if (isLensId(s)) {
    CitedRef ref;
    ref.form = Form::kLens;
    ref.lens = std::string(s);
    return ref;
  }
  const std::vector<std::string_view> f = splitFields(s);
  const bool wos = (f.size() >= 2 && isYear(f[1])) || (!f.empty() && isYear(f[0]) && f.size() >= 2);
  if (wos) return parseWos(f);
  CitedRef ref;
  if (s.size() >= 6 && s.back() == ')' && s[s.size() - 6] == '(' &&
      isYear(s.substr(s.size() - 5, 4))) {
    ref = parseScopusNew(s);
  } else if (const std::size_t open = findParenYear(s); open != std::string_view::npos) {
    ref = parseScopusOld(s, open);
  } else if (!f.empty()) {
    ref.author = std::string(f[0]);
  }
  ref.doi = findDoi(s);
  return ref;
}

bool periodSeparated(std::string_view field) {
  if (field.find("; ") != std::string_view::npos) return false;
  for (std::size_t dot = field.find('.'); dot != std::string_view::npos;
       dot = field.find('.', dot + 1)) {
    if (dot + 1 >= field.size() || !isSpace(field[dot + 1])) continue;
    std::size_t spaces = 0;
    while (dot + 1 + spaces < field.size() && isSpace(field[dot + 1 + spaces])) ++spaces;
    const std::size_t end = field.find_first_of(",.;", dot + 1);
    if (end == std::string_view::npos) return false;
    // The author after the period: one to 80 characters after the spaces.
    const std::size_t run = end - dot - 1;
    if (run < 2 || run - std::min(spaces, run - 1) > 80) continue;
    const std::string_view rest = field.substr(end);
    if (rest.size() >= 7 && rest[1] == ' ' && isYear(rest.substr(2, 4)) && rest[6] == ',') {
      return true;
    }
  }
  return false;
}

std::vector<std::string_view> splitReferences(std::string_view field, bool bib_periods) {
  std::vector<std::string_view> out;
  auto push = [&out](std::string_view piece) {
    piece = trim(piece);
    if (!piece.empty()) out.push_back(piece);
  };
  std::size_t start = 0;
  int brackets = 0;  // the two spellings of a DOI, "[10.1/a. b, 10.1/A.B]"
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '[') ++brackets;
    if (field[i] == ']' && brackets > 0) --brackets;
    if (field[i] == '\n' || (!bib_periods && field[i] == ';' && !innerSemicolon(field, i))) {
      push(field.substr(start, i - start));
      start = i + 1;
      brackets = 0;
    } else if (bib_periods && brackets == 0 && field[i] == '.' && i + 1 < field.size() &&
               isSpace(field[i + 1])) {
      const std::string_view piece = field.substr(start, i - start);
      // "Almeida F. C. de, 2019": the periods of initials come before the
      // first comma, never after a whole reference.
      if (piece.find(", ") == std::string_view::npos) continue;
      push(piece);
      start = i + 1;
    }
  }
  push(field.substr(start));
  return out;
}

}  // namespace morvanel_cited
