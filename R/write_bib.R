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

# "row 3" or "rows 3, 7, ..." (with `what` "rows" or "entries").
row_list <- function(i, what = "rows") {
  shown <- paste(utils::head(i, 10L), collapse = ", ")
  if (length(i) > 10L) shown <- paste0(shown, ", ...")
  paste(if (length(i) == 1L) sub("s$", "", what) else what, shown)
}
