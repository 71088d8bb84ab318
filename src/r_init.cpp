// Registration of the .Call routines and their entry functions.
//
// Written by hand, not by Rcpp::compileAttributes(): the adapters keep their
// routines in r_routines.h and the package has no generated RcppExports, so
// this small table is the one place to add a row when a routine is added.
//
// Each entry has the shape of an Rcpp-exported function: it opens R's
// random-number scope, converts its arguments from the last to the first
// (explicitly, so the order does not depend on the compiler's order of
// evaluating call arguments), calls the routine and hands its object back
// unchanged. BEGIN_RCPP/END_RCPP turn escaping exceptions into R errors and
// interrupts; the RNGScope destructor saves the generator state on every path.
#include <R_ext/Rdynload.h>

#include "r_routines.h"

// Model for most entries below: the SEXP suffix marks the raw argument, the plain name its C++
// form. To change a routine's parameters, change this signature, the conversions, the call and the
// argument count in CallEntries together.
extern "C" SEXP _morvanel_bib_parse_cpp(SEXP linesSEXP, SEXP clean_valuesSEXP) {
  // BEGIN_RCPP opens a try block that END_RCPP closes, so the locals below live inside it. When an
  // exception escapes, their destructors have run before the error is raised in R.
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  // Declared after the result holder on purpose. Locals are destroyed in reverse order, so the
  // generator state is written back, which allocates in R and may start a garbage collection,
  // while the holder still protects the result.
  Rcpp::RNGScope rcpp_rngScope_gen;
  // Rcpp::as<bool> throws unless the argument has length one. A logical NA turns into true,
  // because bool has no missing value and NA is stored as a nonzero integer.
  bool clean_values = Rcpp::as<bool>(clean_valuesSEXP);
  // A character vector is wrapped, not copied, so writing through the wrapper would change the
  // caller's R object. Other atomic types are first converted to character by R.
  Rcpp::CharacterVector lines(linesSEXP);
  rcpp_result_gen = bib_parse_cpp(lines, clean_values);
  return rcpp_result_gen;
  END_RCPP
}

// The call takes the arguments in the order of this signature, whatever the order of conversion.
// Several neighbours share a type (alpha and beta, vocab_size and n_topics), so a swap would
// compile and go unnoticed.
extern "C" SEXP _morvanel_lda_gibbs_cpp(SEXP docsSEXP, SEXP vocab_sizeSEXP, SEXP n_topicsSEXP,
                                        SEXP alphaSEXP, SEXP betaSEXP, SEXP n_iterSEXP,
                                        SEXP loglik_everySEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  // Rcpp::as<int> accepts a double and drops its fraction, so 3.7 arrives as 3. NA arrives as the
  // smallest int, so a range check in the routine has to expect that value.
  int loglik_every = Rcpp::as<int>(loglik_everySEXP);
  int n_iter = Rcpp::as<int>(n_iterSEXP);
  double beta = Rcpp::as<double>(betaSEXP);
  double alpha = Rcpp::as<double>(alphaSEXP);
  int n_topics = Rcpp::as<int>(n_topicsSEXP);
  int vocab_size = Rcpp::as<int>(vocab_sizeSEXP);
  Rcpp::List docs(docsSEXP);
  rcpp_result_gen = lda_gibbs_cpp(docs, vocab_size, n_topics, alpha, beta, n_iter, loglik_every);
  return rcpp_result_gen;
  END_RCPP
}

// With one argument there is no conversion order to keep; the vector's length is not looked at
// here.
extern "C" SEXP _morvanel_refworks_to_bib(SEXP linesSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::CharacterVector lines(linesSEXP);
  rcpp_result_gen = refworks_to_bib(lines);
  return rcpp_result_gen;
  END_RCPP
}

// ids and weights are both lists, so the compiler cannot tell them apart: the call must name them
// in the routine's order, ids first.
extern "C" SEXP _morvanel_cosine_sparse_cpp(SEXP idsSEXP, SEXP weightsSEXP, SEXP vocab_sizeSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  int vocab_size = Rcpp::as<int>(vocab_sizeSEXP);
  Rcpp::List weights(weightsSEXP);
  Rcpp::List ids(idsSEXP);
  rcpp_result_gen = cosine_sparse_cpp(ids, weights, vocab_size);
  return rcpp_result_gen;
  END_RCPP
}

