# Rows of an entry table as named character vectors, NA cells left out.
rows_of <- function(tab) {
  lapply(seq_len(nrow(tab)), function(i) {
    r <- vapply(tab, function(col) col[[i]], character(1))
    r[!is.na(r)]
  })
}

raw_rows <- function(text) rows_of(read_bib(text = text, clean = FALSE))

bib_call <- function(...) .Call(morvanel:::`_morvanel_bib_parse_cpp`, ...)
