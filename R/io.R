# File input and output: text files read in one piece, entries written.

# Reads `file` whole and returns one UTF-8 string (marked as such with
# `mark`): line endings normalised as
# readLines() would split them (CRLF and lone CR become LF) and one trailing
# LF removed, so strsplit(x, "\n", fixed = TRUE) gives readLines()' lines.
read_text <- function(file, encoding = "UTF-8", mark = TRUE) {
  # A regular file of UTF-8 that needs nothing done (no carriage returns,
  # no NUL bytes, no UTF-16 byte order mark) is read natively in one go.
  if (is_utf8_encoding(encoding)) {
    text <- native_errors(.Call(`_morvanel_plain_text_file_cpp`, file, isTRUE(mark)))
    if (!is.null(text)) {
      collect_after_read(nchar(text, type = "bytes"))
      return(text)
    }
  }
  decode_text(file, encoding, mark)
}

# The first 256 KiB of a large file that read_text() would read in one
# piece (UTF-8, no UTF-16 byte order mark, carriage return or NUL byte in
# them) as a string cut at a whole character, at least its first 65,536
# characters, which is all detect_format() looks at when they tell the
# format; NULL for any other file, which must be read whole to be known.
file_head <- function(file, encoding = "UTF-8") {
  if (!is_utf8_encoding(encoding)) return(NULL)
  con <- open_bytes(file, 1e6)
  if (is.null(con)) return(NULL)
  on.exit(close(con))
  n <- 262148L
  bytes <- readBin(con, "raw", n)
  if (length(bytes) < n || !is.null(utf16_encoding(bytes[1:2], "UTF-8")) ||
      length(grepRaw(as.raw(13L), bytes, fixed = TRUE)) > 0L) {
    return(NULL)
  }
  # The last lead byte, among the last four (a character is at most four
  # bytes), starts a character that may be cut: it goes.
  tail <- bytes[(n - 3L):n]
  lead <- which(tail < as.raw(0x80L) | tail >= as.raw(0xC0L))
  if (!length(lead)) return(NULL)
  # rawToChar() refuses a NUL byte.
  head <- tryCatch(rawToChar(bytes[seq_len(n - 5L + max(lead))]), error = function(e) NULL)
  if (is.null(head) || !validUTF8(head)) return(NULL)
  head
}

# read_text()'s long way, for every file: bytes converted from `encoding`,
# line endings normalised, invalid UTF-8 refused.
decode_text <- function(file, encoding = "UTF-8", mark = TRUE) {
  text <- if (is.null(utf16_encoding(raw(0), encoding))) file_string(file) else NULL
  if (is.null(text)) {
    text <- bytes_string(file, encoding)
    encoding <- attr(text, "encoding")
    attr(text, "encoding") <- NULL
  }
  has_cr <- grepl("\r", text, fixed = TRUE, useBytes = TRUE)
  if (has_cr) {
    # readLines() pairs CRs from the left: CR CR is two line ends (the second
    # one without looking further), CR LF is one, and a lone CR is one.
    text <- gsub("\r\r", "\n\n", text, fixed = TRUE, useBytes = TRUE)
    text <- gsub("\r\n", "\n", text, fixed = TRUE, useBytes = TRUE)
    text <- gsub("\r", "\n", text, fixed = TRUE, useBytes = TRUE)
  }
  # The final line ending, one LF by now, is left out, as readLines() drops
  # it (file_string() may have left it unread: copying a large text to
  # drop one byte would hold it twice).
  if (!isTRUE(attr(text, "lf_dropped"))) {
    text <- sub("\n\\z", "", text, perl = TRUE, useBytes = TRUE)
  }
  attr(text, "lf_dropped") <- NULL
  if (is_utf8_encoding(encoding) && !validUTF8(text)) {
    # A file that says what it is written in is read in that encoding.
    encoding <- declared_encoding(text, file)
    if (is.null(encoding)) {
      line <- first_bad_line(text, validUTF8)
      abort_morvanel(sprintf(paste0("file '%s' is not valid UTF-8 (first at line %d); ",
                                    "give its encoding with the `encoding` argument, ",
                                    "for example encoding = \"windows-1252\", which most ",
                                    "Western files not in UTF-8 use (latin1 would turn their ",
                                    "curly quotes and dashes into control characters)"),
                             file, line), "morvanel_error_file")
    }
  }
  if (!is_utf8_encoding(encoding)) {
    converted <- iconv(text, from = encoding, to = "UTF-8")
    if (is.na(converted)) {
      line <- first_bad_line(text, function(x) {
        !is.na(iconv(x, from = encoding, to = "UTF-8"))
      })
      abort_morvanel(sprintf("file '%s' cannot be converted from %s to UTF-8 (first at line %d)",
                             file, encoding, line), "morvanel_error_file")
    }
    text <- converted
  }
  # Marking copies the whole text; the native readers take bytes as they are
  # and do not need it.
  if (mark) Encoding(text) <- "UTF-8"
  text
}

