# Scopus CSV exports read into the record table.


scopus_map <- c("Authors" = "author_short", "Author full names" = "author_full",
                "Author(s) ID" = "scopus_author_id", "Title" = "title", "Year" = "year",
                "Source title" = "journal", "Volume" = "volume", "Issue" = "number",
                "Art. No." = "article_number", "Page start" = "start_page",
                "Page end" = "end_page", "Page count" = "n_pages",
                "Cited by" = "times_cited", "DOI" = "doi", "Link" = "url",
                "Affiliations" = "affiliation",
                "Authors with affiliations" = "author_affiliation",
                "Abstract" = "abstract", "Author Keywords" = "keywords",
                "Index Keywords" = "keywords_index",
                "Molecular Sequence Numbers" = "sequence_numbers",
                "Chemicals/CAS" = "chemicals", "Tradenames" = "tradenames",
                "Manufacturers" = "manufacturers", "Funding Details" = "funding",
                "Funding Texts" = "funding_text", "References" = "cited_references",
                "Correspondence Address" = "correspondence_address", "Editors" = "editor",
                "Publisher" = "publisher", "Sponsors" = "sponsors",
                "Conference name" = "conference", "Conference date" = "conference_date",
                "Conference location" = "conference_location",
                "Conference code" = "conference_code", "ISSN" = "issn", "ISBN" = "isbn",
                "CODEN" = "coden", "PubMed ID" = "pmid",
                "Language of Original Document" = "language",
                "Abbreviated Source Title" = "journal_abbrev",
                "Document Type" = "document_type", "Publication Stage" = "publication_stage",
                "Open Access" = "open_access", "Source" = "database", "EID" = "scopus_id")

scopus_table <- function(cols) {
  full <- function(x) {
    map_parts(x, ";", function(x) brace_organisations(sub(" *\\([0-9]+\\)$", "", x, perl = TRUE)),
              " and ")
  }
  # "A B., C D." (older exports) and "A, B.C., D, E." (the oldest) split
  # after the period that ends each name; "A B.; C D." at the semicolons.
  short <- function(x) {
    semi <- grepl(";", x, fixed = TRUE)
    x[semi] <- map_parts(x[semi], ";", family_initials, " and ")
    x[!semi] <- map_parts(x[!semi], "(?<=\\.), *", family_initials, " and ", perl = TRUE)
    x[x %in% "[No author name available]"] <- NA_character_
    x
  }
  t <- mapped_table(cols, scopus_map, full, short)
  type <- t$document_type %||% rep(NA_character_, n_rows(cols))
  t$bibtype <- bibtype_from(type, type_rules)
  t$bibtype[is.na(type)] <- "article"
  t
}
