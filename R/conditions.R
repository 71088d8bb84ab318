#' Conditions signalled by morvanel
#'
#' Every error and warning the package signals has class `morvanel_error` or
#' `morvanel_warning`, one of the classes below, and the class of the kind of
#' condition (`rlang_error`, `error`, `condition`), so a program can catch one
#' kind with [tryCatch()] or muffle one kind of warning with
#' [withCallingHandlers()]. The message names the function the user called,
#' as in "Error in `read_refs()`:".
#'
#' Messages are short sentences: the problem first ("`k` must be a whole
#' number of 2 or more."), then where helpful bullets with what was found
#' and a hint. An argument is named in backticks as the caller wrote it, a
#' file in single quotes.
#'
#' @section Errors:
#' \describe{
#'   \item{`morvanel_error_argument`}{An argument of the wrong type, length or
#'     value, named in the message as "`arg` must be ...". Also the errors of
#'     the native routines about their input, with their own text: a word id
#'     out of range ("Word id out of range."), ids and weights of different
#'     lengths, and Rcpp's conversion errors ("Not compatible with requested
#'     type: ...", "Expecting a single value: ...").}
#'   \item{`morvanel_error_file`}{A file that cannot be read, decoded or
#'     written, a directory given as a file, or an export whose format cannot
#'     be told.}
#'   \item{`morvanel_error_format`}{Also of class `morvanel_error_file`: a
#'     file whose content cannot be read as its format (malformed XML, JSON or
#'     CSV, or records nested in records); the message names the file and the
#'     format.}
#'   \item{`morvanel_error_exists`}{An output file that exists and was left
#'     untouched, because `overwrite` is `FALSE`.}
#'   \item{`morvanel_error_limit`}{Input or a result too large for R: more
#'     rows, entries or characters than an R vector or string can hold.}
#'   \item{`morvanel_error_internal`}{A check of the package's own consistency
#'     failed, or the native code failed in a way it does not name; please
#'     report it.}
#'   \item{`morvanel_error_fit`}{One of the fits of [search_k()] failed; the
#'     message names its `k` and seed.}
#'   \item{`morvanel_error_dependency`}{A suggested package that the function
#'     needs (igraph for [as_igraph()]) is not installed.}
#' }
#'
#' @section Warnings:
#' \describe{
#'   \item{`morvanel_warning_cut_short`}{BibTeX input ended inside an entry:
#'     a closing brace, parenthesis or quote is missing. The entry keeps the
#'     fields read before the next entry or the end of the text; the message
#'     names the file and line of each such entry.}
#'   \item{`morvanel_warning_repeated_field`}{A BibTeX entry gives a field
#'     that holds one value (not a list field such as `keywords`) more than
#'     once: the last value is kept; the message names the file, line and key
#'     of each such entry and the field.}
#'   \item{`morvanel_warning_no_records`}{Input that holds more than blank
#'     lines gave no record: BibTeX input without any entry (the message says
#'     which format it looks like), or an export that looks like its format
#'     but holds no record.}
#'   \item{`morvanel_warning_parser`}{The library that parses a format
#'     (XML, JSON or CSV) remarked on a file's content; the message names the
#'     file and the format, then gives the library's own words.}
#'   \item{`morvanel_warning_dropped_record`}{Records that could not be read
#'     were left out: tag lines outside any record (a damaged `TY` or `PT`
#'     line), or CSL-JSON items that are not objects; the message names the
#'     file and the lines or items.}
#'   \item{`morvanel_warning_split_record`}{A Web of Science tab-delimited
#'     record split over several lines by a line break inside a value was
#'     joined again; the message names the lines.}
#'   \item{`morvanel_warning_field_count`}{A Web of Science tab-delimited row
#'     has more or fewer fields than the header; the message names the lines.}
#'   \item{`morvanel_warning_unclosed_quote`}{A CSV export has a quote that
#'     is never closed, so the rows after it may stand in one cell.}
#'   \item{`morvanel_warning_file_skipped`}{`read_refs(on_error = "warn")`
#'     left out a file it could not read, naming it and why.}
#'   \item{`morvanel_warning_no_references`}{The cited-reference columns
#'     given to [cited_references()] hold text but no reference.}
#'   \item{`morvanel_warning_no_year`}{[topic_prevalence()] was given no
#'     year it could read.}
#'   \item{`morvanel_warning_review`}{A reviewer's decision could not be
#'     applied as given: a split undone by other joins, or records that are
#'     not in the table.}
#'   \item{`morvanel_warning_no_decisions`}{A review file holds no keep or
#'     split decision.}
#' }
#' @name morvanel_conditions
#' @keywords internal
NULL