# After a large file is read and before its text is parsed. A full
# collection then lowers the parse's peak by a third of the text or more
# (R's heap is sized anew around the text), but it costs in proportion to
# all R holds: it runs only while R holds less than four times the text, so
# that its cost stays within a multiple of the input; otherwise a minor
# collection frees what the reading left (readChar()'s buffer is the newest
# object).
collect_after_read <- function(size) {
  if (size <= 4e6) return(invisible())
  used <- gc(verbose = FALSE, full = FALSE)
  if (sum(used[, 2L]) * 2^20 < 4 * size) invisible(gc(verbose = FALSE, full = TRUE))
  invisible()
}

# `file` opened to read its bytes, with its size as attribute "size", when
# it is a readable file of `min` to .Machine$integer.max bytes; else NULL.
open_bytes <- function(file, min) {
  info <- suppressWarnings(file.info(file, extra_cols = FALSE))
  size <- info$size
  if (is.na(size) || isTRUE(info$isdir) || size < min || size > .Machine$integer.max ||
      file.access(file, 4L) != 0L) {
    return(NULL)
  }
  con <- tryCatch(file(file, "rb", raw = TRUE), error = function(e) NULL,
                  warning = function(w) NULL)
  if (!is.null(con)) attr(con, "size") <- size
  con
}

# A regular file's bytes read straight into one string, or NULL when the
# file must be read as bytes first (bytes_string()): a pipe, a file that
# cannot be opened, one starting with a UTF-16 byte order mark, one holding
# NUL bytes. The bytes are never held beside the string.
file_string <- function(file) {
  con <- open_bytes(file, 2)
  if (is.null(con)) return(NULL)
  on.exit(close(con))
  size <- attr(con, "size")
  bom <- readBin(con, "raw", 2L)
  if (!is.null(utf16_encoding(bom, "UTF-8")) || !isTRUE(seek(con, size - 2) >= 0)) return(NULL)
  # A final LF not after a CR is left unread: read_text() would drop it.
  end <- readBin(con, "raw", 2L)
  lf_dropped <- length(end) == 2L && end[2L] == as.raw(10L) && end[1L] != as.raw(13L)
  if (lf_dropped) size <- size - 1
  if (!isTRUE(seek(con, 0) >= 0)) return(NULL)
  # readChar() stops at a NUL byte (with a warning): a string shorter than
  # the file holds one.
  text <- tryCatch(suppressWarnings(readChar(con, size, useBytes = TRUE)),
                   error = function(e) NULL)
  if (length(text) != 1L || nchar(text, type = "bytes") != size) return(NULL)
  # Give readChar()'s buffer of a large file back before the text is parsed.
  collect_after_read(size)
  if (lf_dropped) attr(text, "lf_dropped") <- TRUE
  text
}

# The file read as bytes, made one string: UTF-16 converted to UTF-8 (its
# encoding given as attribute "encoding"), NUL bytes refused.
bytes_string <- function(file, encoding) {
  bytes <- read_all_bytes(file)
  size <- length(bytes)
  # UTF-16 (told by its byte order mark, or by `encoding`) is made UTF-8
  # before lines are looked for: its line ends are two bytes each.
  utf16 <- utf16_encoding(bytes, encoding)
  if (!is.null(utf16)) {
    bytes <- iconv(list(bytes), from = utf16, to = "UTF-8", toRaw = TRUE)[[1L]]
    if (is.null(bytes)) {
      abort_morvanel(sprintf("file '%s' cannot be converted from %s to UTF-8", file, utf16),
                     "morvanel_error_file")
    }
    if (length(bytes) >= 3L && identical(bytes[1:3], as.raw(c(0xef, 0xbb, 0xbf)))) {
      bytes <- bytes[-(1:3)]
    }
    encoding <- "UTF-8"
  }
  if (length(grepRaw(as.raw(0L), bytes, fixed = TRUE))) {
    abort_morvanel(sprintf(paste0("file '%s' holds NUL bytes: it is not a text file (UTF-16 ",
                                  "without a byte order mark? give encoding = \"UTF-16LE\")"),
                           file), "morvanel_error_file")
  }
  text <- rawToChar(bytes)
  rm(bytes)
  # Give the bytes of a large file back before the text is parsed, so that
  # the file is not held twice over.
  # (A minor collection frees it: the buffer is the newest object.)
  if (size > 4e6) invisible(gc(verbose = FALSE, full = FALSE))
  structure(text, encoding = encoding)
}

