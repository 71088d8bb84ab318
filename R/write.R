#' Write BibTeX entries or an entry table to a file
#'
#' Writes a `.bib` file in UTF-8 with line feeds, one blank line between
#' entries. `x` is either entries already written, such as those of
#' [convert_refs()], or a data frame as [read_bib()] or [read_refs()] return
#' it, with one entry per row.
#'
#' From a data frame, each row's entry type is its `bibtype` (`misc` when
#' missing) and its key its `bibkey`. Every other column whose value is not
#' `NA` becomes a field named after the column, in column order; the columns
#' `file` and `format` that [read_refs()] puts last (`format` naming the
#' format of each row) are bookkeeping and are not written, while an export's own `file` and `format` fields, which
#' `read_refs()` keeps as `file_field` and `format_field`, are written back
#' as `file` and `format`. Values are brace-balanced as [convert_refs()] balances them,
#' and a year of digits is written bare (`year = 2020`). With
#' `escape = TRUE` (the default) values are taken as plain text, as
#' `read_bib()` and `read_refs()` return them by default: `#`, `$`, `%`, `&`
#' and `_` get a backslash (not in `url`, `doi` and `pages`) and the title
#' is put in double braces so that BibTeX keeps its capitals. With
#' `escape = FALSE` values are taken as BibTeX text, as
#' `read_bib(clean = FALSE)` returns them, and written as they are: reading
#' the file back with `clean = FALSE` gives the same table.
#'
#' @section Keys:
#' Two entries with the same key, or a row without a key, are an error that
#' names them (`keys = "keep"`). `keys = "unique"` keeps every key the first
#' time it appears, gives a repeated key the next free suffix of the key
#' rules of [convert_refs()] (`a` to `z`, then `2`, `3`, ...) and makes the
#' missing keys of a data frame by those rules. `keys = "make"` (data frames
#' only) makes every key by the rules, from the first author (else editor),
#' year and title, unique within the file.
#'
#' @param x A data frame of entries, or a character vector of BibTeX
#'   entries.
#' @param file Path of the `.bib` file to write.
#' @param overwrite `TRUE` to replace an existing file; by default an
#'   existing file is an error and is left untouched. The new file is
#'   written beside it and then moved into its place, so it is replaced only
#'   by a complete file and a failure leaves no partial file.
#' @param keys `"keep"`, `"unique"` or `"make"`: what to do about repeated
#'   or missing keys (see Keys).
#' @param escape For a data frame: `TRUE` when its values are plain text,
#'   `FALSE` when they are BibTeX text (`read_bib(clean = FALSE)`).
#' @return `file`, invisibly.
#' @examples
#' entries <- convert_refs(system.file("extdata", "sample.ris", package = "morvanel"))
#' out <- tempfile(fileext = ".bib")
#' write_bib(entries, out)
#' nrow(read_bib(out)) == length(entries)
#'
#' # A table read raw comes back identical.
#' bib <- read_bib(system.file("extdata", "sample.bib", package = "morvanel"), clean = FALSE)
#' write_bib(bib, out, overwrite = TRUE, escape = FALSE)
#' identical(read_bib(out, clean = FALSE), bib)
#'
#' # A filtered table of plain text, with the keys made anew.
#' refs <- read_refs(system.file("extdata", "sample.ris", package = "morvanel"))
#' write_bib(refs[refs$year >= "2020", ], out, overwrite = TRUE, keys = "make")
#' @section Errors:
#' An `x` that is neither a data frame nor a character vector without `NA`,
#' a column that is not atomic or whose name cannot be a field name, keys
#' that repeat or are missing (unless `keys` says otherwise), and a `file`
#' that already exists (unless `overwrite = TRUE`), is a directory or cannot
#' be written are errors naming the argument, the rows or the path.
#' @seealso [write_ris()], [read_bib()].
#' @export
write_bib <- function(x, file, overwrite = FALSE, keys = c("keep", "unique", "make"),
                      escape = TRUE) {
  keys <- check_choice(keys, c("keep", "unique", "make"), "keys")
  check_path(file, "file")
  check_flag(overwrite, "overwrite")
  check_flag(escape, "escape")
  check_writable(file, "file", overwrite)
  if (is.data.frame(x)) {
    x <- own_fields(x)
    write_file(file, "file", overwrite, function(path) table_entries(x, keys, escape, path = path))
  } else {
    check_entries(x)
    write_entries(entries_with_keys(enc2utf8(x), keys), file, "file", overwrite)
  }
  invisible(file)
}

