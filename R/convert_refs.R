#' Convert exports of any format to BibTeX
#'
#' Reads bibliography exports with [read_refs()] and writes their records
#' as BibTeX entries with the table writer of [write_bib()]: one entry per
#' record, files in the order given, each with a citation key that is unique
#' within the call.
#'
#' BibTeX files are read as written (`clean = FALSE`) and their entries
#' written back as they stand; the records of every other format are plain
#' text and are written so that [read_bib()] reads the same text back (see
#' [write_bib()]). Each record's columns become its fields, except the
#' bookkeeping columns `file` and `format`; a column name that BibTeX could
#' not read as a field name (Web of Science writes `Early Access Date`)
#' has each run of blanks and delimiters made one hyphen
#' (`early-access-date`). An input whose format read_refs() cannot tell is
#' read as RIS or RefWorks, whose reader skips lines outside records, so no
#' such input makes the conversion fail.
#'
#' @section Keys:
#' Entries from BibTeX keep their keys; every other record gets a key made
#' of the first author's surname, the year and the first significant word of
#' the title, folded to ASCII and lower case (`lindqvist2021geometry`).
#' With `keys = "unique"` (the default) a BibTeX key that a BibTeX reader
#' could not read back (Scopus writes keys with spaces) is made by those
#' rules too, and a key that an earlier record of the call has gets the next
#' suffix: `a` to `z`, then `2`, `3`, and so on. `keys = "make"` makes every
#' key by the rules; `keys = "keep"` keeps the BibTeX keys and makes an
#' unusable or repeated one an error naming its records.
#'
#' The native conversion of one RIS or RefWorks export, which read_refs()
#' reads those formats with, is unchanged; its entries are those records
#' with their fields in the table's order.
#'
#' @param file Paths of one or more export files, or folders of them, in any
#'   format [read_refs()] reads.
#' @param text Instead of `file`, the lines of an export as a character
#'   vector (elements holding line feeds are split into lines; `NA` elements
#'   are ignored). Strings in a marked encoding are converted to UTF-8;
#'   others must be UTF-8.
#' @param output Optional path of a `.bib` file to write the entries to,
#'   separated by blank lines. It must not exist yet.
#' @param encoding The encoding of `file`; the text is converted to UTF-8.
#' @param format `"auto"` to recognise each file's format from its content,
#'   or the format of all of them (`"ris"`, `"refworks"`, `"bibtex"`, or
#'   another that [read_refs()] knows).
#' @param keys `"unique"`, `"make"` or `"keep"`: which keys to keep and
#'   which to make (see Keys).
#' @return A character vector with one BibTeX entry per record, in input
#'   order, each ending in a line feed; invisibly when `output` is given.
#' @section Errors:
#' A missing or unreadable file, a file holding NUL bytes, a file or `text`
#' that is not valid UTF-8 (or cannot be converted from `encoding`), a file
#' that plainly is another format than `format`, keys that cannot be kept
#' with `keys = "keep"`, an `output` file that already exists, and arguments
#' of the wrong type are errors.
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
                         format = "auto", keys = c("unique", "keep", "make")) {
  format <- check_convert_format(format)
  keys <- check_choice(keys, c("unique", "keep", "make"), "keys")
  if (!is.null(output)) {
    check_path(output, "output")
    # Refused before anything is read: an existing file or a directory.
    check_writable(output, "output", overwrite = FALSE)
  }
  file_missing <- missing(file)
  if (!is.null(text)) {
    check_one_source(file_missing)
    text <- check_text(text)
  } else if (file_missing) {
    abort_morvanel("`file` is missing: give export files, or `text`")
  } else {
    check_files(file)
  }
  sources <- convert_sources(if (file_missing) NULL else file, text, format, encoding)
  tagged <- if (keys != "keep") tagged_entries(sources) else list(sources = sources)
  entries <- tagged$entries %||% convert_table(tagged$sources, format, encoding, keys)
  if (is.null(output)) {
    return(entries)
  }
  write_entries(entries, output, "output", overwrite = FALSE)
  invisible(entries)
}

