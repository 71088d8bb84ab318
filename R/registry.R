# The registry of export formats read_refs() knows: one row per format with
# its name, how it is named in messages, how it is told from its content,
# and the reader that turns it into the record table. Detection and reading
# both walk these rows; a new format is one reader file and one row here.


# A row of the registry.
# - `read(text, path, clean, rest)`: the record table of one export, as a
#   list of equal-length character columns.
# - `head(first, lines)`: TRUE when the first non-blank line (`first`, with
#   no byte order mark or carriage return) and the first lines say this
#   format whatever follows. Tried first, in registry order.
# - `line`: a pattern for a line only this format has; among the formats
#   with such a line, the one whose line comes first wins.
# - `header(first)`: TRUE when the first line is this format's table
#   header. Tried, in registry order, only when no line of any format's
#   `line` pattern is there (a .bib file whose first line holds commas is
#   still BibTeX).
# - `own_keys`: the reader gives every record its key (else keys are made).
# - `reads`: the other formats this reader reads as well.
format_row <- function(name, label, read, head = NULL, line = NULL, header = NULL,
                       own_keys = FALSE, reads = character()) {
  list(name = name, label = label, read = read, head = head, line = line, header = header,
       own_keys = own_keys, reads = reads)
}

format_registry <- list(
  format_row("bibtex", "BibTeX",
             function(text, path, clean, rest) read_bib_text(text, clean, where = path),
             line = "(?i)^[ \t]*@[A-Za-z]+[ \t]*[{(]", own_keys = TRUE),
  format_row("ris", "RIS",
             function(text, path, clean, rest) tagged_table(text, rest, path),
             line = "^TY[ \t]*-", own_keys = TRUE, reads = "refworks"),
  format_row("refworks", "a RefWorks export",
             function(text, path, clean, rest) tagged_table(text, rest, path),
             line = "^(RT [^ ]|Refworks Export Tagged Format)", own_keys = TRUE, reads = "ris"),
  format_row("medline", "a PubMed export",
             function(text, path, clean, rest) medline_table(tagged_read(text, "medline", path)),
             line = "^(PMID- ?[0-9]|OWN - )"),
  format_row("wos", "a Web of Science export",
             function(text, path, clean, rest) {
               wos_table(tagged_read(text, "wos", path), tagged = TRUE)
             },
             head = function(first, lines) grepl("^(FN|VR) ", first, useBytes = TRUE),
             line = "^PT [A-Z][ \t\r]*$"),
  format_row("wos_tab", "a Web of Science export",
             function(text, path, clean, rest) {
               wos_table(read_delim(wos_tab_rows(text, path), "\t"), tagged = FALSE)
             },
             header = function(first) {
               fields <- strsplit(first, "\t", fixed = TRUE)[[1L]]
               length(fields) > 2L && fields[1L] == "PT" && any(fields %in% c("UT", "TI", "AU"))
             }),
  format_row("scopus_csv", "a Scopus CSV export",
             function(text, path, clean, rest) scopus_table(read_csv_checked(text, path)),
             header = function(first) {
               cols <- header_fields(first, ",")
               "Title" %in% cols && any(c("Source title", "EID", "Authors") %in% cols)
             }),
  format_row("endnote_xml", "an EndNote XML export",
             function(text, path, clean, rest) endnote_table(text, path),
             head = function(first, lines) {
               grepl("^[ \t]*<", first, useBytes = TRUE) &&
                 any(grepl("<record[ >]", lines, useBytes = TRUE))
             }),
  format_row("csl_json", "CSL-JSON", function(text, path, clean, rest) csl_table(text, path),
             head = function(first, lines) grepl("^[ \t]*[[{]", first, useBytes = TRUE)),
  format_row("pubmed_xml", "a PubMed XML export",
             function(text, path, clean, rest) pubmed_xml_table(text, path),
             head = function(first, lines) is_pubmed_xml(first, lines)),
  format_row("csv", "a CSV or TSV table",
             function(text, path, clean, rest) csv_table(text, path),
             header = function(first) is_table_header(first))
)

ref_formats <- vapply(format_registry, `[[`, "", "name")
names(format_registry) <- ref_formats

# Columns every table has, in this order, whatever the formats read.
core_columns <- c("bibtype", "bibkey", "author", "title", "journal", "year", "volume",
                  "number", "pages", "doi", "abstract", "keywords", "issn", "publisher",
                  "url", "language", "pmid", "pmcid", "wos_id", "scopus_id")

# The fields of a header line split at `sep`, quotes and spaces around
# them removed.
header_fields <- function(first, sep) {
  gsub("^[ \"]+|[ \"]+$", "", strsplit(first, sep, fixed = TRUE)[[1L]])
}

# The format of an export from its text (one string, lines split by LF, as
# read_text() gives it), or NA. Only the first lines are looked at, unless
# they show nothing.
detect_format <- function(text) {
  size <- nchar(text, type = "bytes")
  if (size <= 65536L) return(detect_format_lines(strsplit(text, "\n", fixed = TRUE)[[1L]]))
  head <- substr(text, 1L, 65536L)
  found <- detect_format_lines(strsplit(head, "\n", fixed = TRUE)[[1L]])
  if (is.na(found) && nchar(head, type = "bytes") < size) {
    found <- detect_format_lines(strsplit(text, "\n", fixed = TRUE)[[1L]])
  }
  found
}

