# BibTeX text as table columns, cleaned as read_bib(clean = ) cleans; with
# `latex = FALSE` (values converted from plain-text exports) TRUE cleans
# braces and escapes but keeps organisations braced in name lists. Cleaned
# BibTeX (`latex`) gets the table's normal forms of pages and DOIs.
# With `where` (the path, or "<text>"), entries cut short are warned of as
# read_bib() warns of them.
read_bib_text <- function(text, clean, latex = TRUE, where = NULL) {
  tab <- parse_bib(text, identical(clean, "braces"),
                   if (is.null(where)) "the BibTeX text" else sprintf("file '%s'", where))
  cut <- attr(tab, "cut_short")
  repeated <- attr(tab, "repeated")
  attr(tab, "cut_short") <- attr(tab, "repeated") <- NULL
  if (!is.null(where)) {
    file <- if (where != "<text>") where
    if (!is.null(cut)) warn_cut_short(cut, file, text)
    if (!is.null(repeated)) warn_repeated(repeated, file, text)
  }
  if (isTRUE(clean)) tab <- clean_fields(tab, latex)
  tab <- as.list(tab)
  if (isTRUE(clean) && latex) {
    if (!is.null(tab$pages)) tab$pages <- page_ranges(tab$pages)
    if (!is.null(tab$doi)) tab$doi <- bare_doi(tab$doi)
  }
  tab
}

