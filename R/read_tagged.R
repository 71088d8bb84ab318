# RIS and RefWorks exports read into the record table.


# Columns of the vocabulary for tags whose values the BibTeX entries leave
# out; every other such tag keeps its own name in lower case.
tagged_rest_map <- c(TY = "ref_type", RT = "ref_type", JA = "journal_abbrev",
                     J2 = "journal_abbrev", DA = "date", FD = "date", AD = "affiliation",
                     AN = "accession_number", DB = "database", DP = "database_provider",
                     ST = "short_title", CN = "call_number", Y2 = "access_date",
                     RD = "access_date", LB = "label")

# RIS and RefWorks: the fields of their BibTeX entries and, with `rest`,
# beside them every value those entries leave out.
tagged_bib_table <- function(text, clean, rest, path) {
  lines <- strsplit(text, "\n", fixed = TRUE)[[1L]]
  entries <- native_errors(.Call(`_morvanel_refworks_to_bib`, lines))
  tab <- read_bib_text(entries, clean, latex = FALSE)
  # Read also without `rest`: the same records, and the damage they hold.
  left <- tagged_read(lines, "rest", path)
  if (!rest) return(tab)
  if (n_rows(left) != n_rows(tab)) {
    abort_morvanel("the records read do not match the entries written", "morvanel_error_internal")
  }
  tags <- names(left)
  to <- ifelse(tags %in% names(tagged_rest_map), tagged_rest_map[tags], tolower(tags))
  for (i in seq_along(left)) {
    v <- gsub("\n", "; ", left[[i]], fixed = TRUE)
    had <- tab[[to[i]]]
    tab[[to[i]]] <- if (is.null(had)) v else
      ifelse(is.na(had), v, ifelse(is.na(v), had, paste(had, v, sep = "; ")))
  }
  tab
}

# The native tagged reader (`what`: "medline", "wos" or "rest") over `text`,
# lines or one string of them, warning of the damage it reports: records
# that end without their end marker (kept as read), and tag lines outside
# any record (dropped), each with the lines of `path` where they begin.
tagged_read <- function(text, what, path) {
  cols <- native_errors(.Call(`_morvanel_tagged_read_cpp`, text, what))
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
