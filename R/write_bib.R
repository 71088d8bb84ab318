#' Write BibTeX entries or an entry table to a file
#'
#' Writes a `.bib` file in UTF-8 with line feeds, one blank line between
#' entries. `x` is either entries already written, such as those of
#' [convert_refs()], or a data frame as [read_bib()] or [read_refs()] return
#' it, with one entry per row.
#'
#' From a data frame, each row's entry type is its `bibtype` (`misc` when
#' missing) and its key its `bibkey`. Every other column whose value is not
#' `NA` becomes a field named after the column, in column order, except the
#' bookkeeping columns, wherever they stand: `file` and `format` as
#' [read_refs()] adds them (`format` naming the format of each row) and the
#' `merged_rows`, `merged_keys` and `merged_files` of [merge_duplicates()].
#' An export's own `file` and `format` fields, which `read_refs()` keeps as
#' `file_field` and `format_field`, are written back as `file` and
#' `format`. Values are brace-balanced, and a year of digits is written bare
#' (`year = 2020`).
#'
#' Values are either plain text, as `read_bib()` and `read_refs()` return
#' them by default, or BibTeX text, as `read_bib(clean = FALSE)` returns
#' them. The table says which: the readers mark it, and the mark stays
#' through row subsetting and [merge_duplicates()]. A table of
#' `read_bib(clean = FALSE)` holds BibTeX text; of `read_refs(clean =
#' FALSE)`, its BibTeX rows do and the others hold plain text; any other
#' table holds plain text. BibTeX text is written as it is. Plain text is
#' written so that `read_bib()` gives it back unchanged: `#`, `$`, `%`, `&`
#' and `_` get a backslash, a backslash, a tie (`~`) and a brace without a
#' partner become the commands that stand for them (`\textbackslash{}`),
#' `--`, two backquotes and two quotes are kept apart by `{}`, and the title
#' is put in double braces so that BibTeX keeps its capitals. In name lists
#' the braces around a whole name of several words stay braces; `url`,
#' `doi`, `eprint` and `file` have their braces escaped only, and `pages` is
#' written as it stands. So `read_bib(f, clean = FALSE)` and `read_bib(f)`
#' each come back the same through `write_bib()` and the same `read_bib()`.
#'
#' @section Keys:
#' Two entries with the same key, or a row without a key, are an error that
#' names them (`keys = "keep"`), and so is a key with spaces or delimiters,
#' which a BibTeX reader cannot read back. `keys = "unique"` makes such a
#' key anew, keeps every other key the first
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
#' @param escape For a data frame: `NULL` (the default) to take the values
#'   as the table says it holds them, `TRUE` to take them all as plain text,
#'   `FALSE` as BibTeX text.
#' @return `file`, invisibly.
#' @examples
#' entries <- convert_refs(system.file("extdata", "sample.ris", package = "morvanel"))
#' out <- tempfile(fileext = ".bib")
#' write_bib(entries, out)
#' nrow(read_bib(out)) == length(entries)
#'
#' # A table read raw, or cleaned, comes back identical.
#' bib <- read_bib(system.file("extdata", "sample.bib", package = "morvanel"), clean = FALSE)
#' write_bib(bib, out, overwrite = TRUE)
#' identical(read_bib(out, clean = FALSE), bib)
#' bib <- read_bib(system.file("extdata", "sample.bib", package = "morvanel"))
#' write_bib(bib, out, overwrite = TRUE)
#' identical(read_bib(out), bib)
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
                      escape = NULL) {
  keys <- check_choice(keys, c("keep", "unique", "make"), "keys")
  check_path(file, "file")
  check_flag(overwrite, "overwrite")
  if (!is.null(escape)) check_flag(escape, "escape")
  check_writable(file, "file", overwrite)
  if (is.data.frame(x)) {
    escape <- if (is.null(escape)) !bibtex_text_rows(x) else rep(escape, nrow(x))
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
                      field_modes(fields), rep_len(escape, n), path))
}

# "row 3" or "rows 3, 7, ..." (with `what` "rows" or "entries").
row_list <- function(i, what = "rows") {
  shown <- paste(utils::head(i, 10L), collapse = ", ")
  if (length(i) > 10L) shown <- paste0(shown, ", ...")
  paste(if (length(i) == 1L) sub("s$", "", what) else what, shown)
}