# The encoding that a coding declaration in the first lines of `text`
# names, as JabRef writes it ("% Encoding: windows-1252") or Emacs reads it
# ("-*- coding: latin-9 -*-"), in a form iconv() knows; NULL when there is
# none. A name that iconv() does not know is an error naming it.
declared_encoding <- function(text, file) {
  bytes <- charToRaw(text)
  head <- rawToChar(bytes[seq_len(min(length(bytes), 4096L))])
  head <- strsplit(head, "\n", fixed = TRUE, useBytes = TRUE)[[1L]]
  head <- utils::head(head, 5L)
  patterns <- c("^%[[:space:]]*Encoding:[[:space:]]*([^[:space:]]+)",
                "-\\*-.*coding:[[:space:]]*([^[:space:];]+).*-\\*-")
  for (pattern in patterns) {
    hit <- regmatches(head, regexec(pattern, head, useBytes = TRUE))
    hit <- Filter(length, hit)
    if (!length(hit)) next
    name <- hit[[1L]][[2L]]
    # Emacs adds the line-ending style to the name: latin-9-unix.
    name <- sub("-(unix|dos|mac)$", "", name)
    if (is_utf8_encoding(name)) return(NULL)
    candidates <- unique(c(name, sub("^(iso-?)?latin-?", "latin", tolower(name))))
    for (candidate in candidates) {
      if (knows_encoding(candidate)) return(candidate)
    }
    abort_morvanel(sprintf(paste0("file '%s' is not valid UTF-8 and declares the encoding ",
                                  "\"%s\", which iconv() does not know; give its encoding ",
                                  "with the `encoding` argument (see iconvlist())"), file, name),
                   "morvanel_error_file")
  }
  NULL
}

knows_encoding <- function(encoding) {
  !inherits(tryCatch(iconv("a", from = encoding, to = "UTF-8"), error = identity), "error")
}

# Every byte of `file`: a file, a link to one, or a pipe or device such as
# /dev/stdin, whose size is not known before it is read to its end.
read_all_bytes <- function(file) {
  info <- file.info(file, extra_cols = FALSE)
  if (is.na(info$isdir)) {
    abort_morvanel(sprintf("cannot read file '%s': it does not exist", file), "morvanel_error_file")
  }
  if (info$isdir) {
    abort_morvanel(sprintf("cannot read file '%s': it is a folder, not a file", file),
                   "morvanel_error_file")
  }
  # raw: a pipe is read as it comes, and a compressed file as its bytes.
  con <- tryCatch(file(file, "rb", raw = TRUE), error = function(e) NULL,
                  warning = function(w) NULL)
  if (is.null(con)) {
    why <- if (file.access(file, 4L) != 0L) "permission denied" else "it cannot be opened"
    abort_morvanel(sprintf("cannot read file '%s': %s", file, why), "morvanel_error_file")
  }
  on.exit(close(con))
  pieces <- list()
  n <- max(info$size, 65536)
  repeat {
    piece <- tryCatch(readBin(con, "raw", n = n), error = function(e) NULL)
    if (is.null(piece)) abort_morvanel(sprintf("cannot read file '%s'", file), "morvanel_error_file")
    if (!length(piece)) break
    pieces[[length(pieces) + 1L]] <- piece
    n <- 1048576
  }
  if (length(pieces) == 1L) pieces[[1L]] else c(raw(0), unlist(pieces, use.names = FALSE))
}

# "UTF-16LE" or "UTF-16BE" when `bytes` start with that byte order mark or
# `encoding` names UTF-16; NULL otherwise.
utf16_encoding <- function(bytes, encoding) {
  named <- toupper(gsub("[-_]", "", encoding))
  if (named %in% c("UTF16LE", "UTF16BE")) return(sub("UTF16", "UTF-16", named))
  if (length(bytes) >= 2L) {
    if (bytes[[1L]] == as.raw(0xff) && bytes[[2L]] == as.raw(0xfe)) return("UTF-16LE")
    if (bytes[[1L]] == as.raw(0xfe) && bytes[[2L]] == as.raw(0xff)) return("UTF-16BE")
  }
  if (named == "UTF16") return("UTF-16BE")
  NULL
}

