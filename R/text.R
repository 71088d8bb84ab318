#' LaTeX to plain Unicode text
#'
#' Turns LaTeX markup, as found in BibTeX field values, into the text a
#' reader sees. [read_bib()] applies it to every field with `clean = TRUE`.
#'
#' The conversion is one pass over the raw value, before any brace is
#' removed:
#'
#' - accents in all their spellings (`\"u`, `{\"u}`, `\"{u}`, `{\'{E}}`,
#'   `\c{c}`, `\v{s}`, `\H{o}`, `\k{a}`, `\=a`, `\.z`, `\u{g}`, `\r{a}`,
#'   `\d{s}`, `\b{k}`, `\t{oo}`, with dotless `\i` and `\j`) give composed
#'   characters where Unicode has them, else the letter and a combining mark;
#' - letters (`\ss`, `\o`, `\O`, `\aa`, `\AA`, `\ae`, `\AE`, `\oe`, `\OE`,
#'   `\l`, `\L`, `\i`, `\j`, `\dh`, `\th`, `\ng`, ...), text symbols (`\&`,
#'   `\%`, `\$`, `\#`, `\_`, `\{`, `\}`, `\textendash`, `\textemdash`,
#'   `\textquoteright`, `\copyright`, `\S`, ...) and the logos of the TeX
#'   world (`\TeX`, `\LaTeX`, `\BibTeX`, ...);
#' - `~` becomes a no-break space, `--` an en dash, `---` an em dash,
#'   ` `` ` and `''` curly double quotes; single quotes stay as written;
#' - font, size and box commands give their text (`\emph{x}`, `\textbf{x}`,
#'   `{\em x}`, `{\it x}`, `\mbox{x}`, ...); `\textsuperscript{2}` and
#'   `\textsubscript{2}` give superscript and subscript digits;
#' - simple math: `$` is removed, Greek letters and common symbols (`\pm`,
#'   `\times`, `\leq`, `\geq`, `\approx`, `\sim`, `\infty`, `\to`, ...)
#'   become characters, `^` and `_` give superscript and subscript digits
#'   and signs (`$^{13}$C` is "¹³C", `$^\circ$C` is "°C"), other letters stay
#'   as they are; a `$` without a partner later in the value is a dollar sign;
#' - `\url{...}` and `\path|...|` are copied as written, `\href{url}{text}`
#'   gives its text, and `\noopsort{...}` (the sorting trick of BibTeX
#'   styles) gives nothing;
#' - grouping braces are removed and whitespace folds into single spaces.
#'
#' A command the tables do not know keeps its name with the backslash
#' (`\foo`), followed by a space so that it is never glued to the next word;
#' its arguments pass as text, one space apart (`\foo{a}{b}` gives
#' `"\foo a b"`). So a backslash left in the result always starts the name of
#' such a command.
#'
#' @param x A character vector of LaTeX text, such as the raw field values
#'   of `read_bib(clean = FALSE)`.
#' @param names `TRUE` when `x` holds author or editor lists: then `~` is a
#'   plain space and a brace group around one whole name of several words
#'   keeps its braces (`{World Health Organization} and Smith, J.`), so that
#'   [split_names()] still sees one name.
#' @return A character vector as long as `x`, UTF-8; `NA` stays `NA`.
#' @section Errors:
#' `x` that is not a character vector and `names` that is not `TRUE` or
#' `FALSE` are errors.
#' @examples
#' latex_to_unicode(c("J{\\\"u}rgen M{\\\"{u}}ller", "50\\% of $\\alpha$-helices",
#'                    "Core\\textendash{}Shell", "$^{13}$C--NMR"))
#' @export
latex_to_unicode <- function(x, names = FALSE) {
  check_strings(x, "`x` must be a character vector")
  check_flag(names, "names")
  out <- native_errors(.Call(`_morvanel_latex_to_unicode_cpp`, enc2utf8(as.character(x)),
                             if (names) 1L else 0L))
  names(out) <- names(x)
  out
}

