# The record table's columns as the writers take them: one column as
# character, and the bookkeeping columns read_refs() adds, which are never
# written as fields.


# The arguments every writer of a table takes: a data frame, and a path
# that may be written.
check_table_writer <- function(x, file, overwrite) {
  if (!is.data.frame(x)) abort_morvanel("`x` must be a data frame of entries")
  check_path(file, "file")
  check_flag(overwrite, "overwrite")
  check_writable(file, "file", overwrite)
}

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

# The columns that say where a row came from rather than what it holds,
# in table order: `file` and `format`, which read_refs() adds (`format`
# naming a format it reads in every row), and the `merged_*` columns of
# merge_duplicates(). A table of read_bib() may have BibTeX fields named
# `file` and `format`; without such formats in every row they are fields.
bookkeeping_columns <- function(x) {
  names <- names(x)
  book <- c("merged_rows", "merged_keys", "merged_files")
  if (all(c("file", "format") %in% names) && is.character(x$format) &&
      all(x$format %in% ref_formats)) {
    book <- c("file", "format", book)
  }
  names[names %in% book]
}

# The attribute with which a reader marks the rows of its table that hold
# BibTeX text rather than plain text: TRUE for every row (read_bib(clean =
# FALSE)), or the formats whose rows do (read_refs(clean = FALSE):
# "bibtex"). It survives row subsetting and merge_duplicates().
mark_bibtex_text <- function(tab, rows) {
  attr(tab, "bibtex_text") <- rows
  tab
}

# The formats whose rows hold BibTeX text in a table read with clean =
# FALSE: BibTeX alone; every other reader gives plain text.
bibtex_text_formats <- "bibtex"

# For each row of `x`, whether it holds BibTeX text, as its reader marked it;
# a table without the mark holds plain text.
bibtex_text_rows <- function(x) {
  mark <- attr(x, "bibtex_text", exact = TRUE)
  if (isTRUE(mark)) return(rep(TRUE, nrow(x)))
  if (is.character(mark) && "format" %in% bookkeeping_columns(x)) return(x$format %in% mark)
  rep(FALSE, nrow(x))
}

# How the BibTeX reader cleans each field, and so how plain text is written
# for it: 0 LaTeX text, 1 a name list, 2 an identifier (braces and escapes
# only), 3 page ranges, written as they stand.
field_modes <- function(fields) {
  modes <- rep(0L, length(fields))
  modes[fields %in% verbatim_fields] <- 2L
  modes[fields %in% name_fields] <- 1L
  modes[fields == "pages"] <- 3L
  modes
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
