// The routines behind the registered .Call entries of r_init.cpp.
#ifndef MORVANEL_R_ROUTINES_H
#define MORVANEL_R_ROUTINES_H

#include <Rcpp.h>

#include "r_host.h"

// The text-mining routines take the interrupt check that their core calls
// between units of work, so that a test can inject one that fires on cue.
using CheckInterrupt = void (*)();

SEXP bib_parse_cpp(Rcpp::CharacterVector lines, bool clean_values);
// The reader behind read_bib() and read_refs(): bib_parse_cpp, with repeated
// fields merged (the names in `list_fields` joined, others last-wins and
// named in the attribute "repeated").
SEXP bib_read_cpp(Rcpp::CharacterVector lines, bool clean_values,
                  std::vector<std::string> list_fields);
SEXP lda_gibbs_cpp(Rcpp::List docs, int vocab_size, int n_topics, double alpha, double beta,
                   int n_iter, int loglik_every,
                   CheckInterrupt check_interrupt = &morvanel_r::check_interrupt);
SEXP refworks_to_bib(Rcpp::CharacterVector lines);
// The topic model by the sampler chosen (0 exact, 1 sparse buckets), calling
// the R function `progress` (when one) every `progress_every` sweeps.
SEXP lda_fit_cpp(Rcpp::List docs, int vocab_size, int n_topics, double alpha, double beta,
                 int n_iter, int loglik_every, int sampler, SEXP progress, int progress_every,
                 CheckInterrupt check_interrupt = &morvanel_r::check_interrupt);
SEXP cosine_sparse_cpp(Rcpp::List ids, Rcpp::List weights, int vocab_size,
                       CheckInterrupt check_interrupt = &morvanel_r::check_interrupt);
SEXP doc_term_counts_cpp(SEXP text, SEXP stopwords, bool keep_numbers, int min_length,
                         double min_count, double max_doc_share, SEXP vocabulary, bool clean);
SEXP lda_foldin_cpp(Rcpp::IntegerVector fold_p, Rcpp::IntegerVector fold_i,
                    Rcpp::NumericVector fold_x, Rcpp::IntegerVector eval_p,
                    Rcpp::IntegerVector eval_i, Rcpp::NumericVector eval_x, Rcpp::NumericMatrix phi,
                    double alpha, int n_iter, int burn_in, SEXP progress, int progress_every);
SEXP table_keys_cpp(Rcpp::CharacterVector keys, Rcpp::CharacterVector author,
                    Rcpp::CharacterVector editor, Rcpp::CharacterVector year,
                    Rcpp::CharacterVector title);
SEXP bib_entries_cpp(Rcpp::CharacterVector types, Rcpp::CharacterVector keys, Rcpp::List columns,
                     Rcpp::CharacterVector names, Rcpp::IntegerVector modes,
                     Rcpp::LogicalVector escape, Rcpp::CharacterVector path);
SEXP ris_records_cpp(Rcpp::CharacterVector types, Rcpp::List columns, Rcpp::CharacterVector tags,
                     Rcpp::IntegerVector kinds, Rcpp::CharacterVector path);

// MEDLINE or Web of Science tagged lines to one character column per tag,
// with an attribute "damage" (kind, line) when records were cut short or
// tag lines dropped.
SEXP tagged_read_cpp(Rcpp::CharacterVector lines, std::string format);
// The text of an RIS or RefWorks export (one string) to the record table:
// one character column per entry field or leftover tag, with a "damage"
// attribute as above.
SEXP tagged_table_cpp(Rcpp::CharacterVector text);

SEXP dedup_cpp(Rcpp::List fields, double n_records, Rcpp::CharacterVector rules_off, int threads,
               SEXP progress);
SEXP dedup_rule_names_cpp();
SEXP normalise_title_cpp(Rcpp::CharacterVector titles);
SEXP neighbors_cpp(SEXP x, SEXP y, int vocab_size, int k, double min_sim, int threads, int tile);
SEXP top_columns_cpp(SEXP sim, int k);
// mode: 0 text, 1 a name list, 2 braces and escapes only.
SEXP latex_to_unicode_cpp(Rcpp::CharacterVector x, int mode);
SEXP split_names_cpp(Rcpp::CharacterVector x);
// Each single name that reads as an organisation, braced whole.
SEXP brace_organisations_cpp(Rcpp::CharacterVector x);
// The parts of each string at a separator, trimmed; NULL for R's own route.
SEXP split_trimmed_cpp(SEXP x, SEXP split);
// Values joined per record; NULL for R's own route.
SEXP collapse_by_cpp(SEXP idx, SEXP values, SEXP sep, SEXP n);
// Cited references of each field, one row per reference.
SEXP cited_parse_cpp(Rcpp::CharacterVector fields);
// The cited work of each item, with the rule and the partner that joined it.
SEXP cited_link_cpp(Rcpp::List items, Rcpp::CharacterVector abbrev_full,
                    Rcpp::CharacterVector abbrev_short);
// The items of a CSL-JSON export (one string): columns of text and the
// persons of the name variables.
SEXP csl_read_cpp(Rcpp::CharacterVector text, std::vector<std::string> name_keys,
                  std::vector<std::string> date_keys);
// Named lists of character columns (text, and JSON written as it is) as
// CSL-JSON objects, one per row: the whole file's bytes (a raw vector), or
// each row as a string.
SEXP csl_write_cpp(SEXP columns, SEXP raw, double n, bool whole);

// The rows of an XML export's records: the elements at the paths asked for.
SEXP xml_rows_cpp(Rcpp::CharacterVector text, Rcpp::CharacterVector paths,
                  Rcpp::LogicalVector keep_text, Rcpp::CharacterVector path_attributes,
                  Rcpp::CharacterVector record_paths, Rcpp::CharacterVector record_name,
                  Rcpp::CharacterVector parenthesised, bool huge);

#endif