#' Write an entry table as RIS
#'
#' Writes a data frame, as [read_bib()] or [read_refs()] return it, as an
#' RIS file for screening tools and reference managers: one record per row,
#' UTF-8 with line feeds, a blank line between records.
#'
#' Each record starts with a `TY` line from `bibtype` and ends with `ER`.
#' The columns below are written in this order, when present and not `NA`;
#' other columns, and the `file` and `format` columns that [read_refs()]
#' puts last, are not written. Line breaks in values become spaces.
#'
#' | Column | Tag | Column | Tag |
#' |---|---|---|---|
#' | `bibtype` | `TY`: `article` `JOUR`, `book` `BOOK`, `incollection` and `inbook` `CHAP`, `inproceedings` and `proceedings` `CONF`, `phdthesis` and `mastersthesis` `THES`, `techreport` `RPRT`, `unpublished` `UNPB`, others `GEN` | `bibkey` | `ID` |
#' | `author` | `AU`, one line per name | `editor` | `A2`, one line per name |
#' | `title` | `TI` | `journal`, `booktitle` | `T2` |
#' | `journal_abbrev` | `J2` | `series` | `T3` |
#' | `year` | `PY` | `date` | `DA` |
#' | `volume` | `VL` | `number` | `IS` |
#' | `pages` | `SP` and `EP`, split at the first dash | `edition` | `ET` |
#' | `publisher`, `school`, `institution` | `PB` | `address` | `CY` |
#' | `issn`, `isbn` | `SN` | `doi` | `DO` |
#' | `url` | `UR` | `file` (a file link) | `L1` |
#' | `keywords` | `KW`, one line per keyword, split at `;` (else at `,`) | | |
#' | `abstract` | `AB` | `note` | `N1` |
#' | `language` | `LA` | `affiliation` | `AD` |
#' | `pmid`, `wos_id`, `scopus_id` | `AN` | | |
#'
#' Names are split at `and` outside braces, as BibTeX splits them, so
#' `{Barnes and Noble}` stays one name. Values are written as they stand:
#' write a cleaned table (`read_bib(clean = TRUE)`, the default), not
#' BibTeX text.
#'
#' @param x A data frame of entries.
#' @param file Path of the `.ris` file to write.
#' @param overwrite `TRUE` to replace an existing file (only by a complete
#'   one, as [write_bib()] replaces it).
#' @return `file`, invisibly.
#' @examples
#' bib <- read_bib(system.file("extdata", "sample.bib", package = "morvanel"))
#' out <- tempfile(fileext = ".ris")
#' write_ris(bib, out)
#' cat(readLines(out, n = 8), sep = "\n")
#' @section Errors:
#' An `x` that is not a data frame, a mapped column that is not atomic, and
#' a `file` that already exists (unless `overwrite = TRUE`), is a directory
#' or cannot be written are errors naming the argument or the path.
#' @seealso [write_bib()], [read_refs()].
#' @export
write_ris <- function(x, file, overwrite = FALSE) {
  if (!is.data.frame(x)) abort_morvanel("`x` must be a data frame of entries")
  check_path(file, "file")
  check_flag(overwrite, "overwrite")
  check_writable(file, "file", overwrite)
  n <- nrow(x)
  fields <- setdiff(names(x), bookkeeping_columns(x))
  # read_refs() keeps an export's own file link as `file_field`, beside the
  # path of the file it read.
  if ("file_field" %in% fields && !"file" %in% fields) {
    x$file <- x$file_field
    fields <- c(setdiff(fields, "file_field"), "file")
  }
  map <- ris_map[ris_map$column %in% fields, , drop = FALSE]
  columns <- lapply(map$column, function(col) table_column(x, col))
  types <- ris_types[as.character(table_column(x, "bibtype", n))]
  types[is.na(types)] <- "GEN"
  write_file(file, "file", overwrite, function(path) {
    native_errors(.Call(`_morvanel_ris_records_cpp`, unname(types), columns, map$tag, map$kind,
                        path))
  })
  invisible(file)
}