#' Read BibTeX into a data frame
#'
#' Reads BibTeX source, from one or more `.bib` files or from lines given as
#' `text`, and returns one row per entry: the entry type, the citation key and
#' one character column per field name.
#'
#' The reader is forgiving and never fails on the text itself: malformed
#' input is skipped up to the next `@`, and an entry that the text leaves
#' unterminated keeps whatever could be read of it. An entry whose closing
#' brace, parenthesis or quote is missing ends where the next entry begins: at
#' an entry head (an `@`, a type and an opening brace or parenthesis) where a
#' field name should be, or at a line starting with an entry head inside a
#' quoted value or inside a braced value that never closes. One warning per
#' call names the file and line of each entry cut short. A `@string`,
#' `@comment` or `@preamble` left open ends in the same way, at the next line
#' starting with an entry head, and is named in that warning too. Entry types are a
#' letter followed by letters, digits, `_` or `-` (`@web_page`). `@string`
#' macros and the month abbreviations (`jan` to `dec`, in any case) are
#' expanded, `#` concatenates, and `@comment` and `@preamble` are skipped.
#'
#' With `clean = TRUE` (the default) every field value becomes text as a
#' person would write it: LaTeX accents, letters, symbols, font commands and
#' simple math are converted to Unicode by [latex_to_unicode()], grouping
#' braces are dropped and runs of whitespace fold into single spaces; see
#' [latex_to_unicode()] for the details and examples.
#' Exceptions: in name lists (`author`, `editor` and the like) a tie is a
#' space and the braces around one whole organisation name are kept
#' ("Centers for Disease Control and Prevention" in braces), so that
#' [split_names()] keeps it one name; and `url`, `doi`, `eprint` and `file`
#' get the braces cleaning only, since their bytes are not LaTeX.
#'
#' The values stay what the entry says: `pages = {12--19}` reads with an en
#' dash, as LaTeX prints it, and a DOI keeps any resolver prefix;
#' [read_refs()] gives them the normal forms of its table (`"12--19"`, a
#' bare DOI).
#'
#' `clean = "braces"` gives only that cleaning everywhere: grouping braces
#' are dropped, the escapes `\#`, `\$`, `\%`, `\&`, `\_`, `\{` and `\}`
#' become the plain characters, and runs of whitespace fold into single
#' spaces, while LaTeX commands, accents, `~` and dashes are kept as
#' written. `clean = FALSE` keeps the values raw. Entry types and keys are
#' never cleaned.
#'
#' @section Encoding:
#' Files are read whole as bytes. With the default `encoding = "UTF-8"` a
#' file must be valid UTF-8; otherwise the error names the file and its first
#' offending line, unless one of its first lines declares its encoding as
#' JabRef (`% Encoding: windows-1252`) or Emacs (`-*- coding: latin-9 -*-`)
#' write it: the file is then read in that encoding. Files in another
#' encoding (`"windows-1252"`, `"latin1"`, `"latin9"`,
#' `"GBK"`, any name [iconv()] knows) are converted to UTF-8
#' before parsing, so every returned cell is valid UTF-8; a byte sequence that
#' cannot be converted is an error naming the file. Line endings may be LF,
#' CRLF or CR, and a UTF-8 byte order mark at the start is ignored. Lines
#' given as `text` are parsed as they are, byte for byte.
#'
#' @param file Paths of one or more `.bib` files, read in order as one text.
#' @param text Instead of `file`, a character vector of BibTeX lines.
#' @param clean `TRUE` for text with LaTeX converted, `"braces"` for
#'   values cleaned of braces and escapes only, `FALSE` for raw values.
#' @param encoding The encoding of the files.
#' @return A data frame with one row per entry, in the order of the text:
#'   \describe{
#'     \item{bibtype}{the entry type, lower case (`"article"`, `"book"`, ...)}
#'     \item{bibkey}{the citation key as written, trimmed}
#'     \item{...}{one character column per field name (lower case), in order
#'       of first appearance; `NA` where an entry lacks the field. A field
#'       named `bibtype` or `bibkey` becomes `bibtype_field` or `bibkey_field`.}
#'   }
#'   Duplicated keys are kept as separate rows. When an entry repeats a
#'   field that holds a list of terms (`keywords`, `keyword`, `mesh`,
#'   `subject`, `mendeley-tags`), as some exporters write one field per
#'   keyword, every non-blank value is kept, trimmed and joined by `"; "` in
#'   the order of the text. When it repeats any other field, its last value
#'   is kept, and a warning of class `morvanel_warning_repeated_field` names
#'   the entry (file, line and key) and the field.
#' @section Errors:
#' A missing or unreadable file, a file holding NUL bytes, a file that is not
#' valid UTF-8 (or cannot be converted from `encoding` or from the encoding it
#' declares), a declared encoding that [iconv()] does not know, and arguments
#' of the wrong type are errors, and so is a text whose `@string` macros would
#' expand to more than 8 bytes per byte of input plus 4 MiB (a
#' `morvanel_error_limit` naming the macro). Entries cut short, and input that is not
#' blank but holds no entry (the warning says which format it looks like),
#' are warnings.
#' @examples
#' bib <- read_bib(system.file("extdata", "sample.bib", package = "morvanel"))
#' head(bib[, c("bibtype", "bibkey", "year", "title")])
#'
#' read_bib(text = c("@article{Smith2020,",
#'                   "  title = {The {RNA} World},",
#'                   "  month = jan, year = 2020}"))
#' @export
read_bib <- function(file, text = NULL, clean = TRUE, encoding = "UTF-8") {
  check_clean(clean)
  check_encoding(encoding)
  if (!is.null(text)) {
    check_one_source(missing(file))
    lines <- check_text(text)
  } else {
    if (missing(file)) abort_morvanel("`file` is missing: give a .bib file or `text`")
    check_files(file)
    # One element per file: joined with line feeds, it is the same text as
    # the files' lines would give.
    lines <- vapply(file, read_text, character(1), encoding = encoding,
                    mark = FALSE, USE.NAMES = FALSE)
  }
  where <- if (is.null(text)) {
    sprintf("file%s %s", if (length(file) > 1L) "s" else "", paste0("'", file, "'", collapse = ", "))
  } else "`text`"
  tab <- parse_bib(lines, identical(clean, "braces"), where)
  cut <- attr(tab, "cut_short")
  repeated <- attr(tab, "repeated")
  attr(tab, "cut_short") <- attr(tab, "repeated") <- NULL
  if (!is.null(cut)) warn_cut_short(cut, if (is.null(text)) file, lines)
  if (!is.null(repeated)) warn_repeated(repeated, if (is.null(text)) file, lines)
  if (nrow(tab) == 0L) warn_no_entries(if (is.null(text)) file, lines)
  if (isTRUE(clean)) tab <- clean_fields(tab)
  if (isFALSE(clean)) tab <- mark_bibtex_text(tab, TRUE)
  tab
}

# Fields that hold a list of terms, one term or a few per field: exporters
# write some of them once per term (ScienceDirect one `keywords` field per
# keyword, library catalogues one `subject` per heading), so an entry that
# repeats one keeps every value. Any other field is one value, and a repeat
# keeps the last.
list_fields <- c("keywords", "keyword", "mesh", "subject", "mendeley-tags")