// The text, the stopwords and the vocabulary go on as raw SEXPs, without a type check or coercion
// here; the routine receives exactly what R passed. The scalar options are converted first, so a
// bad option is reported before the text is touched.
extern "C" SEXP _morvanel_doc_term_counts_cpp(SEXP textSEXP, SEXP stopwordsSEXP,
                                              SEXP keep_numbersSEXP, SEXP min_lengthSEXP,
                                              SEXP min_countSEXP, SEXP max_doc_shareSEXP,
                                              SEXP vocabularySEXP, SEXP cleanSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  double max_doc_share = Rcpp::as<double>(max_doc_shareSEXP);
  // Kept as a double, unlike min_length, so a fractional value reaches the routine without being
  // cut to a whole number.
  double min_count = Rcpp::as<double>(min_countSEXP);
  int min_length = Rcpp::as<int>(min_lengthSEXP);
  bool keep_numbers = Rcpp::as<bool>(keep_numbersSEXP);
  bool clean = Rcpp::as<bool>(cleanSEXP);
  rcpp_result_gen = doc_term_counts_cpp(textSEXP, stopwordsSEXP, keep_numbers, min_length,
                                        min_count, max_doc_share, vocabularySEXP, clean);
  return rcpp_result_gen;
  END_RCPP
}

extern "C" SEXP _morvanel_tagged_read_cpp(SEXP linesSEXP, SEXP formatSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  // Copies the one string into C++ memory; a vector of another length throws before the lines are
  // wrapped.
  std::string format = Rcpp::as<std::string>(formatSEXP);
  Rcpp::CharacterVector lines(linesSEXP);
  rcpp_result_gen = tagged_read_cpp(lines, format);
  return rcpp_result_gen;
  END_RCPP
}

// Two triplets of the same types come in, fold_p, fold_i, fold_x and eval_p, eval_i, eval_x.
// Nothing in the type system keeps them apart, so the order in the call is what separates the fold
// data from the eval data.
extern "C" SEXP _morvanel_lda_foldin_cpp(SEXP fold_pSEXP, SEXP fold_iSEXP, SEXP fold_xSEXP,
                                         SEXP eval_pSEXP, SEXP eval_iSEXP, SEXP eval_xSEXP,
                                         SEXP phiSEXP, SEXP alphaSEXP, SEXP n_iterSEXP,
                                         SEXP burn_inSEXP, SEXP progressSEXP,
                                         SEXP progress_everySEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  int progress_every = Rcpp::as<int>(progress_everySEXP);
  int burn_in = Rcpp::as<int>(burn_inSEXP);
  int n_iter = Rcpp::as<int>(n_iterSEXP);
  double alpha = Rcpp::as<double>(alphaSEXP);
  // Needs a `dim` attribute of length two: a plain numeric vector is refused with an exception
  // here, before the routine runs.
  Rcpp::NumericMatrix phi(phiSEXP);
  // A double vector is shared with R, while an integer one is coerced into a new double vector.
  // The integer wrappers below work the same way, with the roles of the two types swapped.
  Rcpp::NumericVector eval_x(eval_xSEXP);
  Rcpp::IntegerVector eval_i(eval_iSEXP);
  Rcpp::IntegerVector eval_p(eval_pSEXP);
  Rcpp::NumericVector fold_x(fold_xSEXP);
  Rcpp::IntegerVector fold_i(fold_iSEXP);
  Rcpp::IntegerVector fold_p(fold_pSEXP);
  rcpp_result_gen = lda_foldin_cpp(fold_p, fold_i, fold_x, eval_p, eval_i, eval_x, phi, alpha,
                                   n_iter, burn_in, progressSEXP, progress_every);
  return rcpp_result_gen;
  END_RCPP
}

// progress is passed on unconverted because dedup_cpp hands it to progress_callback(), which gives
// an empty callback for anything but a function. NULL therefore means no progress reports.
extern "C" SEXP _morvanel_dedup_cpp(SEXP fieldsSEXP, SEXP n_recordsSEXP, SEXP rules_offSEXP,
                                    SEXP threadsSEXP, SEXP progressSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  // A double can carry counts beyond the range of an R integer. dedup_cpp cuts it to a 64-bit
  // integer, and a field that is not empty must then have exactly that many values or the call
  // fails.
  double n_records = Rcpp::as<double>(n_recordsSEXP);
  Rcpp::List fields(fieldsSEXP);
  Rcpp::CharacterVector rules_off(rules_offSEXP);
  // Zero or a negative number passes here; columns() raises it to 1 for reading the fields, while
  // find_duplicates() gets the value as converted.
  int threads = Rcpp::as<int>(threadsSEXP);
  rcpp_result_gen = dedup_cpp(fields, n_records, rules_off, threads, progressSEXP);
  return rcpp_result_gen;
  END_RCPP
}