# Column -> RIS tag, in the order the lines are written; kind 0 is one line,
# 1 one line per name, 2 one line per keyword, 3 SP and EP from a range.
ris_map <- data.frame(
  column = c("bibkey", "author", "editor", "title", "journal", "booktitle", "journal_abbrev",
             "series", "year", "date", "volume", "number", "pages", "edition", "publisher",
             "school", "institution", "address", "issn", "isbn", "doi", "url", "file", "keywords",
             "abstract", "note", "language", "affiliation", "pmid", "wos_id", "scopus_id"),
  tag = c("ID", "AU", "A2", "TI", "T2", "T2", "J2", "T3", "PY", "DA", "VL", "IS", "SP", "ET",
          "PB", "PB", "PB", "CY", "SN", "SN", "DO", "UR", "L1", "KW", "AB", "N1", "LA", "AD", "AN",
          "AN", "AN"),
  kind = c(0L, 1L, 1L, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 3L, 0L, 0L, 0L, 0L, 0L, 0L, 0L,
           0L, 0L, 0L, 2L, 0L, 0L, 0L, 0L, 0L, 0L, 0L),
  stringsAsFactors = FALSE)

ris_types <- c(article = "JOUR", book = "BOOK", incollection = "CHAP", inbook = "CHAP",
               inproceedings = "CONF", proceedings = "CONF", conference = "CONF",
               phdthesis = "THES", mastersthesis = "THES", techreport = "RPRT",
               unpublished = "UNPB", misc = "GEN")

# Column `name` of `x` as a character vector (NA when `x` has no such
# column and `n` is given); a column that is not atomic is an error.
table_column <- function(x, name, n = NULL) {
  col <- x[[name]]
  if (is.null(col)) return(rep(NA_character_, n))
  if (!is.atomic(col) || !is.null(dim(col))) {
    abort_morvanel(sprintf("`x$%s` must be an atomic column, not a %s", name, class(col)[[1L]]))
  }
  if (is.character(col)) return(enc2utf8(col))
  out <- as.character(col)
  out[is.na(col)] <- NA_character_
  out
}

# The columns read_refs() adds after the fields: `file` and `format` last,
# the format of every row one that read_refs() reads. A table of read_bib()
# may end with BibTeX fields of those names; they are fields.
bookkeeping_columns <- function(x) {
  names <- names(x)
  k <- length(names)
  if (k >= 2L && identical(names[c(k - 1L, k)], c("file", "format")) &&
      is.character(x$format) && all(x$format %in% ref_formats)) {
    c("file", "format")
  } else {
    character(0)
  }
}

# A read_refs() table without its bookkeeping columns, and with the export's
# own `file` and `format` fields (kept as `file_field` and `format_field`)
# under their names again; any other table as it is.
own_fields <- function(x) {
  book <- bookkeeping_columns(x)
  if (!length(book)) return(x)
  x <- x[setdiff(names(x), book)]
  own <- names(x) %in% c("file_field", "format_field")
  names(x)[own] <- sub("_field$", "", names(x)[own])
  x
}

# Entries of a data frame, with keys as `keys` says; `escape` is TRUE,
# FALSE, or one flag per row. A read_refs() table comes through
# own_fields() first.
# With a `path`, the entries are written to that file instead (NULL, or why
# the file could not be written).
table_entries <- function(x, keys, escape,
                          fields = setdiff(names(x), c("bibtype", "bibkey")),
                          path = character()) {
  n <- nrow(x)
  bad <- is.na(fields) | !grepl("^[^][:space:]{}(),=\"#%'~\\\\]+$", fields)
  if (any(bad)) {
    abort_morvanel(sprintf("`x` has columns that cannot be field names: %s",
                           paste0("'", fields[bad], "'", collapse = ", ")))
  }
  types <- table_column(x, "bibtype", n)
  bad <- which(!is.na(types) & !grepl("^[^[:space:]{}(),=\"#%'~\\\\]*$", types))
  if (length(bad)) {
    abort_morvanel(sprintf("`x$bibtype` must be entry types without spaces or delimiters (%s)",
                           row_list(bad)))
  }
  keys <- table_keys(x, n, keys)
  columns <- lapply(fields, function(col) table_column(x, col))
  native_errors(.Call(`_morvanel_bib_entries_cpp`, types, keys, columns, fields,
                      rep_len(escape, n), path))
}

