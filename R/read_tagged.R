# RIS and RefWorks exports read into the record table.


# Columns of the vocabulary for tags whose values the entries leave out;
# every other such tag keeps its own name in lower case.
tagged_rest_map <- c(TY = "ref_type", RT = "ref_type", JA = "journal_abbrev",
                     J2 = "journal_abbrev", DA = "date", FD = "date", AD = "affiliation",
                     AN = "accession_number", DB = "database", DP = "database_provider",
                     ST = "short_title", CN = "call_number", Y2 = "access_date",
                     RD = "access_date", LB = "label")

# RIS and RefWorks, read once: the fields of the entries the conversion
# would write, as plain text, and with `rest` beside them every value those
# entries leave out, under the column of its tag.
tagged_table <- function(text, rest, path) {
  cols <- tagged_read(text, "table", path)
  tags <- grepl("^[A-Z][A-Z0-9]$", names(cols))
  if (!rest) return(cols[!tags])
  to <- names(cols)
  to[tags] <- ifelse(to[tags] %in% names(tagged_rest_map), tagged_rest_map[to[tags]],
                     tolower(to[tags]))
  out <- list()
  for (i in seq_along(cols)) {
    v <- cols[[i]]
    had <- out[[to[i]]]
    out[[to[i]]] <- if (is.null(had)) v else
      ifelse(is.na(had), v, ifelse(is.na(v), had, paste(had, v, sep = "; ")))
  }
  tagged_ids(out)
}

# Identifiers in the accession number that name their database become
# their own columns, as the other readers fill them: "PMID:123" (as
# write_ris() writes a PubMed ID) gives `pmid` 123, "WOS:000..." `wos_id`
# and "2-s2.0-..." (a Scopus EID) `scopus_id`. A bare number is a PMID only
# in a record whose database is MEDLINE or PubMed. Other accession numbers
# stay.
tagged_ids <- function(cols) {
  an <- cols[["accession_number"]]
  if (is.null(an)) return(cols)
  db <- cols[["database"]] %||% rep(NA_character_, length(an))
  medline <- grepl("medline|pubmed", db, ignore.case = TRUE)
  rows <- which(grepl("PMID:|WOS:|2-s2\\.0-|^[0-9; ]+$", an) & !is.na(an))
  if (length(rows)) cols <- tagged_id_columns(cols, an, rows, medline)
  an <- cols[["accession_number"]]
  cols[["accession_number"]] <- if (all(is.na(an))) NULL else an
  cols
}

# tagged_ids() for the accession numbers of `rows`, every part of them at
# once; the accession numbers keep the parts that no column took.
tagged_id_columns <- function(cols, an, rows, medline) {
  parts <- strsplit(an[rows], "; ", fixed = TRUE)
  row <- rep(rows, lengths(parts))
  parts <- unlist(parts, use.names = FALSE)
  keep <- rep(TRUE, length(parts))
  ids <- list(pmid = "^PMID: ?[0-9]+$", wos_id = "^WOS:[0-9A-Z]+$",
              scopus_id = "^2-s2\\.0-[0-9]+$")
  for (col in names(ids)) {
    hit <- grepl(ids[[col]], parts) | (col == "pmid" & medline[row] & grepl("^[0-9]+$", parts))
    # A row's first such part, if nothing took it, fills a column it has empty.
    at <- which(hit)
    at <- at[!duplicated(row[at])]
    at <- at[keep[at]]
    if (!length(at)) next
    if (is.null(cols[[col]])) cols[[col]] <- rep(NA_character_, length(an))
    at <- at[is.na(cols[[col]][row[at]])]
    cols[[col]][row[at]] <- sub("^PMID: ?", "", parts[at])
    keep[at] <- FALSE
  }
  left <- split(parts[keep], factor(row[keep], levels = rows))
  an[rows] <- vapply(left, function(p) if (length(p)) paste(p, collapse = "; ") else NA_character_,
                     character(1), USE.NAMES = FALSE)
  cols[["accession_number"]] <- an
  cols
}

# The native tagged reader (`what`: "medline", "wos" or "table", the last
# for RIS and RefWorks) over `text`,
# lines or one string of them, warning of the damage it reports: records
# that end without their end marker (kept as read), and tag lines outside
# any record (dropped), each with the lines of `path` where they begin.
tagged_read <- function(text, what, path) {
  cols <- if (what == "table") {
    native_errors(.Call(`_morvanel_tagged_table_cpp`, text))
  } else {
    native_errors(.Call(`_morvanel_tagged_read_cpp`, text, what))
  }
  damage <- attr(cols, "damage")
  if (is.null(damage)) return(cols)
  attr(cols, "damage") <- NULL
  format <- if (what == "wos") "Web of Science" else "RIS"
  opener <- if (what == "wos") "PT" else "TY"
  at <- function(kind) {
    line <- damage$line[damage$kind == kind]
    list(n = length(line),
         shown = and_more(sprintf("%.0f", utils::head(line, 5L)), length(line)))
  }
  cut <- at("cut_short")
  if (cut$n > 0L) {
    warn_morvanel(sprintf(paste0("file '%s': %d %s record%s cut short (no ER line before the ",
                                 "next record or the end) and kept as read; from line%s %s"),
                          path, cut$n, format, if (cut$n == 1L) " was" else "s were",
                          if (cut$n == 1L) "" else "s", cut$shown),
                  "morvanel_warning_cut_short")
  }
  dropped <- at("dropped")
  if (dropped$n > 0L) {
    warn_morvanel(sprintf(paste0("file '%s': tag lines outside any record were dropped, ",
                                 "perhaps a record whose %s line is damaged; from line%s %s"),
                          path, opener, if (dropped$n == 1L) "" else "s", dropped$shown),
                  "morvanel_warning_dropped_record")
  }
  cols
}
