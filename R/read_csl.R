# CSL-JSON exports read into the record table.


csl_map <- c(id = "csl_id", type = "csl_type", "citation-key" = "bibkey", title = "title",
             "container-title" = "journal", "container-title-short" = "journal_abbrev",
             journalAbbreviation = "journal_abbrev", volume = "volume", issue = "number",
             page = "pages", DOI = "doi", abstract = "abstract", keyword = "keywords",
             ISSN = "issn", ISBN = "isbn", publisher = "publisher",
             "publisher-place" = "address", URL = "url", language = "language",
             PMID = "pmid", PMCID = "pmcid", note = "note",
             "collection-title" = "series", "number-of-pages" = "n_pages",
             "event-place" = "event_place", "original-date" = "original_date")

csl_names <- c("author", "editor", "translator", "container-author",
               "collection-editor", "director", "interviewer", "recipient",
               "reviewed-author", "composer", "illustrator", "chair", "compiler",
               "contributor", "curator", "editorial-director", "executive-producer",
               "guest", "host", "narrator", "organizer", "original-author", "performer",
               "producer", "script-writer", "series-creator")

csl_dates <- c("issued", "accessed", "submitted", "event-date", "original-date")

csl_table <- function(text, path = "<text>") {
  parsed <- native_errors(.Call(`_morvanel_csl_read_cpp`, text, csl_names, csl_dates))
  if (!is.null(parsed$error)) abort_morvanel(parsed$error, "morvanel_error_format")
  bad <- parsed$dropped
  if (length(bad)) {
    warn_morvanel(sprintf(paste0("file '%s': %d CSL-JSON item%s left out, not being an ",
                                 "object: %s"), path, length(bad),
                          if (length(bad) == 1L) " is" else "s are",
                          row_list(bad, "items")),
                  "morvanel_warning_dropped_record")
  }
  n <- parsed$n
  # Name lists come as "Family, Given" joined by " and ", a literal name
  # (an organisation) in braces.
  t <- parsed$columns
  t <- rename_columns(t, c(csl_map, stats::setNames(gsub("-", "_", c(csl_names, csl_dates)),
                                             c(csl_names, csl_dates))))
  get <- function(name) t[[name]] %||% rep(NA_character_, n)
  t$year <- first_year(get("issued"))
  t$doi <- bare_doi(get("doi"))
  t$pages <- page_ranges(get("pages"))
  t$bibtype <- bibtype_from(get("csl_type"), c("^article" = "article", type_rules))
  # The container of a chapter is its book.
  part <- t$bibtype %in% "incollection" & !is.na(get("journal"))
  if (any(part)) {
    t$booktitle <- ifelse(part, t$journal, get("booktitle"))
    t$journal[part] <- NA_character_
  }
  t
}
