#' Convert RIS and RefWorks exports to BibTeX
#'
#' Reads a bibliography export, in RIS or in the RefWorks tagged format, and
#' returns one BibTeX entry per record, each with a citation key that is
#' unique within the call.
#'
#' The format is detected from the lines: an input holding an RIS type line
#' (`TY  - JOUR`) anywhere is read as RIS, anything else as RefWorks. In RIS
#' a record runs from its `TY` line to `ER`; in RefWorks from one `RT` line
#' to the next. Lines that do not start with a tag continue the value before
#' them; blank lines, lines outside records and tags without a BibTeX use are
#' ignored, so no input makes the conversion fail.
#'
#' Each entry has its type (`article`, `book`, `incollection`,
#' `inproceedings`, `phdthesis`, `techreport` or `misc`) from the record's
#' reference type, and a key made of the first author's surname, the year and
#' the first significant word of the title, folded to ASCII and lower case
#' (`lindqvist2021geometry`). Keys that repeat get `a` to `z`, then `2`, `3`,
#' and so on. Names and other values are written as exported, with `#`, `$`,
#' `%`, `&` and `_` escaped; page ranges get `--`, resolver prefixes are
#' removed from DOIs, and unbalanced braces are balanced so that every entry
#' reads back whole. The year is written bare only when it is all digits
#' (`year = {n.d.}`). The `url` is the web link (RIS `UR`, RefWorks `UL`)
#' before the file links (RIS `L1`, `L2`, `L4`; RefWorks `LK`); when both
#' are there, the link is kept as `file`.
#' An author or editor written without a comma that reads
#' as an organisation (it holds "and", a word such as "Organization",
#' "Institute", "Committee" or "Inc", or a lower-case word that is no name
#' particle) is braced whole, `{World Health Organization}`, so that BibTeX
#' and [split_names()] keep it one name; "Jan van der Berg", "C. Munteanu"
#' and "Benton MJ" are written as they are.
#'
#' @param file Path of an RIS or RefWorks export file.
#' @param text Instead of `file`, the lines of an export as a character
#'   vector (elements holding line feeds are split into lines; `NA` elements
#'   are ignored).
#' @param output Optional path of a `.bib` file to write the entries to,
#'   separated by blank lines. It must not exist yet.
#' @param encoding The encoding of `file`; the text is converted to UTF-8.
#' @return A character vector with one BibTeX entry per record, in input
#'   order, each ending in a line feed; invisibly when `output` is given.
#' @section Errors:
#' A missing or unreadable file, a file holding NUL bytes, a file that is not
#' valid UTF-8 (or cannot be converted from `encoding`), an `output` file that
#' already exists, and arguments of the wrong type are errors.
#' @seealso [read_refs()] for the records as a data frame, [write_bib()].
#' @examples
#' ris <- system.file("extdata", "sample.ris", package = "morvanel")
#' entries <- convert_refs(ris)
#' cat(entries[1:2], sep = "\n")
#'
#' rw <- system.file("extdata", "sample-refworks.txt", package = "morvanel")
#' length(convert_refs(rw))
#'
#' cat(convert_refs(text = c("TY  - JOUR",
#'                           "AU  - Smith, John",
#'                           "TI  - Deep Learning",
#'                           "PY  - 2020",
#'                           "SP  - 12-19",
#'                           "ER  -")))
#' @export
convert_refs <- function(file, text = NULL, output = NULL, encoding = "UTF-8") {
  if (!is.null(output)) check_path(output, "output")
  lines <- refs_lines(file, text, encoding, missing(file))
  entries <- .Call(`_morvanel_refworks_to_bib`, lines)
  if (is.null(output)) {
    return(entries)
  }
  write_entries(entries, output, "output", overwrite = FALSE)
  invisible(entries)
}

#' Read RIS and RefWorks exports into a data frame
#'
#' Converts an export with [convert_refs()] and reads the entries back with
#' [read_bib()], so the records come out as the same entry table that
#' `read_bib()` gives for a `.bib` file.
#'
#' @inheritParams convert_refs
#' @param clean `TRUE` to clean field values of braces and escapes, `FALSE`
#'   to keep them as written in the entries. The exports' values are plain
#'   text, not LaTeX, so no LaTeX is converted; only in `author` and `editor`
#'   the braces around an organisation's name are kept, so that
#'   [split_names()] keeps it one name. `"braces"` removes those too.
#' @return A data frame with one row per record; see [read_bib()].
#' @examples
#' refs <- read_refs(system.file("extdata", "sample.ris", package = "morvanel"))
#' head(refs[, c("bibtype", "bibkey", "year", "title")])
#' @section Errors:
#' As for [convert_refs()], and `clean` must be `TRUE`, `FALSE` or `"braces"`.
#' @export
read_refs <- function(file, text = NULL, clean = TRUE, encoding = "UTF-8") {
  check_clean(clean)
  lines <- refs_lines(file, text, encoding, missing(file))
  entries <- .Call(`_morvanel_refworks_to_bib`, lines)
  if (!isTRUE(clean)) return(read_bib(text = entries, clean = clean))
  clean_fields(read_bib(text = entries, clean = FALSE), latex = FALSE)
}

#' Write BibTeX entries to a file
#'
#' Writes entries, such as those of [convert_refs()], as a `.bib` file in
#' UTF-8 with line feeds, one blank line between entries.
#'
#' @param entries A character vector of BibTeX entries.
#' @param file Path of the `.bib` file to write.
#' @param overwrite `TRUE` to replace an existing file; by default an
#'   existing file is an error and is left untouched.
#' @return `file`, invisibly.
#' @examples
#' entries <- convert_refs(system.file("extdata", "sample.ris", package = "morvanel"))
#' out <- tempfile(fileext = ".bib")
#' write_bib(entries, out)
#' nrow(read_bib(out)) == length(entries)
#' @section Errors:
#' `entries` that is not a character vector without `NA`, a `file` that
#' already exists (unless `overwrite = TRUE`), is a directory or cannot be
#' written are errors naming the argument and the path.
#' @export
write_bib <- function(entries, file, overwrite = FALSE) {
  check_entries(entries)
  check_path(file, "file")
  check_flag(overwrite, "overwrite")
  write_entries(entries, file, "file", overwrite)
  invisible(file)
}

# The lines of an export, from `file` or `text`, as UTF-8 strings, one line
# per element: the native readers take every element as one line, so a file
# is split at line feeds here, and so is a `text` element holding several.
refs_lines <- function(file, text, encoding, file_missing) {
  check_encoding(encoding)
  if (!is.null(text)) {
    check_one_source(file_missing)
    text <- check_text(text)
    # A string holding a whole export is taken as the lines it holds.
    if (any(grepl("\n", text, fixed = TRUE, useBytes = TRUE))) {
      pieces <- strsplit(text, "\n", fixed = TRUE, useBytes = TRUE)
      pieces[lengths(pieces) == 0L] <- ""
      text <- unlist(pieces, use.names = FALSE)
    }
    return(text)
  }
  if (file_missing) {
    abort_morvanel("`file` is missing: give an RIS or RefWorks file, or `text`")
  }
  check_path(file, "file")
  strsplit(read_text(file, encoding, mark = FALSE), "\n", fixed = TRUE, useBytes = TRUE)[[1L]]
}