// Takes no arguments and opens no random-number scope: the routine just turns a list of names into
// a character vector. Its row in CallEntries therefore has the count 0.
extern "C" SEXP _morvanel_dedup_rule_names_cpp() {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  rcpp_result_gen = dedup_rule_names_cpp();
  return rcpp_result_gen;
  END_RCPP
}

// The result has one element per title, in the same order, and an NA title gives NA back, not an
// empty string.
extern "C" SEXP _morvanel_normalise_title_cpp(SEXP titlesSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::CharacterVector titles(titlesSEXP);
  rcpp_result_gen = normalise_title_cpp(titles);
  return rcpp_result_gen;
  END_RCPP
}

// x and y reach the routine as raw SEXPs, so it has to check their types itself; the five scalars
// are already plain C++ values by then.
extern "C" SEXP _morvanel_neighbors_cpp(SEXP xSEXP, SEXP ySEXP, SEXP vocab_sizeSEXP, SEXP kSEXP,
                                        SEXP min_simSEXP, SEXP threadsSEXP, SEXP tileSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  int tile = Rcpp::as<int>(tileSEXP);
  int threads = Rcpp::as<int>(threadsSEXP);
  double min_sim = Rcpp::as<double>(min_simSEXP);
  int k = Rcpp::as<int>(kSEXP);
  int vocab_size = Rcpp::as<int>(vocab_sizeSEXP);
  rcpp_result_gen = neighbors_cpp(xSEXP, ySEXP, vocab_size, k, min_sim, threads, tile);
  return rcpp_result_gen;
  END_RCPP
}

// sim is handed over without a wrapper, so a matrix keeps its attributes and storage type and is
// neither coerced nor copied here.
extern "C" SEXP _morvanel_top_columns_cpp(SEXP simSEXP, SEXP kSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  int k = Rcpp::as<int>(kSEXP);
  rcpp_result_gen = top_columns_cpp(simSEXP, k);
  return rcpp_result_gen;
  END_RCPP
}

// All five arguments are character vectors, so only the order in the call ties a column to its
// role. Whether their lengths agree is not tested at this level.
extern "C" SEXP _morvanel_table_keys_cpp(SEXP keysSEXP, SEXP authorSEXP, SEXP editorSEXP,
                                         SEXP yearSEXP, SEXP titleSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::CharacterVector title(titleSEXP);
  Rcpp::CharacterVector year(yearSEXP);
  Rcpp::CharacterVector editor(editorSEXP);
  Rcpp::CharacterVector author(authorSEXP);
  Rcpp::CharacterVector keys(keysSEXP);
  rcpp_result_gen = table_keys_cpp(keys, author, editor, year, title);
  return rcpp_result_gen;
  END_RCPP
}

// path and escape stay vectors instead of becoming a single string and a bool. Length zero and NA
// thus survive the conversion, and the routine can tell them from an ordinary value.
extern "C" SEXP _morvanel_bib_entries_cpp(SEXP typesSEXP, SEXP keysSEXP, SEXP columnsSEXP,
                                          SEXP namesSEXP, SEXP modesSEXP, SEXP escapeSEXP,
                                          SEXP pathSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::CharacterVector path(pathSEXP);
  Rcpp::LogicalVector escape(escapeSEXP);
  Rcpp::IntegerVector modes(modesSEXP);
  Rcpp::CharacterVector names(namesSEXP);
  Rcpp::List columns(columnsSEXP);
  Rcpp::CharacterVector keys(keysSEXP);
  Rcpp::CharacterVector types(typesSEXP);
  rcpp_result_gen = bib_entries_cpp(types, keys, columns, names, modes, escape, path);
  return rcpp_result_gen;
  END_RCPP
}

