# Helpers for the converter, hostile-input and real-export tests: byte-level
# strings, and the checks every written entry must pass.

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

# Names in invalid (or, first, valid) UTF-8, each with the citation key it
# folds to: the lead byte alone decides how many bytes fold into one space,
# so a sequence cut short swallows the ASCII after it.
invalid_utf8_names <- list(
  list(c(0x4D, 0xC3, 0xBC, 0x6C, 0x6C, 0x65, 0x72), "muller"),
  list(c(0xC3, 0x41, 0x62, 0x63), "bc"),                  # 0xC3 then "A": both fold
  list(c(0x61, 0x62, 0xF0, 0x9F, 0x98, 0x5A, 0x63, 0x64), "abcd"),  # cut 4-byte
  list(c(0xC0, 0xAF, 0x78), "x"),                         # overlong "/"
  list(c(0xE0, 0x80, 0xAF, 0x79), "y"),                   # overlong, three bytes
  list(c(0xED, 0xA0, 0x80, 0x7A), "z"),                   # a surrogate
  list(c(0x80, 0xBF, 0x77), "w"),                         # stray continuations
  list(c(0xF8, 0x88, 0x80, 0x80, 0x80, 0x76), "v"),       # five-byte form
  list(c(0xFF, 0xFE), "anon"),
  list(c(0x71, 0xE2, 0x80), "q"),                         # cut at the end
  list(0xC3, "anon")
)
