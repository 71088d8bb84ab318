# Rows of an entry table as named character vectors, NA cells left out.
rows_of <- function(tab) {
  lapply(seq_len(nrow(tab)), function(i) {
    r <- vapply(tab, function(col) col[[i]], character(1))
    r[!is.na(r)]
  })
}

# The raw rows of lines read through text, an LF file and a CRLF file.
raw_rows <- function(text) {
  rows_of(through_paths(text, function(...) read_bib(..., clean = FALSE)))
}