# The format some lines (split, without line ends) look like, or NA: the
# registry's signs walked in the order told in format_row().
detect_format_lines <- function(lines) {
  if (!length(lines)) return(NA_character_)
  lines[1L] <- sub("^\ufeff", "", lines[1L], useBytes = TRUE)
  lines[1L] <- sub("^\xef\xbb\xbf", "", lines[1L], useBytes = TRUE)
  filled <- which(grepl("[^ \t\r]", lines, useBytes = TRUE))
  if (!length(filled)) return(NA_character_)
  first <- sub("\r$", "", lines[filled[1L]], useBytes = TRUE)
  for (row in format_registry) {
    if (!is.null(row$head) && row$head(first, lines)) return(row$name)
  }
  # Markup that no format claims is none of the line formats either.
  if (grepl("^[ \t]*<", first, useBytes = TRUE)) return(NA_character_)
  at <- vapply(format_registry, function(row) {
    if (is.null(row$line)) return(NA_integer_)
    hit <- grep(row$line, lines, perl = TRUE, useBytes = TRUE)
    if (length(hit)) hit[1L] else NA_integer_
  }, integer(1))
  if (!all(is.na(at))) return(ref_formats[which.min(at)])
  for (row in format_registry) {
    if (!is.null(row$header) && row$header(first)) return(row$name)
  }
  NA_character_
}

# Refuses to read `text` as `format` when it plainly is another format.
check_forced_format <- function(text, format, path) {
  found <- detect_format(text)
  if (is.na(found) || found %in% c(format, format_registry[[format]]$reads)) {
    return(invisible(format))
  }
  abort_morvanel(sprintf(paste0("file '%s' cannot be read as %s: it looks like %s; ",
                                "use format = \"auto\" or format = \"%s\""),
                         path, format, format_label(found), found), "morvanel_error_format")
}

# One file (or the `text` lines) as a data frame of the vocabulary, with
# columns `file` and `format` last.
read_one_ref_file <- function(path, text, format, clean, encoding, rest = TRUE) {
  if (is.null(text)) {
    text <- read_text(path, encoding, mark = FALSE)
  }
  if (!grepl("[^ \t\r\n]", text, useBytes = TRUE)) return(NULL)
  if (format == "auto") {
    format <- detect_format(text)
    if (is.na(format)) {
      abort_morvanel(sprintf("cannot tell the format of file '%s'; tried %s", path,
                             paste(ref_formats, collapse = ", ")), "morvanel_error_file")
    }
  } else {
    check_forced_format(text, format, path)
  }
  row <- format_registry[[format]]
  tab <- tryCatch(parser_warnings(sprintf("file '%s' read as %s", path, format),
                                  row$read(text, path, clean, rest)),
    error = function(e) {
      if (inherits(e, "morvanel_error") && !inherits(e, "morvanel_error_format")) {
        rlang::cnd_signal(e)
      }
      abort_morvanel(sprintf("file '%s' cannot be read as %s: %s", path, format,
                             conditionMessage(e)),
                     c("morvanel_error_format", "morvanel_error_file"))
    })
  n <- n_rows(tab)
  if (!row$own_keys && n > 0L) tab$bibkey <- make_keys(tab, n)
  if (n == 0L) {
    warn_morvanel(sprintf("file '%s' looks like %s but holds no records", path, format),
                  "morvanel_warning_no_records")
  }
  # A field of the export named like a column of ours keeps its value.
  for (own in intersect(c("file", "format"), names(tab))) {
    tab[[paste0(own, "_field")]] <- tab[[own]]
  }
  tab[["file"]] <- rep(path, n)
  tab[["format"]] <- rep(format, n)
  tab
}

check_format <- function(format) {
  if (!is.character(format) || length(format) != 1L || is.na(format) ||
      !format %in% c("auto", "scopus", ref_formats)) {
    abort_morvanel(sprintf("`format` must be \"auto\" or one of %s",
                           paste0("\"", ref_formats, "\"", collapse = ", ")))
  }
  if (format == "scopus") "scopus_csv" else format
}

# Which bibliography format some lines look like, from their first 50
# non-blank lines: one of the registry's names, or NA when none fits. Only
# the shape of the lines is looked at, never whether they would read
# cleanly.
guess_format <- function(lines) {
  lines <- as.character(lines)
  if (any(grepl("\n", lines, fixed = TRUE, useBytes = TRUE))) {
    lines <- unlist(strsplit(lines, "\n", fixed = TRUE, useBytes = TRUE), use.names = FALSE)
  }
  lines <- lines[!is.na(lines)]
  lines <- sub("\r$", "", lines, useBytes = TRUE)
  lines <- lines[grepl("[^[:space:]]", lines, useBytes = TRUE)]
  # The detection read_refs() uses, on the first lines.
  detect_format_lines(utils::head(lines, 50L))
}

# How a format is named in messages.
format_label <- function(format) format_registry[[format]]$label
