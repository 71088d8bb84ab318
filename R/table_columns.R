# The record table's columns as the writers take them: one column as
# character, and the bookkeeping columns read_refs() adds, which are never
# written as fields.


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