# The native scanner over `lines`, repeated fields merged (the attribute
# "repeated" names those that kept their last value). It fails only on input
# it refuses to expand (macros that would grow past a fixed multiple of the
# input), which is signalled as a morvanel_error_limit naming `where` and
# the macro.
parse_bib <- function(lines, braces, where = "the BibTeX text") {
  tryCatch(native_errors(.Call(`_morvanel_bib_read_cpp`, lines, braces, list_fields)),
           morvanel_error_limit = function(e) {
             abort_morvanel(sprintf("%s cannot be read: %s", where, conditionMessage(e)),
                            "morvanel_error_limit")
           })
}

# Where the entries of `places` (list(element, line, key)) begin: "`file`
# line" or "`text` line", with the key, the first `shown` of them listed and
# the rest counted by and_more().
entry_places <- function(places, file, lines, shown = 5L) {
  if (is.null(file)) {
    # An element of `text` may hold several lines.
    breaks <- lengths(regmatches(lines, gregexpr("\n", lines, fixed = TRUE, useBytes = TRUE)))
    breaks[is.na(lines)] <- -1
    first_line <- cumsum(c(1, breaks + 1))
    where <- sprintf("`text` line %.0f", first_line[places$element] + places$line - 1)
  } else {
    where <- sprintf("'%s' line %.0f", file[places$element], places$line)
  }
  n <- length(where)
  key <- utils::head(places$key, shown)
  long <- nchar(key, "chars", allowNA = TRUE) > 40L
  key[long %in% TRUE] <- paste0(substr(key[long %in% TRUE], 1L, 37L), "...")
  where <- utils::head(where, shown)
  extra <- if (is.null(places$field)) "" else sprintf(": %s", utils::head(places$field, shown))
  where <- paste0(where, ifelse(nzchar(key), sprintf(" (%s)", key), ""), extra)
  and_more(where, n)
}

# One warning for all entries that repeat a field that is not a list field,
# naming each entry and field: the entry keeps the field's last value.
warn_repeated <- function(repeated, file, lines) {
  n <- length(repeated$field)
  warn_morvanel(c(if (n == 1L) {
                    "1 field is given more than once in its entry; its last value is kept."
                  } else {
                    sprintf(paste("%d fields are given more than once in their entries;",
                                  "each keeps its last value."), n)
                  },
                  i = sprintf("Only %s keep every value, joined by \"; \".",
                              paste(list_fields, collapse = ", ")),
                  x = sprintf("At %s.", entry_places(repeated, file, lines))),
                "morvanel_warning_repeated_field")
}

# One warning for all entries that ended before their closing delimiter,
# naming where each begins: `file` and line, or the line of `text`.
warn_cut_short <- function(cut, file, lines) {
  n <- length(cut$key)
  listed <- entry_places(cut, file, lines)
  warn_morvanel(c(sprintf("%s cut short: a closing brace, parenthesis or quote is missing.",
                          if (n == 1L) "1 entry was" else sprintf("%d entries were", n)),
                  i = paste(if (n == 1L) "It keeps" else "Each keeps",
                            "only the fields read before the next entry or the end of the text."),
                  x = sprintf("At %s.", listed)),
                "morvanel_warning_cut_short")
}

# A warning when input that holds more than blanks gave no entry, saying
# what the input looks like instead.
warn_no_entries <- function(file, lines) {
  blank <- is.na(lines) | !grepl("[^[:space:]]", lines, useBytes = TRUE)
  if (all(blank)) return(invisible())
  what <- if (is.null(file)) "`text`" else {
    sprintf("file%s %s", if (sum(!blank) > 1L) "s" else "",
            paste0("'", file[!blank], "'", collapse = ", "))
  }
  format <- guess_format(lines[!blank])
  # Only @string, @comment and @preamble blocks: BibTeX without entries.
  if (identical(format, "bibtex")) return(invisible())
  hint <- if (is.na(format)) {
    "No line starts an entry such as @article{key, ...}."
  } else {
    sprintf("It looks like %s: use read_refs().", format_label(format))
  }
  warn_morvanel(c(sprintf("%s holds no BibTeX entries.", what), i = hint),
                "morvanel_warning_no_records")
}