# Column names as BibTeX field names: a run of blanks or delimiters
# ("Early Access Date") becomes one hyphen, and a name that another column
# has already gets a number.
field_names <- function(names) {
  fixed <- gsub("[][:space:]{}(),=\"#%'~\\\\]+", "-", names, perl = TRUE)
  fixed <- gsub("^-+|-+$", "", fixed)
  fixed[!nzchar(fixed)] <- "field"
  make.unique(fixed, sep = "-")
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

# The inputs as a list of their paths and texts (one for `text`), with
# the format to read them as and their encoding. A file's text is read when
# it is first needed (tagged_entries(), read_one_ref_file()).
convert_sources <- function(file, text, format, encoding) {
  format <- check_format(format)
  check_encoding(encoding)
  if (is.null(file)) {
    text <- text[!is.na(text)]
    # Strings marked with their encoding are made UTF-8; others must be.
    bad <- which(Encoding(text) == "unknown" & !validUTF8(text))
    if (length(bad)) {
      abort_morvanel(sprintf(paste0("`text` is not valid UTF-8 (first at element %d); give ",
                                    "it in UTF-8, or with its encoding marked"), bad[[1]]),
                     "morvanel_error_file")
    }
    text <- enc2utf8(text)
    sources <- list(list(path = "<text>", text = paste(gsub("\r\n?", "\n", text,
                                                            useBytes = TRUE), collapse = "\n")))
  } else {
    sources <- lapply(folder_files(file), function(f) list(path = f, text = NULL))
  }
  attr(sources, "format") <- format
  attr(sources, "encoding") <- encoding
  sources
}

# The entries of RIS and RefWorks exports, read and written in one native
# pass with the same reader and table writer as the table path and so the
# same entries, as `entries`; NULL there when an input is of another
# format, or when the reading has something to tell (damage, no records),
# which the table path tells. `sources` are the inputs with the texts read
# so far. A large file whose head tells its format and that needs nothing
# done to its bytes is read natively, without an R string of its text.
tagged_entries <- function(sources) {
  format <- attr(sources, "format")
  inputs <- character(length(sources))
  is_file <- logical(length(sources))
  for (i in seq_along(sources)) {
    src <- sources[[i]]
    head <- if (is.null(src$text)) file_head(src$path, attr(sources, "encoding"))
    found <- if (is.null(head)) NA_character_ else detect_format(head)
    if (is.na(found) && is.null(src$text)) {
      src$text <- read_text(src$path, attr(sources, "encoding"), mark = FALSE)
      sources[[i]] <- src
    }
    this <- if (format != "auto" || is.na(found)) source_format(src, format) else found
    if (!this %in% c("ris", "refworks")) return(list(sources = sources))
    if (format != "auto") check_forced_format(if (is.na(found)) src$text else head, this, src$path)
    is_file[i] <- is.null(src$text)
    inputs[i] <- if (is_file[i]) src$path else src$text
  }
  entries <- native_errors(.Call(`_morvanel_tagged_bib_cpp`, inputs, is_file, core_columns,
                                 verbatim_fields, name_fields))
  list(entries = entries, sources = sources)
}

source_format <- function(src, format) {
  if (format == "auto" && grepl("[^ \t\r\n]", src$text, useBytes = TRUE)) {
    format <- detect_format(src$text)
    if (is.na(format)) format <- "refworks"
  }
  format
}

# The entries of the records of every input, read as one table with a
# `format` column, BibTeX as written (clean = FALSE), marked as read_refs()
# marks it.
convert_table <- function(sources, format, encoding, keys) {
  tables <- lapply(sources, function(src) {
    src$text <- src$text %||% read_text(src$path, encoding, mark = FALSE)
    read_one_ref_file(src$path, src$text, source_format(src, format), clean = FALSE, encoding,
                      rest = FALSE)
  })
  tab <- mark_bibtex_text(bind_refs(tables), bibtex_text_formats)
  raw <- bibtex_text_rows(tab)
  # BibTeX keeps its keys; records of other formats get keys by the rules,
  # and a key that repeats across the inputs gets a suffix.
  if (!is.null(tab$bibkey)) tab$bibkey[!tab$format %in% "bibtex"] <- NA_character_
  tab <- own_fields(tab)
  names(tab) <- field_names(names(tab))
  table_entries(tab, keys, !raw)
}
