# CSV and tab-separated exports read into character columns.


# A CSV or tab-separated export as a list of character columns, empty cells
# NA. The Web of Science tab export quotes nothing and ends each row with a
# tab, which makes one nameless column; its cells are never quoted, which
# is the default for tab-separated text. Nameless columns are left out,
# unless `keep_nameless` and they hold a value.
read_delim <- function(text, sep, quote = if (sep == "\t") "" else "\"",
                       keep_nameless = FALSE) {
  # fread() takes a string holding a line feed as the data itself.
  # (fread() drops a byte order mark itself.)
  if (!grepl("\n", text, fixed = TRUE)) text <- paste0(text, "\n")
  dt <- data.table::fread(text = text, sep = sep, quote = quote,
                          colClasses = "character", na.strings = "", encoding = "UTF-8",
                          header = TRUE, fill = TRUE, showProgress = FALSE,
                          strip.white = TRUE, check.names = FALSE)
  cols <- as.list(dt)
  # fread() names a column without a name V and its place.
  nameless <- names(cols) == paste0("V", seq_along(cols)) | !nzchar(names(cols))
  names(cols)[nameless] <- ""
  if (!keep_nameless) {
    cols <- cols[!nameless]
    nameless <- nameless[!nameless]
  }
  # fread() keeps the doubled quotes of a quoted cell, and an empty quoted
  # cell is "", not NA. It marks every string that is not ASCII as UTF-8.
  cols <- lapply(cols, function(x) {
    if (nzchar(quote)) {
      # Looked for as bytes: a quote is never part of a longer UTF-8 character.
      doubled <- grep("\"\"", x, perl = TRUE, useBytes = TRUE)
      if (length(doubled)) x[doubled] <- gsub("\"\"", "\"", x[doubled], fixed = TRUE)
    }
    empty <- which(!nzchar(x))
    if (length(empty)) x[empty] <- NA_character_
    x
  })
  # A nameless column kept holds some value.
  blank <- nameless
  blank[nameless] <- vapply(cols[nameless], function(x) all(is.na(x)), logical(1))
  cols[!blank]
}

# A CSV export (or a table separated by `sep`, cells quoted as in CSV) read
# by read_delim(), with a quote left open named as that: fread() would
# report it as something else, or run the rest of the file into one cell.
read_csv_checked <- function(text, path, sep = ",", keep_nameless = FALSE) {
  open_at <- unclosed_quote_line(text)
  where <- sprintf("file '%s': a quote opened on line %.0f is never closed", path, open_at)
  cols <- tryCatch(read_delim(text, sep, quote = "\"", keep_nameless), error = function(e) {
    if (is.na(open_at)) stop(e)
    abort_morvanel(where, "morvanel_error_format")
  })
  if (!is.na(open_at)) {
    warn_morvanel(paste0(where, ", so the rows after it may stand in one cell"),
                  "morvanel_warning_unclosed_quote")
  }
  cols
}

# The line on which the quote that is left open begins, or NA when every
# quote is closed (a doubled quote inside a cell counts twice).
unclosed_quote_line <- function(text) {
  per_line <- line_counts(text, "\"")$count
  if (sum(per_line) %% 2 == 0) return(NA_real_)
  odd_after <- cumsum(per_line) %% 2 == 1
  odd_before <- c(FALSE, odd_after[-length(odd_after)])
  # The last line after which the count stays odd to the end.
  opens <- which(odd_after & !odd_before)
  max(opens)
}

# The lines of `text` as strsplit() makes them at line feeds: list(length =
# bytes of each line, count = how often the one-byte string `byte` occurs in
# it), in one pass over the text without copying it.
line_counts <- function(text, byte) {
  native_errors(.Call(`_morvanel_line_counts_cpp`, text, byte))
}