# The keys of the rows of `x`, checked ("keep") or completed by the rules.
table_keys <- function(x, n, mode) {
  given <- table_column(x, "bibkey", n)
  given[!is.na(given) & !nzchar(given)] <- NA_character_
  if (mode == "make") given <- rep(NA_character_, n)
  bad <- which(!is.na(given) & grepl("[[:space:],{}()\"=#%]", given))
  if (length(bad)) {
    abort_morvanel(sprintf(paste0("`x$bibkey` holds keys with spaces or delimiters (%s); ",
                                  "use keys = \"make\" to make new ones"), row_list(bad)))
  }
  if (mode == "keep") {
    missing <- which(is.na(given))
    if (length(missing)) {
      abort_morvanel(sprintf(paste0("`x$bibkey` is missing in %s; use keys = \"unique\" ",
                                    "or \"make\" to make keys"), row_list(missing)))
    }
    check_unique_keys(given, "rows")
    return(given)
  }
  native_errors(.Call(`_morvanel_table_keys_cpp`, given, table_column(x, "author", n),
                      table_column(x, "editor", n), table_column(x, "year", n),
                      table_column(x, "title", n)))
}

# An error naming every key that repeats, with its rows (or entries).
check_unique_keys <- function(keys, what) {
  dup <- unique(keys[duplicated(keys)])
  if (!length(dup)) return(invisible(keys))
  shown <- utils::head(dup, 5L)
  where <- vapply(shown, function(k) sprintf("'%s' (%s)", k, row_list(which(keys == k), what)),
                  character(1), USE.NAMES = FALSE)
  abort_morvanel(sprintf("`x` repeats %d citation key%s: %s%s; use keys = \"unique\" to add suffixes",
                         length(dup), if (length(dup) > 1L) "s" else "",
                         paste(where, collapse = ", "), if (length(dup) > 5L) ", ..." else ""))
}

# "row 3" or "rows 3, 7, ..." (with `what` "rows" or "entries").
row_list <- function(i, what = "rows") {
  shown <- paste(utils::head(i, 10L), collapse = ", ")
  if (length(i) > 10L) shown <- paste0(shown, ", ...")
  paste(if (length(i) == 1L) sub("s$", "", what) else what, shown)
}

# Entries given as text: their keys checked, or repeats given suffixes.
entries_with_keys <- function(entries, mode) {
  if (mode == "make") {
    abort_morvanel(paste0("`keys = \"make\"` needs a data frame: entries given as text keep ",
                          "their keys (keys = \"unique\" adds suffixes to repeats)"))
  }
  m <- regexec("@[[:space:]]*([A-Za-z][^[:space:]{(]*)[[:space:]]*[{(][[:space:]]*([^,[:space:]{}()\"=]+)[[:space:]]*,",
               entries, perl = TRUE)
  parts <- regmatches(entries, m)
  has <- lengths(parts) == 3L
  types <- tolower(vapply(parts[has], `[[`, "", 2L))
  has[has] <- !types %in% c("string", "preamble", "comment")
  keys <- vapply(parts[has], `[[`, "", 3L)
  if (mode == "keep") {
    check_unique_keys(keys, "entries")
    return(entries)
  }
  na <- rep(NA_character_, length(keys))
  new <- native_errors(.Call(`_morvanel_table_keys_cpp`, keys, na, na, na, na))
  changed <- which(new != keys)
  if (length(changed)) {
    idx <- which(has)[changed]
    # The key's place in the entry: its match starts after the type and delimiter.
    starts <- vapply(m[idx], function(mm) mm[[3L]], integer(1))
    lens <- nchar(keys[changed])
    entries[idx] <- paste0(substr(entries[idx], 1L, starts - 1L), new[changed],
                           substring(entries[idx], starts + lens))
  }
  entries
}