#' Split author and editor lists into names
#'
#' Splits each author or editor list into names and each name into its
#' parts, for counting and matching authors.
#'
#' Names are separated by `" and "` outside braces (in any case). Each name
#' follows BibTeX's grammar: `First von Last`, `von Last, First` or
#' `von Last, Jr, First`, where the von part is the run of words that start
#' in lower case (`Ludwig van Beethoven`, `de la Fontaine, Jean`). The forms
#' of RIS, MEDLINE and Web of Science are read too: `Family, Given`
#' (`Smith, JA`) and `Family GI`, a family name followed by up to three
#' capital initials (`Smith JA`, `van der Berg J`). `Jr`, `Sr`, `II`, `III`
#' and `IV` at the end of a name without a comma are suffixes.
#'
#' A name braced whole in the source, with several words inside, is an
#' organisation: it stays one name and comes back in `literal`
#' (`{Barnes and Noble, Inc.}`, `{World Health Organization}`). BibTeX's
#' `others` (et al.) gives a row whose `literal` is `"others"`.
#'
#' The lists may be raw (`read_bib(clean = FALSE)`) or cleaned: LaTeX in the
#' parts is converted as [latex_to_unicode()] does, braces are removed, and
#' ties are spaces. `read_bib(clean = TRUE)` and [read_refs()] keep the
#' braces around a whole organisation name in `author` and `editor`, and
#' [convert_refs()] braces an RIS or RefWorks author that reads as an
#' organisation, so those stay whole too. Plain text such as
#' `"Centers for Disease Control and Prevention and Smith, J."`, with no
#' braces, cannot be told apart from two names and is split at `" and "`.
#'
#' @param x A character vector of author or editor lists, one per entry, or
#'   a data frame such as [read_bib()] returns.
#' @param column With a data frame `x`, the name of the column to split
#'   (`"author"`, `"editor"`, ...).
#' @return A data frame with one row per name, in order:
#'   \describe{
#'     \item{row}{the element of `x` (or row of the data frame) the name
#'       comes from}
#'     \item{position}{the place of the name in its list, from 1}
#'     \item{family, given, von, suffix}{the parts of a person's name; `NA`
#'       when absent}
#'     \item{literal}{the whole name of an organisation, or `"others"`;
#'       `NA` for a person}
#'   }
#'   `NA` and empty elements give no rows.
#' @section Errors:
#' `x` that is neither a character vector nor a data frame, a data frame
#' without `column` or without such a column, and a `column` given with a
#' vector are errors.
#' @examples
#' split_names(c("J{\\\"u}rgen M{\\\"u}ller and van Beethoven, Ludwig",
#'               "{World Health Organization} and Smith JA and others"))
#'
#' bib <- read_bib(system.file("extdata", "sample.bib", package = "morvanel"))
#' authors <- split_names(bib, "author")
#' head(sort(table(authors$family), decreasing = TRUE))
#' @export
split_names <- function(x, column = NULL) {
  if (is.data.frame(x)) {
    if (is.null(column)) {
      abort_morvanel("`column` must name the column of `x` to split, such as \"author\"")
    }
    if (!is.character(column) || length(column) != 1L || is.na(column)) {
      abort_morvanel("`column` must be a single column name")
    }
    if (!column %in% names(x)) {
      abort_morvanel(sprintf("`column` must be a column of `x`; \"%s\" is not", column))
    }
    x <- x[[column]]
    check_strings(x, sprintf("`column` must name a character column; \"%s\" is not", column))
  } else {
    if (!is.null(column)) abort_morvanel("`column` must be NULL when `x` is not a data frame")
    check_strings(x, "`x` must be a character vector of name lists or a data frame")
  }
  cols <- native_errors(.Call(`_morvanel_split_names_cpp`, enc2utf8(as.character(x))))
  structure(cols, class = "data.frame", row.names = .set_row_names(length(cols$row)))
}

# Fields that hold name lists, and fields whose values are not LaTeX text
# (addresses and identifiers, read verbatim by BibTeX styles).
name_fields <- c("author", "editor", "bookauthor", "translator", "editora", "editorb",
                 "editorc", "annotator", "commentator", "holder", "introduction",
                 "foreword", "afterword")
verbatim_fields <- c("url", "doi", "eprint", "file", "pdf", "urlraw", "verba", "verbb",
                     "verbc")

# Cleans the field columns of a raw entry table: name lists and, with
# `latex`, all other text with latex_to_unicode(); identifiers, and without
# `latex` everything else, with the cleaning of braces and escapes only.
clean_fields <- function(tab, latex = TRUE) {
  cols <- unclass(tab)
  for (j in seq_along(cols)[-(1:2)]) {
    field <- names(cols)[[j]]
    mode <- if (field %in% name_fields) 1L else if (latex && !field %in% verbatim_fields) 0L else 2L
    cols[[j]] <- native_errors(.Call(`_morvanel_latex_to_unicode_cpp`, cols[[j]], mode))
  }
  # The table's own attributes, in its order, with the compact row names
  # that attributes() would expand.
  attributes(cols) <- list(names = names(cols), class = "data.frame",
                           row.names = .row_names_info(tab, 0L))
  cols
}
