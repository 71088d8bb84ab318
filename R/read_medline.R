# PubMed (MEDLINE) tagged exports read into the record table.


medline_map <- c(PMID = "pmid", TI = "title", AB = "abstract", JT = "journal",
                 TA = "journal_abbrev", VI = "volume", IP = "number", PG = "pages",
                 IS = "issn", LA = "language", MH = "mesh", OT = "keywords",
                 AD = "affiliation", PT = "publication_type", PMC = "pmcid",
                 PL = "place", PB = "publisher", GR = "funding", AU = "author_short",
                 FAU = "author_full", CN = "group_author", DP = "date", AID = "article_id",
                 LID = "location_id", SO = "source", BTI = "booktitle", ISBN = "isbn",
                 CI = "copyright", COIS = "conflict_of_interest", RN = "chemicals",
                 SI = "databank", OAB = "other_abstract", TT = "title_translated",
                 IR = "investigator", FIR = "investigator_full", ED = "editor_short",
                 FED = "editor", PS = "subject_person", OID = "other_id", STAT = "status",
                 OWN = "owner", AUID = "author_id", RF = "n_references",
                 EDAT = "entrez_date", CRDT = "create_date", DEP = "date_electronic",
                 PHST = "history", PST = "publication_status", JID = "nlm_journal_id",
                 CIN = "comment_in", CON = "comment_on", EIN = "erratum_in",
                 LR = "revised_date", DCOM = "completed_date", MHDA = "mesh_date",
                 OTO = "keywords_owner", GS = "gene_symbol")

medline_table <- function(cols) {
  t <- rename_columns(cols, medline_map)
  n <- n_rows(cols)
  get <- function(name) t[[name]] %||% rep(NA_character_, n)
  author <- map_parts(get("author_full"), "\n", brace_organisations, " and ")
  # The short names only of the records without full ones.
  need <- is.na(author)
  author[need] <- map_parts(get("author_short")[need], "\n", family_initials, " and ")
  group <- get("group_author")
  use_group <- is.na(author) & !is.na(group)
  author[use_group] <- gsub("\n", "} and {", paste0("{", group[use_group], "}"), fixed = TRUE)
  ids <- paste(get("article_id"), get("location_id"), sep = "\n")
  m <- regexpr("[^\n ]+(?= \\[doi\\])", ids, perl = TRUE)
  doi <- rep(NA_character_, n)
  doi[m > 0L] <- regmatches(ids, m)
  t$author <- author
  t$doi <- bare_doi(doi)
  t$year <- first_year(get("date"))
  t$pages <- page_ranges(get("pages"))
  t$pmcid <- sub("^(PMC[0-9]+).*$", "\\1", get("pmcid"))
  for (name in setdiff(names(t), c("author", "pmid", "pmcid"))) {
    t[[name]] <- gsub("\n", "; ", t[[name]], fixed = TRUE)
  }
  t$bibtype <- ifelse(grepl("book", get("publication_type"), ignore.case = TRUE),
                      ifelse(is.na(get("booktitle")), "book", "incollection"),
                      ifelse(is.na(get("journal")) &
                               !grepl("journal", get("publication_type"), ignore.case = TRUE),
                             "misc", "article"))
  t
}
