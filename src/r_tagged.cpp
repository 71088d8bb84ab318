// R adapter of the tagged readers (MEDLINE and Web of Science, and the
// record table of RIS and RefWorks): lines in, a named list of character
// columns out, one per tag or field, the values a column has several times
// in a record joined by line feeds (MEDLINE, WoS; RIS and RefWorks rows
// come with one value per column, repeated tags joined by "; ").
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "r_host.h"
#include "r_routines.h"
#include "tagged_bib.h"
#include "tagged_core.h"
#include "tagged_table.h"
#include "text_read.h"

using morvanel_tagged::TagTable;

namespace {

// The values of a record sorted by column, input order kept within a
// column: each value as its column (high half) and its place in the record
// (low half), so that a plain sort, which takes no memory, keeps the order.
void sorted_values(const TagTable& t, std::uint64_t r, std::vector<std::uint64_t>& order) {
  const std::uint64_t begin = t.record_start[r];
  order.clear();
  for (std::uint64_t i = begin; i < t.record_start[r + 1]; ++i) {
    order.push_back((static_cast<std::uint64_t>(t.values[i].column) << 32) | (i - begin));
  }
  std::sort(order.begin(), order.end());
}

// Calls f(column, first, last) for each run of one column in `order`.
template <class F>
void for_each_cell(const std::vector<std::uint64_t>& order, F&& f) {
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i + 1;
    while (j < order.size() && (order[j] >> 32) == (order[i] >> 32)) ++j;
    f(static_cast<std::uint32_t>(order[i] >> 32), i, j);
    i = j;
  }
}

// What building the columns needs at most, found before any R allocation
// so that nothing below can throw while R objects are being made: the most
// values of one record and the longest cell of joined values.
struct CellSpace {
  std::size_t values = 0;
  std::uint64_t joined = 0;
};

CellSpace cell_space(const TagTable& t) {
  CellSpace need;
  std::vector<std::uint64_t> order;
  for (std::uint64_t r = 0; r < t.n_records(); ++r) {
    if (t.record_start[r + 1] - t.record_start[r] > 0xFFFFFFFFu) {
      throw std::length_error("Too many values in one record.");
    }
    sorted_values(t, r, order);
    need.values = std::max(need.values, order.size());
    const std::uint64_t begin = t.record_start[r];
    for_each_cell(order, [&](std::uint32_t, std::size_t i, std::size_t j) {
      std::uint64_t length = j - i - 1;  // the line feeds between values
      for (std::size_t k = i; k < j; ++k)
        length += t.values[begin + (order[k] & 0xFFFFFFFFu)].length;
      if (length > static_cast<std::uint64_t>(R_LEN_T_MAX)) {
        throw std::length_error("A value is too long for an R string.");
      }
      if (j - i > 1) need.joined = std::max(need.joined, length);
    });
  }
  return need;
}

// A character column of `n_rows` NA.
SEXP na_column(R_xlen_t n_rows) {
  SEXP col = PROTECT(Rf_allocVector(STRSXP, n_rows));
  for (R_xlen_t r = 0; r < n_rows; ++r) SET_STRING_ELT(col, r, NA_STRING);
  UNPROTECT(1);
  return col;
}

// A list of one all-NA character column per column of `t`.
SEXP empty_columns(const TagTable& t) {
  const R_xlen_t n_cols = static_cast<R_xlen_t>(t.columns.size());
  const R_xlen_t n_rows = static_cast<R_xlen_t>(t.n_records());
  SEXP out = PROTECT(Rf_allocVector(VECSXP, n_cols));
  for (R_xlen_t c = 0; c < n_cols; ++c) {
    SET_VECTOR_ELT(out, c, na_column(n_rows));
  }
  UNPROTECT(1);
  return out;
}

