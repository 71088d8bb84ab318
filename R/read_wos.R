# Web of Science exports, tagged and tab-delimited, read into the record table.


# The rows of a Web of Science tab export, each record on one line. The
# export quotes nothing, so a line break inside a value splits its record:
# a line with too few fields is joined with the lines after it while
# together they have no more fields than a row. A row still of the wrong
# length is warned of, with its line.
wos_tab_rows <- function(text, path) {
  per_line <- line_counts(text, "\t")
  tabs <- per_line$count
  # The header has no tab at its end; the rows may have one.
  most <- tabs[[1L]] + 1L
  rows <- which(per_line$length > 0L)[-1L]
  keep <- rep(TRUE, length(tabs))
  short <- rows[tabs[rows] < tabs[[1L]]]
  if (length(short)) {
    # Only a text with short rows is split into lines, to join them.
    lines <- strsplit(text, "\n", fixed = TRUE, useBytes = TRUE)[[1L]]
    joined <- integer()
    for (i in short) {
      if (!keep[[i]]) next
      j <- i
      while (j < length(lines) && tabs[[i]] < tabs[[1L]] && tabs[[i]] + tabs[[j + 1L]] <= most) {
        j <- j + 1L
        lines[[i]] <- paste(lines[[i]], lines[[j]])
        tabs[[i]] <- tabs[[i]] + tabs[[j]]
        keep[[j]] <- FALSE
      }
      if (j > i) joined <- c(joined, i)
    }
    if (length(joined)) {
      warn_morvanel(sprintf(paste0("file '%s': %d record%s split over several lines by a line ",
                                   "break inside a value, joined again: %s"),
                            path, length(joined), if (length(joined) > 1L) "s were" else " was",
                            row_list(joined, "lines")), "morvanel_warning_split_record")
      text <- paste(lines[keep], collapse = "\n")
    }
  }
  wrong <- rows[keep[rows] & tabs[rows] != tabs[[1L]] & tabs[rows] != most]
  if (length(wrong)) {
    warn_morvanel(sprintf(paste0("file '%s': %d row%s not the %d fields of the header, ",
                                 "so values may stand in the wrong columns: %s"),
                          path, length(wrong), if (length(wrong) > 1L) "s have" else " has",
                          tabs[[1L]] + 1L, row_list(wrong, "lines")),
                  "morvanel_warning_field_count")
  }
  text
}

wos_map <- c(PT = "publication_type", AU = "author_short", AF = "author_full",
             BA = "book_author_short", BF = "book_author", BE = "editor",
             CA = "group_author", GP = "book_group_author", TI = "title", SO = "journal",
             SE = "series", BS = "series_subtitle", LA = "language", DT = "document_type",
             CT = "conference", CY = "conference_date", CL = "conference_location",
             SP = "conference_sponsor", HO = "conference_host", DE = "keywords",
             ID = "keywords_plus", AB = "abstract", C1 = "affiliation",
             C3 = "affiliation_organization", RP = "reprint_address", EM = "email",
             RI = "researcher_id", OI = "orcid", FU = "funding", FX = "funding_text",
             CR = "cited_references", NR = "n_references", TC = "times_cited",
             Z9 = "times_cited_all", U1 = "usage_180_days", U2 = "usage_since_2013",
             PU = "publisher", PI = "publisher_city", PA = "publisher_address",
             SN = "issn", EI = "eissn", BN = "isbn", J9 = "journal_abbrev",
             JI = "journal_iso", PD = "publication_date", PY = "year", VL = "volume",
             IS = "number", PN = "part", SU = "supplement", SI = "special_issue",
             MA = "meeting_abstract", BP = "start_page", EP = "end_page",
             AR = "article_number", DI = "doi", D2 = "book_doi", EA = "early_access",
             PG = "n_pages", WC = "wos_categories", SC = "research_areas",
             GA = "document_delivery", UT = "wos_id", PM = "pmid", OA = "open_access",
             HC = "highly_cited", HP = "hot_paper", DA = "export_date",
             EY = "early_access_year", WE = "wos_edition")

# `tagged`: lists come one item per line (joined by line feeds by the
# reader); in the tab export they are already joined by "; ".
wos_table <- function(cols, tagged) {
  sep <- if (tagged) "\n" else "; "
  names_of <- function(x) map_parts(x, sep, brace_organisations, " and ")
  t <- mapped_table(cols, wos_map, names_of, names_of)
  # Editors and book authors are name lists as authors are, so
  # split_names() reads each.
  people <- intersect(c("editor", "book_author", "book_author_short"), names(t))
  for (name in people) t[[name]] <- names_of(t[[name]])
  for (name in setdiff(names(t), c("author", people))) {
    t[[name]] <- gsub("\n", "; ", t[[name]], fixed = TRUE)
  }
  n <- n_rows(cols)
  pt <- t$publication_type %||% rep(NA_character_, n)
  dt <- t$document_type %||% rep(NA_character_, n)
  t$bibtype <- ifelse(grepl("proceedings", dt, ignore.case = TRUE), "inproceedings",
               ifelse(grepl("chapter", dt, ignore.case = TRUE), "incollection",
               ifelse(!is.na(pt) & pt == "B", "book",
               ifelse(!is.na(pt) & pt == "P", "misc", "article"))))
  t
}