// As with the other writer entry, path is passed as a vector, so an empty one or NA reaches the
// routine unchanged.
extern "C" SEXP _morvanel_ris_records_cpp(SEXP typesSEXP, SEXP columnsSEXP, SEXP tagsSEXP,
                                          SEXP kindsSEXP, SEXP pathSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::CharacterVector path(pathSEXP);
  Rcpp::IntegerVector kinds(kindsSEXP);
  Rcpp::CharacterVector tags(tagsSEXP);
  Rcpp::List columns(columnsSEXP);
  Rcpp::CharacterVector types(typesSEXP);
  rcpp_result_gen = ris_records_cpp(types, columns, tags, kinds, path);
  return rcpp_result_gen;
  END_RCPP
}

// mode is a bare int at this point: conversion proves that it is one number, not that it is in the
// range the routine knows.
extern "C" SEXP _morvanel_latex_to_unicode_cpp(SEXP xSEXP, SEXP modeSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  int mode = Rcpp::as<int>(modeSEXP);
  Rcpp::CharacterVector x(xSEXP);
  rcpp_result_gen = latex_to_unicode_cpp(x, mode);
  return rcpp_result_gen;
  END_RCPP
}

extern "C" SEXP _morvanel_split_names_cpp(SEXP xSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::CharacterVector x(xSEXP);
  rcpp_result_gen = split_names_cpp(x);
  return rcpp_result_gen;
  END_RCPP
}

extern "C" SEXP _morvanel_brace_organisations_cpp(SEXP xSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::CharacterVector x(xSEXP);
  rcpp_result_gen = brace_organisations_cpp(x);
  return rcpp_result_gen;
  END_RCPP
}

// Ten arguments, the longest scalar list here. The generator state is read when the scope opens
// and written back when it closes, so an R function called through progress in between must not
// draw random numbers.
extern "C" SEXP _morvanel_lda_fit_cpp(SEXP docsSEXP, SEXP vocab_sizeSEXP, SEXP n_topicsSEXP,
                                      SEXP alphaSEXP, SEXP betaSEXP, SEXP n_iterSEXP,
                                      SEXP loglik_everySEXP, SEXP samplerSEXP, SEXP progressSEXP,
                                      SEXP progress_everySEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  int progress_every = Rcpp::as<int>(progress_everySEXP);
  int sampler = Rcpp::as<int>(samplerSEXP);
  int loglik_every = Rcpp::as<int>(loglik_everySEXP);
  int n_iter = Rcpp::as<int>(n_iterSEXP);
  double beta = Rcpp::as<double>(betaSEXP);
  double alpha = Rcpp::as<double>(alphaSEXP);
  int n_topics = Rcpp::as<int>(n_topicsSEXP);
  int vocab_size = Rcpp::as<int>(vocab_sizeSEXP);
  Rcpp::List docs(docsSEXP);
  rcpp_result_gen = lda_fit_cpp(docs, vocab_size, n_topics, alpha, beta, n_iter, loglik_every,
                                sampler, progressSEXP, progress_every);
  return rcpp_result_gen;
  END_RCPP
}

// Defined in r_testing.cpp, for the tests only.
extern "C" SEXP _morvanel_test_interrupt_at(SEXP routineSEXP, SEXP argsSEXP, SEXP atSEXP);
// Both declarations give the table below an address to register; extern "C" must match the
// definitions, or the linker will not find the names.
extern "C" SEXP _morvanel_test_write_budget(SEXP bytesSEXP);

extern "C" SEXP _morvanel_cited_parse_cpp(SEXP fieldsSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::CharacterVector fields(fieldsSEXP);
  rcpp_result_gen = cited_parse_cpp(fields);
  return rcpp_result_gen;
  END_RCPP
}

// The call passes abbrev_full before abbrev_short. Both are character vectors, so exchanging them
// would compile.
extern "C" SEXP _morvanel_cited_link_cpp(SEXP itemsSEXP, SEXP abbrev_fullSEXP,
                                         SEXP abbrev_shortSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::CharacterVector abbrev_short(abbrev_shortSEXP);
  Rcpp::CharacterVector abbrev_full(abbrev_fullSEXP);
  Rcpp::List items(itemsSEXP);
  rcpp_result_gen = cited_link_cpp(items, abbrev_full, abbrev_short);
  return rcpp_result_gen;
  END_RCPP
}

// The wrapper accepts a vector of any length; a demand for exactly one string would have to be
// made in the routine.
extern "C" SEXP _morvanel_tagged_table_cpp(SEXP textSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::CharacterVector text(textSEXP);
  rcpp_result_gen = tagged_table_cpp(text);
  return rcpp_result_gen;
  END_RCPP
}