void name_columns(SEXP out, const std::vector<std::string>& columns) {
  const R_xlen_t n_cols = static_cast<R_xlen_t>(columns.size());
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n_cols));
  for (R_xlen_t c = 0; c < n_cols; ++c) {
    SET_STRING_ELT(names, c, Rf_mkChar(columns[static_cast<std::size_t>(c)].c_str()));
  }
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(1);
}

// The columns of `t`, the values a column has several times in a record
// joined by line feeds in `joined`, whose capacity and `order`'s must be
// what cell_space() found: they do not grow here.
SEXP build_columns(const TagTable& t, std::vector<std::uint64_t>& order, std::string& joined) {
  SEXP out = PROTECT(empty_columns(t));
  for (std::uint64_t r = 0; r < t.n_records(); ++r) {
    sorted_values(t, r, order);
    const std::uint64_t begin = t.record_start[r];
    for_each_cell(order, [&](std::uint32_t column, std::size_t i, std::size_t j) {
      std::string_view cell = t.value(t.values[begin + (order[i] & 0xFFFFFFFFu)]);
      if (j - i > 1) {
        joined.clear();
        for (std::size_t k = i; k < j; ++k) {
          if (k > i) joined.push_back('\n');
          joined.append(t.value(t.values[begin + (order[k] & 0xFFFFFFFFu)]));
        }
        cell = joined;
      }
      SET_STRING_ELT(VECTOR_ELT(out, column), static_cast<R_xlen_t>(r), morvanel_r::mk_utf8(cell));
    });
  }
  name_columns(out, t.columns);
  UNPROTECT(1);
  return out;
}

// The attribute "damage": list(kind, line), kind "cut_short" or "dropped"
// and line 1-based, so that the R side can warn naming the file and line.
void attach_damage(SEXP out, const std::vector<morvanel_tagged::Damage>& damage) {
  const R_xlen_t n = static_cast<R_xlen_t>(damage.size());
  SEXP info = PROTECT(Rf_allocVector(VECSXP, 2));
  SEXP kind = Rf_allocVector(STRSXP, n);
  SET_VECTOR_ELT(info, 0, kind);
  SEXP line = Rf_allocVector(REALSXP, n);
  SET_VECTOR_ELT(info, 1, line);
  SEXP cut = PROTECT(Rf_mkChar("cut_short"));
  SEXP dropped = PROTECT(Rf_mkChar("dropped"));
  for (R_xlen_t i = 0; i < n; ++i) {
    const auto& d = damage[static_cast<std::size_t>(i)];
    SET_STRING_ELT(kind, i, d.kind == morvanel_tagged::Damage::kCutShort ? cut : dropped);
    REAL(line)[i] = static_cast<double>(d.line);
  }
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(names, 0, Rf_mkChar("kind"));
  SET_STRING_ELT(names, 1, Rf_mkChar("line"));
  Rf_setAttrib(info, R_NamesSymbol, names);
  Rf_setAttrib(out, Rf_install("damage"), info);
  UNPROTECT(4);
}

}  // namespace

namespace {

// The table as a named list of columns, with the damage attached.
SEXP table_to_r(const TagTable& table) {
  if (table.n_records() > static_cast<std::uint64_t>(R_XLEN_T_MAX)) {
    throw std::length_error("Too many records for R.");
  }
  const CellSpace need = cell_space(table);
  std::vector<std::uint64_t> order;
  order.reserve(need.values);
  std::string joined;
  joined.reserve(static_cast<std::size_t>(need.joined));
  return morvanel_r::unwind_protect([&]() {
    SEXP out = PROTECT(build_columns(table, order, joined));
    if (!table.damage.empty()) attach_damage(out, table.damage);
    UNPROTECT(1);
    return out;
  });
}

}  // namespace

SEXP tagged_read_cpp(Rcpp::CharacterVector lines, std::string format) {
  const morvanel_tagged::Lines views = morvanel_r::line_views(lines);
  TagTable table;
  if (format == "medline") {
    table = morvanel_tagged::read_medline(views);
  } else if (format == "wos") {
    table = morvanel_tagged::read_wos(views);
  } else {
    throw std::invalid_argument("Unknown tagged format.");
  }
  return table_to_r(table);
}

