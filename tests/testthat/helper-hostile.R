# Helpers for the hostile-input and real-export tests.

# Sizes of the large hostile inputs. Under valgrind (MORVANEL_VALGRIND set by
# `make valgrind`) they shrink a hundredfold, so the whole suite stays
# feasible there; the outcomes asserted hold at every size.
hostile_size <- function(n, least = 10) {
  if (nzchar(Sys.getenv("MORVANEL_VALGRIND"))) max(least, n %/% 100) else n
}

# A string holding exactly these bytes, marked UTF-8 whether or not they are
# valid UTF-8, so that no conversion touches them on the way in.
u8 <- function(...) {
  s <- rawToChar(as.raw(c(...)))
  Encoding(s) <- "UTF-8"
  s
}

# `piece` repeated `times` times, built as bytes (strrep() is slow for
# strings of tens of megabytes).
repeated <- function(piece, times) {
  s <- rawToChar(rep(charToRaw(piece), times))
  Encoding(s) <- "UTF-8"
  s
}

bytes_of <- function(s) as.integer(charToRaw(s))

# A backslash before each # $ % & _ whose preceding byte is not one, as the
# entry writer escapes names, titles and braced fields.
escaped_bytes <- function(b) {
  out <- integer(0)
  for (i in seq_along(b)) {
    if (b[i] %in% c(0x23, 0x24, 0x25, 0x26, 0x5F) && (i == 1L || b[i - 1L] != 0x5C)) {
      out <- c(out, 0x5C)
    }
    out <- c(out, b[i])
  }
  out
}

# The citation key on the head line of each entry.
entry_keys <- function(entries) sub("^@[a-z]+\\{([^,\n]*),\n.*$", "\\1", entries)

# The invariants every converted entry keeps, whatever its input: it starts
# with "@", ends with "}" and a line feed, reads back with read_bib() as
# exactly one entry with the same key, and the keys of one call are distinct.
expect_sound_entries <- function(entries) {
  expect_type(entries, "character")
  expect_false(anyNA(entries))
  expect_true(all(startsWith(entries, "@")))
  expect_true(all(endsWith(entries, "}\n")))
  keys <- entry_keys(entries)
  expect_false(anyDuplicated(keys) > 0)
  back <- read_bib(text = entries, clean = FALSE)
  expect_identical(nrow(back), length(entries))
  expect_identical(back$bibkey, keys)
  # One entry per element: each reads back alone as exactly one entry.
  singles <- vapply(entries, function(e) nrow(read_bib(text = e, clean = FALSE)), 1L,
                    USE.NAMES = FALSE)
  expect_true(all(singles == 1L))
  invisible(entries)
}

# Every cell of an entry table is valid UTF-8.
expect_valid_utf8_table <- function(tab) {
  cells <- unlist(lapply(tab, function(col) col[!is.na(col)]), use.names = FALSE)
  expect_true(all(validUTF8(c(names(tab), cells))))
}