// Declared by hand, so it must follow the definition. A changed parameter type gives another
// mangled name and an unresolved symbol, but a changed return type would not be noticed.
SEXP tagged_bib_cpp(Rcpp::CharacterVector inputs, Rcpp::LogicalVector is_file,
                    Rcpp::CharacterVector first, Rcpp::CharacterVector verbatim,
                    Rcpp::CharacterVector name_lists);

// The conversions have no effect on one another, so their order decides only which bad argument is
// reported first.
extern "C" SEXP _morvanel_tagged_bib_cpp(SEXP inputsSEXP, SEXP is_fileSEXP, SEXP firstSEXP,
                                         SEXP verbatimSEXP, SEXP name_listsSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::CharacterVector inputs(inputsSEXP);
  Rcpp::LogicalVector is_file(is_fileSEXP);
  Rcpp::CharacterVector first(firstSEXP);
  Rcpp::CharacterVector verbatim(verbatimSEXP);
  Rcpp::CharacterVector name_lists(name_listsSEXP);
  rcpp_result_gen = tagged_bib_cpp(inputs, is_file, first, verbatim, name_lists);
  return rcpp_result_gen;
  END_RCPP
}

// This prototype too must be kept equal to the definition, parameter types included.
SEXP plain_text_file_cpp(Rcpp::CharacterVector path, bool mark);

extern "C" SEXP _morvanel_plain_text_file_cpp(SEXP pathSEXP, SEXP markSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  Rcpp::CharacterVector path(pathSEXP);
  bool mark = Rcpp::as<bool>(markSEXP);
  rcpp_result_gen = plain_text_file_cpp(path, mark);
  return rcpp_result_gen;
  END_RCPP
}

// Differs from the parse entry above in its third argument, the list_fields names.
extern "C" SEXP _morvanel_bib_read_cpp(SEXP linesSEXP, SEXP clean_valuesSEXP,
                                       SEXP list_fieldsSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  // Copies the names into C++ strings, byte for byte. An NA element becomes the ordinary text
  // "NA".
  std::vector<std::string> list_fields = Rcpp::as<std::vector<std::string>>(list_fieldsSEXP);
  bool clean_values = Rcpp::as<bool>(clean_valuesSEXP);
  Rcpp::CharacterVector lines(linesSEXP);
  rcpp_result_gen = bib_read_cpp(lines, clean_values, list_fields);
  return rcpp_result_gen;
  END_RCPP
}

#include "line_counts.h"

// The lines of one string: list(length, count) of morvanel_lines::LineCounts
// for the byte `byteSEXP` (a one-byte string). An R string is shorter than
// 2^31 bytes, so every figure fits an R integer.
extern "C" SEXP _morvanel_line_counts_cpp(SEXP textSEXP, SEXP byteSEXP) {
  // The checks below stop at the first that fails, so no element is read from an argument that is
  // not a string vector of length one. LENGTH of a string counts bytes: "," passes as the byte,
  // while "", a two-byte UTF-8 letter and NA, stored as two characters, are refused.
  BEGIN_RCPP
  if (!Rf_isString(textSEXP) || XLENGTH(textSEXP) != 1 || STRING_ELT(textSEXP, 0) == NA_STRING ||
      !Rf_isString(byteSEXP) || XLENGTH(byteSEXP) != 1 || LENGTH(STRING_ELT(byteSEXP, 0)) != 1) {
    // Throws a C++ exception, which END_RCPP turns into the R error.
    Rcpp::stop("line_counts_cpp() takes one string and one byte");
  }
  // Needs no protection of its own: it belongs to textSEXP, which R keeps alive during the call.
  SEXP text = STRING_ELT(textSEXP, 0);
  // The view borrows R's bytes and takes its length from R, so the text is not copied before
  // counting.
  const morvanel_lines::LineCounts counts = morvanel_lines::count_per_line(
      std::string_view(CHAR(text), static_cast<std::size_t>(LENGTH(text))),
      CHAR(STRING_ELT(byteSEXP, 0))[0]);
  // The counts are copied into R vectors, which protect themselves while the list is built.
  Rcpp::IntegerVector length(counts.length.begin(), counts.length.end());
  Rcpp::IntegerVector count(counts.count.begin(), counts.count.end());
  // Returned directly, without a holder: there is no random-number scope here whose closing could
  // allocate after the list is made.
  return Rcpp::List::create(Rcpp::Named("length") = length, Rcpp::Named("count") = count);
  END_RCPP
}

