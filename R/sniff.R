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