is_utf8_encoding <- function(encoding) {
  toupper(gsub("[-_]", "", encoding)) == "UTF8"
}

first_bad_line <- function(text, ok) {
  lines <- strsplit(text, "\n", fixed = TRUE, useBytes = TRUE)[[1]]
  bad <- which(!vapply(lines, ok, logical(1), USE.NAMES = FALSE))
  if (length(bad)) bad[[1L]] else NA_integer_
}

# Writes the entries as UTF-8 bytes with one blank line between them.
write_entries <- function(entries, path, name, overwrite) {
  check_writable(path, name, overwrite)
  entries <- enc2utf8(entries)
  no_eol <- !endsWith(entries, "\n")
  entries[no_eol] <- paste0(entries[no_eol], "\n")
  write_bytes(if (length(entries)) charToRaw(paste(entries, collapse = "\n")) else raw(0),
              path, name, overwrite)
}

# Refuses a directory, and an existing file unless `overwrite`.
check_writable <- function(path, name, overwrite) {
  # A directory is never replaced, so it is reported as what it is.
  if (dir.exists(path)) {
    abort_morvanel(sprintf("`%s` must be a file path, and '%s' is a directory", name, path),
                   "morvanel_error_file")
  }
  if (!overwrite && file.exists(path)) {
    abort_morvanel(sprintf("`%s` '%s' already exists; it was left untouched%s", name, path,
                           if (name == "file") " (use overwrite = TRUE to replace it)" else ""),
                   "morvanel_error_exists")
  }
  invisible(path)
}

# Writes a file through a temporary file beside it: `write(tmp)` writes
# the bytes to `tmp` and returns NULL, or why it could not. The file at
# `path` is replaced only by a complete file, and a failure leaves nothing
# behind.
write_file <- function(path, name, overwrite, write) {
  check_writable(path, name, overwrite)
  # A link is followed: the file it points to is the one replaced.
  target <- if (file.exists(path)) normalizePath(path) else path.expand(path)
  tmp <- tempfile(".morvanel-", tmpdir = dirname(target))
  on.exit(unlink(tmp))
  failed <- write(enc2native(tmp))
  if (is.null(failed)) {
    if (file.exists(target)) Sys.chmod(tmp, file.mode(target), use_umask = FALSE)
    if (!suppressWarnings(file.rename(tmp, target))) failed <- "cannot replace the file"
  }
  if (!is.null(failed)) {
    abort_morvanel(sprintf("cannot write `%s` '%s': %s", name, path, failed),
                   "morvanel_error_file")
  }
  invisible(path)
}

# Writes `bytes` (a raw vector) to `path` as write_file() does. Every write
# and the close are checked, and the file is measured after: a full disk
# shows in one of them, and then the file at `path` is left as it was.
write_bytes <- function(bytes, path, name, overwrite) {
  stopifnot(is.raw(bytes))
  write_file(path, name, overwrite, function(tmp) {
    con <- tryCatch(file(tmp, open = "wb"), error = function(e) NULL, warning = function(w) NULL)
    if (is.null(con)) return("cannot open")
    failed <- write_chunks(bytes, con)
    closed <- tryCatch({
      close(con)
      TRUE
    }, error = function(e) FALSE, warning = function(w) FALSE)
    if (!is.null(failed)) return(failed)
    if (!closed) return("cannot write: the file could not be closed")
    if (!identical(file.size(tmp), as.double(length(bytes)))) {
      return("cannot write: the file is shorter than what was written (is the disk full?)")
    }
    NULL
  })
}

# Writes `bytes` to the open connection `con` in pieces of `chunk` bytes;
# NULL, or why a piece could not be written. A failed write is an error or a
# warning ("problem writing to connection") from writeBin().
write_chunks <- function(bytes, con, chunk = 4194304) {
  n <- length(bytes)
  start <- 1
  while (start <= n) {
    end <- min(n, start + chunk - 1)
    failed <- tryCatch({
      write_raw(bytes[start:end], con)
      NULL
    }, error = function(e) paste("cannot write:", conditionMessage(e)),
    warning = function(w) paste("cannot write:", conditionMessage(w)))
    if (!is.null(failed)) return(failed)
    start <- end + 1
  }
  NULL
}

# One piece of a file; its own function so that a test can make it fail.
write_raw <- function(piece, con) writeBin(piece, con)