// keep_text is a logical vector and may hold many values, while huge must be a single flag. Five
// of the eight arguments after text and paths' type are character vectors too, so the call order
// matters.
extern "C" SEXP _morvanel_xml_rows_cpp(SEXP textSEXP, SEXP pathsSEXP, SEXP keep_textSEXP,
                                       SEXP path_attributesSEXP, SEXP record_pathsSEXP,
                                       SEXP record_nameSEXP, SEXP parenthesisedSEXP,
                                       SEXP hugeSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  bool huge = Rcpp::as<bool>(hugeSEXP);
  Rcpp::CharacterVector parenthesised(parenthesisedSEXP);
  Rcpp::CharacterVector record_name(record_nameSEXP);
  Rcpp::CharacterVector record_paths(record_pathsSEXP);
  Rcpp::CharacterVector path_attributes(path_attributesSEXP);
  Rcpp::LogicalVector keep_text(keep_textSEXP);
  Rcpp::CharacterVector paths(pathsSEXP);
  Rcpp::CharacterVector text(textSEXP);
  rcpp_result_gen = xml_rows_cpp(text, paths, keep_text, path_attributes, record_paths, record_name,
                                 parenthesised, huge);
  return rcpp_result_gen;
  END_RCPP
}

// The text stays an R vector for the whole call, so the bytes that csl_read_cpp views without
// copying remain valid. A text that is not one string raises an error, whereas malformed JSON
// comes back as an ordinary list with an `error` element.
extern "C" SEXP _morvanel_csl_read_cpp(SEXP textSEXP, SEXP name_keysSEXP, SEXP date_keysSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  std::vector<std::string> date_keys = Rcpp::as<std::vector<std::string>>(date_keysSEXP);
  std::vector<std::string> name_keys = Rcpp::as<std::vector<std::string>>(name_keysSEXP);
  Rcpp::CharacterVector text(textSEXP);
  rcpp_result_gen = csl_read_cpp(text, name_keys, date_keys);
  return rcpp_result_gen;
  END_RCPP
}

// columns and raw are not wrapped as Rcpp::List, which would coerce other types to a list;
// csl_write_cpp can thus see their real type and refuse it.
extern "C" SEXP _morvanel_csl_write_cpp(SEXP columnsSEXP, SEXP rawSEXP, SEXP nSEXP,
                                        SEXP wholeSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  // Chooses the type of the result: true gives one raw vector with the bytes of the file, false a
  // character vector of the objects.
  bool whole = Rcpp::as<bool>(wholeSEXP);
  // NA and NaN pass the conversion but fail the test `n >= 0` in the routine. A fraction is cut
  // off there, so 2.9 means 2 rows.
  double n = Rcpp::as<double>(nSEXP);
  rcpp_result_gen = csl_write_cpp(columnsSEXP, rawSEXP, n, whole);
  return rcpp_result_gen;
  END_RCPP
}

// The arguments and the result pass through as raw SEXPs. With no scope to close after the call,
// nothing here allocates once the routine has returned, so the result needs no holder.
extern "C" SEXP _morvanel_split_trimmed_cpp(SEXP xSEXP, SEXP splitSEXP) {
  BEGIN_RCPP
  return split_trimmed_cpp(xSEXP, splitSEXP);
  END_RCPP
}

// Even n goes on unconverted, so the routine reads and checks all four arguments; this entry only
// catches exceptions.
extern "C" SEXP _morvanel_collapse_by_cpp(SEXP idxSEXP, SEXP valuesSEXP, SEXP sepSEXP, SEXP nSEXP) {
  BEGIN_RCPP
  return collapse_by_cpp(idxSEXP, valuesSEXP, sepSEXP, nSEXP);
  END_RCPP
}

