# The registry of export formats read_refs() knows: each format's name, how
# it is told from its content, and the reader that turns it into the record
# table. A new format is one reader file and one row in read_one_ref_file().


ref_formats <- c("bibtex", "ris", "refworks", "medline", "wos", "wos_tab",
                 "scopus_csv", "endnote_xml", "csl_json")

# Columns every table has, in this order, whatever the formats read.
core_columns <- c("bibtype", "bibkey", "author", "title", "journal", "year", "volume",
                  "number", "pages", "doi", "abstract", "keywords", "issn", "publisher",
                  "url", "language", "pmid", "pmcid", "wos_id", "scopus_id")

# The format of an export from its text (one string, lines split by LF, as
# read_text() gives it), or NA. Only the first lines are looked at, unless
# they show nothing.
detect_format <- function(text) {
  head <- substr(text, 1L, 65536L)
  found <- detect_format_lines(strsplit(head, "\n", fixed = TRUE)[[1L]])
  if (is.na(found) && nchar(head, type = "bytes") < nchar(text, type = "bytes")) {
    found <- detect_format_lines(strsplit(text, "\n", fixed = TRUE)[[1L]])
  }
  found
}

detect_format_lines <- function(lines) {
  if (!length(lines)) return(NA_character_)
  lines[1L] <- sub("^\ufeff", "", lines[1L], useBytes = TRUE)
  lines[1L] <- sub("^\xef\xbb\xbf", "", lines[1L], useBytes = TRUE)
  filled <- which(grepl("[^ \t\r]", lines, useBytes = TRUE))
  if (!length(filled)) return(NA_character_)
  first <- sub("\r$", "", lines[filled[1L]], useBytes = TRUE)
  if (grepl("^[ \t]*[[{]", first, useBytes = TRUE)) return("csl_json")
  if (grepl("^[ \t]*<", first, useBytes = TRUE)) {
    if (any(grepl("<record[ >]", lines, useBytes = TRUE))) return("endnote_xml")
    return(NA_character_)
  }
  # Tagged formats and BibTeX: the format whose telling line comes first.
  signs <- c(
    ris = "^TY[ \t]*-",
    medline = "^(PMID- ?[0-9]|OWN - )",
    wos = "^PT [A-Z][ \t\r]*$",
    refworks = "^(RT [^ ]|Refworks Export Tagged Format)",
    bibtex = "^[ \t]*@[A-Za-z]+[ \t]*[{(]")
  at <- vapply(signs, function(p) {
    hit <- which(grepl(p, lines, useBytes = TRUE, ignore.case = p == signs[["bibtex"]]))
    if (length(hit)) hit[1L] else NA_integer_
  }, integer(1))
  # A header line says a table, unless the lines below it are records of
  # another format (a .bib file that starts with a line of words and commas).
  if (all(is.na(at))) {
    fields <- strsplit(first, "\t", fixed = TRUE)[[1L]]
    if (length(fields) > 2L && fields[1L] == "PT" && any(fields %in% c("UT", "TI", "AU"))) {
      return("wos_tab")
    }
    cols <- gsub("^[ \"]+|[ \"]+$", "", strsplit(first, ",", fixed = TRUE)[[1L]])
    if ("Title" %in% cols && any(c("Source title", "EID", "Authors") %in% cols)) {
      return("scopus_csv")
    }
  }
  if (grepl("^(FN|VR) ", first, useBytes = TRUE)) return("wos")
  if (all(is.na(at))) return(NA_character_)
  names(at)[which.min(at)]
}

# Refuses to read `text` as `format` when it plainly is another format.
check_forced_format <- function(text, format, path) {
  found <- detect_format(text)
  same <- list(ris = c("ris", "refworks"), refworks = c("ris", "refworks"))
  if (is.na(found) || found %in% (same[[format]] %||% format)) return(invisible(format))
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
  tab <- tryCatch(parser_warnings(sprintf("file '%s' read as %s", path, format), switch(format,
    bibtex = read_bib_text(text, clean, where = path),
    ris = , refworks = tagged_table(text, rest, path),
    medline = medline_table(tagged_read(text, "medline", path)),
    wos = wos_table(tagged_read(text, "wos", path), tagged = TRUE),
    wos_tab = wos_table(read_delim(wos_tab_rows(text, path), "\t"), tagged = FALSE),
    scopus_csv = scopus_table(read_csv_checked(text, path)),
    endnote_xml = endnote_table(text, path),
    csl_json = csl_table(text, path))),
    error = function(e) {
      if (inherits(e, "morvanel_error") && !inherits(e, "morvanel_error_format")) {
        rlang::cnd_signal(e)
      }
      abort_morvanel(sprintf("file '%s' cannot be read as %s: %s", path, format,
                             conditionMessage(e)),
                     c("morvanel_error_format", "morvanel_error_file"))
    })
  n <- n_rows(tab)
  if (!format %in% c("bibtex", "ris", "refworks") && n > 0L) {
    tab$bibkey <- make_keys(tab, n)
  }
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
# non-blank lines: "bibtex", "ris", "refworks", "medline", "wos", "wos_tab",
# "scopus_csv", "endnote_xml", "csl_json", or NA when none fits. Only the
# shape of the lines is looked at, never whether they would read cleanly.
guess_format <- function(lines) {
  lines <- as.character(lines)
  if (any(grepl("\n", lines, fixed = TRUE, useBytes = TRUE))) {
    lines <- unlist(strsplit(lines, "\n", fixed = TRUE, useBytes = TRUE), use.names = FALSE)
  }
  lines <- lines[!is.na(lines)]
  lines <- sub("\r$", "", lines, useBytes = TRUE)
  lines <- lines[grepl("[^[:space:]]", lines, useBytes = TRUE)]
  # The detection read_refs() uses (formats.R), on the first lines.
  detect_format_lines(utils::head(lines, 50L))
}

# How a format is named in messages.
format_label <- function(format) {
  c(bibtex = "BibTeX", ris = "RIS", refworks = "a RefWorks export",
    medline = "a PubMed export", wos = "a Web of Science export",
    wos_tab = "a Web of Science export",
    scopus_csv = "a Scopus CSV export", endnote_xml = "an EndNote XML export",
    csl_json = "CSL-JSON")[[format]]
}
