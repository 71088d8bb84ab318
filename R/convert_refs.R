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
#' (`year = {n.d.}`). The `url` is the first link: RefWorks `LK`, else
#' `UL`; RIS `UR` and `L1`, whichever comes first. No link is written as
#' `file`.
#' An author or editor written without a comma that reads
#' as an organisation (it holds "and", a word such as "Organization",
#' "Institute", "Committee" or "Inc", or a lower-case word that is no name
#' particle) is braced whole, `{World Health Organization}`, so that BibTeX
#' and [split_names()] keep it one name; "Jan van der Berg", "C. Munteanu"
#' and "Benton MJ" are written as they are.
#'
#' @section Several files and other formats:
#' Given several files, or a file that is not an RIS or RefWorks export,
#' `convert_refs()` reads every record with [read_refs()] (BibTeX files as
#' written, with `clean = FALSE`) and writes one entry per record, files in
#' the order given, as [write_bib()] writes a table. Entries from BibTeX keep
#' their keys; every other record gets a key by the rules above, and a key
#' that another record of the call already has gets the next suffix, so keys
#' are unique across everything converted in one call. A single RIS or
#' RefWorks export is converted as described above, byte for byte.
#'
#' @param file Paths of one or more export files (RIS, RefWorks, BibTeX, or
#'   any format [read_refs()] reads).
#' @param text Instead of `file`, the lines of an export as a character
#'   vector (elements holding line feeds are split into lines; `NA` elements
#'   are ignored).
#' @param output Optional path of a `.bib` file to write the entries to,
#'   separated by blank lines. It must not exist yet.
#' @param encoding The encoding of `file`; the text is converted to UTF-8.
#' @param format `"auto"` to recognise each file's format from its content,
#'   or the format of all of them (`"ris"`, `"refworks"`, `"bibtex"`, or
#'   another that [read_refs()] knows).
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
convert_refs <- function(file, text = NULL, output = NULL, encoding = "UTF-8",
                         format = "auto") {
  format <- check_convert_format(format)
  if (!is.null(output)) check_path(output, "output")
  file_missing <- missing(file)
  if (!is.null(text)) check_one_source(file_missing)
  if (!file_missing) check_files(file)
  entries <- NULL
  # One RIS or RefWorks export goes straight through the native conversion;
  # so does anything else that read_refs() could not read either.
  if ((file_missing || length(file) == 1L) && format %in% c("auto", "ris", "refworks")) {
    lines <- refs_lines(if (file_missing) NULL else file, text, encoding, file_missing)
    detected <- if (format == "auto") detect_format_lines(lines) else format
    native <- is.na(detected) || detected %in% c("ris", "refworks")
    if (native) {
      entries <- native_errors(.Call(`_morvanel_refworks_to_bib`, lines))
    } else if (!is.null(text)) {
      text <- lines
    }
  }
  if (is.null(entries)) {
    tab <- convert_table(if (file_missing) NULL else file, text, format, encoding)
    # BibTeX keeps its keys; records of other formats get keys by the rules,
    # and a key that repeats across the inputs gets a suffix.
    from_bib <- tab$format %in% "bibtex"
    given <- if (is.null(tab$bibkey)) rep(NA_character_, nrow(tab)) else tab$bibkey
    tab$bibkey <- ifelse(from_bib, given, NA_character_)
    # BibTeX is BibTeX text already; the values of the other formats, RIS
    # and RefWorks included, are plain text.
    plain <- !tab$format %in% "bibtex"
    tab <- own_fields(tab)
    entries <- table_entries(tab, "unique", plain)
  }
  if (is.null(output)) {
    return(entries)
  }
  write_entries(entries, output, "output", overwrite = FALSE)
  invisible(entries)
}

check_convert_format <- function(format) {
  known <- c("auto", "bibtex", "ris", "refworks")
  # read_refs() knows more formats than these; it checks them itself.
  if (!is.character(format) || length(format) != 1L || is.na(format)) {
    abort_morvanel(sprintf("`format` must be one of %s, or another format read_refs() reads",
                           paste0("\"", known, "\"", collapse = ", ")))
  }
  format
}

# The records of every input as one table with a `format` column: BibTeX
# as BibTeX text (clean = FALSE), RIS and RefWorks with the fields of their
# entries only, other formats as read.
convert_table <- function(file, text, format, encoding) {
  format <- check_format(format)
  check_encoding(encoding)
  read_refs_table(file, text, format, clean = FALSE, encoding = encoding, rest = FALSE)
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
