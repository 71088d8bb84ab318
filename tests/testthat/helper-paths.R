# Runs `read` (read_bib, convert_refs, ...) over `lines` given as `text`,
# written to an LF file and written to a CRLF file, expects the three
# results to be identical, and returns the first. Lines that a file cannot
# carry as they stand (NA, a carriage return or line feed inside a line,
# invalid UTF-8) go through `text` only.
through_paths <- function(lines, read) {
  from_text <- read(text = lines)
  lines <- as.character(lines)
  if (anyNA(lines) || !all(validUTF8(lines)) ||
      any(grepl("[\r\n]", lines, useBytes = TRUE))) {
    return(from_text)
  }
  path <- tempfile()
  on.exit(unlink(path))
  for (eol in c("\n", "\r\n")) {
    bytes <- if (length(lines)) charToRaw(paste0(paste(lines, collapse = eol), eol)) else raw(0)
    writeBin(bytes, path)
    expect_identical(read(path), from_text,
                     info = paste0(if (eol == "\n") "LF" else "CRLF", " file of: ",
                                   paste(lines, collapse = " | ")))
  }
  from_text
}