// The number in a row must equal the parameter count of its function. The cast to DL_FUNC hides
// the signature from the compiler, but R compares the number with the arguments of a .Call, so
// lda_foldin, with 12, is refused when given 11. The row of nulls ends the table; rows placed
// after it would not be read.
static const R_CallMethodDef CallEntries[] = {
    {"_morvanel_bib_parse_cpp", (DL_FUNC)&_morvanel_bib_parse_cpp, 2},
    {"_morvanel_lda_gibbs_cpp", (DL_FUNC)&_morvanel_lda_gibbs_cpp, 7},
    {"_morvanel_refworks_to_bib", (DL_FUNC)&_morvanel_refworks_to_bib, 1},
    {"_morvanel_cosine_sparse_cpp", (DL_FUNC)&_morvanel_cosine_sparse_cpp, 3},
    {"_morvanel_doc_term_counts_cpp", (DL_FUNC)&_morvanel_doc_term_counts_cpp, 8},
    {"_morvanel_lda_foldin_cpp", (DL_FUNC)&_morvanel_lda_foldin_cpp, 12},
    {"_morvanel_tagged_read_cpp", (DL_FUNC)&_morvanel_tagged_read_cpp, 2},
    {"_morvanel_dedup_cpp", (DL_FUNC)&_morvanel_dedup_cpp, 5},
    {"_morvanel_normalise_title_cpp", (DL_FUNC)&_morvanel_normalise_title_cpp, 1},
    {"_morvanel_neighbors_cpp", (DL_FUNC)&_morvanel_neighbors_cpp, 7},
    {"_morvanel_top_columns_cpp", (DL_FUNC)&_morvanel_top_columns_cpp, 2},
    {"_morvanel_table_keys_cpp", (DL_FUNC)&_morvanel_table_keys_cpp, 5},
    {"_morvanel_bib_entries_cpp", (DL_FUNC)&_morvanel_bib_entries_cpp, 7},
    {"_morvanel_ris_records_cpp", (DL_FUNC)&_morvanel_ris_records_cpp, 5},
    {"_morvanel_latex_to_unicode_cpp", (DL_FUNC)&_morvanel_latex_to_unicode_cpp, 2},
    {"_morvanel_split_names_cpp", (DL_FUNC)&_morvanel_split_names_cpp, 1},
    {"_morvanel_brace_organisations_cpp", (DL_FUNC)&_morvanel_brace_organisations_cpp, 1},
    {"_morvanel_dedup_rule_names_cpp", (DL_FUNC)&_morvanel_dedup_rule_names_cpp, 0},
    {"_morvanel_test_interrupt_at", (DL_FUNC)&_morvanel_test_interrupt_at, 3},
    {"_morvanel_lda_fit_cpp", (DL_FUNC)&_morvanel_lda_fit_cpp, 10},
    {"_morvanel_test_write_budget", (DL_FUNC)&_morvanel_test_write_budget, 1},
    {"_morvanel_cited_parse_cpp", (DL_FUNC)&_morvanel_cited_parse_cpp, 1},
    {"_morvanel_cited_link_cpp", (DL_FUNC)&_morvanel_cited_link_cpp, 3},
    {"_morvanel_tagged_table_cpp", (DL_FUNC)&_morvanel_tagged_table_cpp, 1},
    {"_morvanel_bib_read_cpp", (DL_FUNC)&_morvanel_bib_read_cpp, 3},
    {"_morvanel_line_counts_cpp", (DL_FUNC)&_morvanel_line_counts_cpp, 2},
    {"_morvanel_tagged_bib_cpp", (DL_FUNC)&_morvanel_tagged_bib_cpp, 5},
    {"_morvanel_plain_text_file_cpp", (DL_FUNC)&_morvanel_plain_text_file_cpp, 2},
    {"_morvanel_xml_rows_cpp", (DL_FUNC)&_morvanel_xml_rows_cpp, 8},
    {"_morvanel_csl_read_cpp", (DL_FUNC)&_morvanel_csl_read_cpp, 3},
    {"_morvanel_csl_write_cpp", (DL_FUNC)&_morvanel_csl_write_cpp, 4},
    {"_morvanel_split_trimmed_cpp", (DL_FUNC)&_morvanel_split_trimmed_cpp, 2},
    {"_morvanel_collapse_by_cpp", (DL_FUNC)&_morvanel_collapse_by_cpp, 4},
    {nullptr, nullptr, 0}};

// R finds this function by its name, R_init_ followed by the library's name, and runs it when the
// library is loaded.
extern "C" void R_init_morvanel(DllInfo* dll) {
  // The null arguments stand for the .C, .Fortran and .External tables, none of which exist here.
  R_registerRoutines(dll, nullptr, CallEntries, nullptr, nullptr);
  // Turns off the search for unregistered symbols, so an entry function without a row in
  // CallEntries cannot be reached by name from R, even though it is compiled in.
  R_useDynamicSymbols(dll, FALSE);
}