namespace {

// The columns of an RIS or RefWorks table of `n_rows` records, filled a few
// records at a time (read_tagged_parts()): each column is made, all NA,
// when first met, and kept from the collector until the end in `held_`.
class ColumnFill {
 public:
  explicit ColumnFill(R_xlen_t n_rows) : n_rows_(n_rows) {}
  ~ColumnFill() {
    if (held_ != R_NilValue) R_ReleaseObject(held_);
  }
  ColumnFill(const ColumnFill&) = delete;
  ColumnFill& operator=(const ColumnFill&) = delete;

  // The records of `part`, the next after those already added.
  void add(const TagTable& part) {
    if (part.n_records() > static_cast<std::uint64_t>(n_rows_ - next_)) {
      throw std::logic_error("More records were read than were counted.");
    }
    for (const auto& v : part.values) {
      if (v.length > static_cast<std::uint64_t>(R_LEN_T_MAX)) {
        throw std::length_error("A value is too long for an R string.");
      }
    }
    morvanel_r::unwind_protect([&]() {
      fill(part);
      return R_NilValue;
    });
    next_ += static_cast<R_xlen_t>(part.n_records());
  }

  // The columns, named `names`, as a list.
  SEXP finish(const std::vector<std::string>& names,
              const std::vector<morvanel_tagged::Damage>& damage) {
    if (next_ != n_rows_) throw std::logic_error("Fewer records were read than were counted.");
    return morvanel_r::unwind_protect([&]() {
      const R_xlen_t n_cols = static_cast<R_xlen_t>(names.size());
      SEXP out = PROTECT(Rf_allocVector(VECSXP, n_cols));
      for (R_xlen_t c = 0; c < n_cols; ++c) SET_VECTOR_ELT(out, c, VECTOR_ELT(held_, c));
      name_columns(out, names);
      if (!damage.empty()) attach_damage(out, damage);
      UNPROTECT(1);
      return out;
    });
  }

 private:
  // R's part of add(): calls only R's API.
  void fill(const TagTable& part) {
    const auto n_cols = static_cast<R_xlen_t>(part.columns.size());
    if (n_cols > Rf_xlength(held_)) hold(n_cols);
    for (; made_ < n_cols; ++made_) SET_VECTOR_ELT(held_, made_, na_column(n_rows_));
    for (std::uint64_t r = 0; r < part.n_records(); ++r) {
      for (std::uint64_t i = part.record_start[r]; i < part.record_start[r + 1]; ++i) {
        SET_STRING_ELT(VECTOR_ELT(held_, part.values[i].column), next_ + static_cast<R_xlen_t>(r),
                       morvanel_r::mk_utf8(part.value(part.values[i])));
      }
    }
  }

  // Room in `held_` for at least `n` columns, the ones made kept.
  void hold(R_xlen_t n) {
    const R_xlen_t room = std::max<R_xlen_t>(n, 2 * Rf_xlength(held_));
    SEXP more = PROTECT(Rf_allocVector(VECSXP, room));
    for (R_xlen_t c = 0; c < made_; ++c) SET_VECTOR_ELT(more, c, VECTOR_ELT(held_, c));
    R_PreserveObject(more);
    UNPROTECT(1);
    if (held_ != R_NilValue) R_ReleaseObject(held_);
    held_ = more;
  }

  R_xlen_t n_rows_;
  R_xlen_t next_ = 0;  // the records added
  R_xlen_t made_ = 0;  // the columns made
  SEXP held_ = R_NilValue;
};

}  // namespace