# The call of the exported function the user called, as `name()`, or NULL
# when there is none. The frames are followed from the one signalling
# towards the user by their callers, and the last exported function met is
# taken: an error noticed by an internal reader under read_refs() is
# read_refs()'s, while in write_bib(read_bib(...)) an error of the argument
# is read_bib()'s, since R evaluates it for the user. An S3 method is named
# by its generic ("predict()").
morvanel_call <- function() {
  ns <- topenv(environment(morvanel_call))
  parents <- sys.parents()
  named <- NULL
  found <- NULL
  frame <- sys.nframe()
  while (frame > 0L) {
    fn <- sys.function(frame)
    if (identical(environment(fn), ns)) {
      if (is.null(named)) named <- user_functions(ns)
      for (i in seq_along(named)) {
        if (identical(fn, named[[i]])) found <- names(named)[[i]]
      }
    }
    frame <- parents[[frame]]
  }
  if (is.null(found)) NULL else call(found)
}

# The functions a user calls by name: the exports defined here, and the S3
# methods registered for other generics, each under the generic's name.
user_functions <- function(ns) {
  exports <- intersect(getNamespaceExports(ns), ls(ns, all.names = TRUE))
  out <- mget(exports, envir = ns, mode = "function", ifnotfound = list(NULL))
  methods <- getNamespaceInfo(ns, "S3methods")
  if (length(methods)) {
    fns <- ifelse(is.na(methods[, 4L]), paste(methods[, 1L], methods[, 2L], sep = "."),
                  methods[, 4L])
    out <- c(out, stats::setNames(mget(fns, envir = ns, mode = "function",
                                       ifnotfound = list(NULL)), methods[, 1L]))
  }
  out[!vapply(out, is.null, TRUE)]
}

# The condition class of an error thrown in the native code, by the type of
# the C++ exception (Rcpp puts it first in the R condition's class): the
# core throws std::invalid_argument or std::out_of_range for bad input and
# std::length_error for a result too large for R.
native_error_classes <- c(
  "std::invalid_argument" = "morvanel_error_argument",
  "std::out_of_range" = "morvanel_error_argument",
  "Rcpp::not_compatible" = "morvanel_error_argument",
  "std::length_error" = "morvanel_error_limit",
  "morvanel_bib::ExpansionLimit" = "morvanel_error_limit",
  "std::bad_alloc" = "morvanel_error_limit"
)

# The value of `expr`, a .Call() of a native routine. An error raised inside
# reaches the user with the routine's own message, unchanged, as a classed
# error of the function they called; an interrupt, and an error of ours
# raised while the arguments are computed, pass through. (The call is
# written out at each use, so that R CMD check sees every routine named.)
native_errors <- function(expr) {
  tryCatch(expr, error = function(e) {
    if (inherits(e, "morvanel_error")) rlang::cnd_signal(e)
    class <- native_error_classes[class(e)[[1L]]]
    if (is.na(class)) class <- "morvanel_error_internal"
    cli::cli_abort(cli_literal(conditionMessage(e)), class = c(class, "morvanel_error"),
                   call = morvanel_call())
  })
}

# Runs `expr`, in which another package parses a file; a warning it gives
# about the content reaches the user as a classed warning of the function
# they called, naming the input (`what`, such as "file 'a.csv' read as
# scopus_csv") before the parser's own words.
parser_warnings <- function(what, expr) {
  withCallingHandlers(expr, warning = function(w) {
    if (inherits(w, "morvanel_warning")) return()
    warn_morvanel(sprintf("%s: %s", what, conditionMessage(w)), "morvanel_warning_parser")
    invokeRestart("muffleWarning")
  })
}
