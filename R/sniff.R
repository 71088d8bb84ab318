# Which bibliography format some lines look like, from their first 50
# non-blank lines: "bibtex", "ris", "refworks", "medline", "wos",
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
  if (!length(lines)) return(NA_character_)
  head <- utils::head(lines, 50L)
  bom <- rawToChar(as.raw(c(0xef, 0xbb, 0xbf)))
  if (startsWith(head[[1L]], bom)) {
    head[[1L]] <- sub(bom, "", head[[1L]], fixed = TRUE, useBytes = TRUE)
  }
  has <- function(pattern) any(grepl(pattern, head, perl = TRUE, useBytes = TRUE))
  first <- head[[1L]]
  # Checked from the most telling mark to the least: a PubMed record also
  # has "TI  - " lines that RIS would claim, and a RIS file has none of
  # PubMed's four-letter tags.
  if (grepl("^\\s*<\\?xml|^\\s*<xml>", first, perl = TRUE, useBytes = TRUE) &&
      has("<records?>")) {
    return("endnote_xml")
  }
  if (grepl("^\\s*[\\[{]", first, perl = TRUE, useBytes = TRUE) &&
      has("\"(type|title|id)\"\\s*:")) {
    return("csl_json")
  }
  if (has("^\\s*@\\s*[A-Za-z][A-Za-z0-9_-]*\\s*[{(]")) return("bibtex")
  if (has("^PMID- ") || has("^(OWN|STAT|FAU) ?- ")) return("medline")
  if (has("^FN (Clarivate|Thomson|ISI)") || has("^PT\tAU\t") ||
      (has("^PT [A-Z]\\s*$") && has("^(AU|TI|SO) "))) {
    return("wos")
  }
  if (grepl("^\"?Authors\"?,", first, perl = TRUE, useBytes = TRUE) &&
      grepl("Title", first, fixed = TRUE, useBytes = TRUE)) {
    return("scopus_csv")
  }
  if (has("^TY\\s*-")) return("ris")
  # RefWorks exports may open with a legend of their tags ("RT=Reference Type").
  if (has("^RT[ \t]") || has("^(?i)refworks export|^RT=")) return("refworks")
  NA_character_
}

# How a format is named in messages.
format_label <- function(format) {
  c(bibtex = "BibTeX", ris = "RIS", refworks = "a RefWorks export",
    medline = "a PubMed export", wos = "a Web of Science export",
    scopus_csv = "a Scopus CSV export", endnote_xml = "an EndNote XML export",
    csl_json = "CSL-JSON")[[format]]
}