// RIS and RefWorks, read into R's columns a few thousand records at a time,
// so that the native table never holds more than those (the input's text,
// the columns and their strings are all the memory a large export takes).
SEXP tagged_table_cpp(Rcpp::CharacterVector text) {
  if (text.size() != 1 || STRING_ELT(text, 0) == NA_STRING) {
    throw std::invalid_argument("The text of an export must be one string.");
  }
  const std::string_view input = morvanel_r::char_view(STRING_ELT(text, 0));
  const std::uint64_t n_rows = morvanel_tagged::count_tagged_records(input);
  if (n_rows > static_cast<std::uint64_t>(R_XLEN_T_MAX)) {
    throw std::length_error("Too many records for R.");
  }
  ColumnFill columns(static_cast<R_xlen_t>(n_rows));
  std::vector<std::string> names;
  const std::vector<morvanel_tagged::Damage> damage =
      morvanel_tagged::read_tagged_parts(input, 4096, [&](const TagTable& part) {
        columns.add(part);
        if (part.columns.size() != names.size()) names = part.columns;
      });
  return columns.finish(names, damage);
}

std::vector<std::string> string_vector(Rcpp::CharacterVector x) {
  std::vector<std::string> out;
  for (R_xlen_t i = 0; i < x.size(); ++i) out.emplace_back(morvanel_r::char_view(x[i]));
  return out;
}

// `inputs` are texts, or with `is_file` the paths of files read here; a file
// whose bytes need something done to them (text_read.h) gives NULL, for the
// R reader to read or refuse, and so does an export with damage to tell or
// no records, which the reading into a table tells.
SEXP tagged_bib_cpp(Rcpp::CharacterVector inputs, Rcpp::LogicalVector is_file,
                    Rcpp::CharacterVector first, Rcpp::CharacterVector verbatim,
                    Rcpp::CharacterVector name_lists) {
  if (is_file.size() != inputs.size()) {
    throw std::invalid_argument("`is_file` must have an element per input.");
  }
  for (R_xlen_t i = 0; i < inputs.size(); ++i) {
    if (STRING_ELT(inputs, i) == NA_STRING || is_file[i] == NA_LOGICAL) {
      throw std::invalid_argument("An input must be a string.");
    }
  }
  morvanel_tagged::TaggedBib bib(morvanel_tagged::BibModes{
      string_vector(first), string_vector(verbatim), string_vector(name_lists)});
  morvanel_r::Utf8Parts entries;
  std::string file_text;
  for (R_xlen_t i = 0; i < inputs.size(); ++i) {
    std::string_view text = morvanel_r::char_view(inputs[i]);
    if (is_file[i]) {
      if (!morvanel_file::read_plain_text(std::string(text), file_text)) return R_NilValue;
      text = file_text;
    }
    bib.start_export(text.size());
    std::uint64_t records = 0;
    const std::vector<morvanel_tagged::Damage> damage = morvanel_tagged::read_tagged_parts(
        text, 4096,
        [&](const TagTable& part) {
          bib.append(part, entries.text(), entries.ends());
          entries.flush();
          records += part.n_records();
        },
        false);
    if (!damage.empty() || records == 0) return R_NilValue;
  }
  return entries.finish();
}

// The text of the file at `path` as one string, marked UTF-8 when `mark` is
// true and unmarked otherwise, as the R reader gives it, when its bytes need
// nothing done to them (text_read.h); NULL otherwise, for the R reader to
// read or refuse.
SEXP plain_text_file_cpp(Rcpp::CharacterVector path, bool mark) {
  if (path.size() != 1 || STRING_ELT(path, 0) == NA_STRING) {
    throw std::invalid_argument("`path` must be one string.");
  }
  std::string text;
  if (!morvanel_file::read_plain_text(std::string(morvanel_r::char_view(STRING_ELT(path, 0))),
                                      text) ||
      text.size() > static_cast<std::size_t>(R_LEN_T_MAX)) {
    return R_NilValue;
  }
  return morvanel_r::unwind_protect([&]() {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, 1));
    SET_STRING_ELT(
        out, 0,
        Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), mark ? CE_UTF8 : CE_NATIVE));
    UNPROTECT(1);
    return out;
  });
}
