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

# Real exports written by other people and other tools, kept beside the
# repository (../shared/realworld) and never copied into it; the tests skip
# when the folder is absent.
realworld_dir <- function() {
  root <- normalizePath(file.path(testthat::test_path(), "..", ".."), mustWork = FALSE)
  file.path(root, "..", "shared", "realworld")
}

realworld_files <- function(sub) {
  dir <- realworld_dir()
  skip_if_not(dir.exists(dir), "the real exports (../shared/realworld) are not here")
  sort(list.files(file.path(dir, sub), full.names = TRUE))
}
