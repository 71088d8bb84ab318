# Generic CSV and TSV tables of records, as screening tools (ASReview,
# Rayyan, Covidence) and Lens.org export them, read into the record table.


# Column names of such tables, as column_name() writes them, and the
# column of the record table each one fills. Within one column the names
# are in order of preference: when a table has two of them, the first
# fills the column and the other keeps a column of its own name. Two-letter
# names are the tags of tagged exports used as column heads.
table_synonyms <- c(
  title = "title", primary_title = "title", article_title = "title",
  document_title = "title", ti = "title",
  abstract = "abstract", abstract_note = "abstract", ab = "abstract",
  author = "author", authors = "author", author_s = "author", first_authors = "author",
  au = "author",
  editor = "editor", editors = "editor",
  journal = "journal", source_title = "journal", journal_title = "journal",
  secondary_title = "journal", publication_title = "journal", so = "journal",
  journal_abbrev = "journal_abbrev", abbreviated_source_title = "journal_abbrev",
  year = "year", publication_year = "year", published_year = "year", py = "year",
  doi = "doi", di = "doi",
  volume = "volume", vl = "volume",
  number = "number", issue = "number", issue_number = "number",
  pages = "pages", page = "pages", pg = "pages",
  start_page = "start_page", page_start = "start_page", first_page = "start_page",
  end_page = "end_page", page_end = "end_page", last_page = "end_page",
  keywords = "keywords", keyword = "keywords", author_keywords = "keywords", de = "keywords",
  mesh = "mesh", mesh_terms = "mesh", mesh_headings = "mesh",
  issn = "issn", issns = "issn", sn = "issn", isbn = "isbn", isbns = "isbn",
  publisher = "publisher", pu = "publisher",
  url = "url", link = "url",
  language = "language", la = "language",
  pmid = "pmid", pubmed_id = "pmid",
  pmcid = "pmcid",
  note = "note", notes = "note",
  affiliation = "affiliation", affiliations = "affiliation",
  cited_references = "cited_references", references = "cited_references",
  times_cited = "times_cited", cited_by = "times_cited", citing_works_count = "times_cited")

# Columns that name the kind of a record, in order of preference; the
# first a table has gives `bibtype`.
table_type_columns <- c("type_of_reference", "publication_type", "document_type",
                        "item_type", "reference_type", "type")

# RIS type codes, as tables made from RIS files keep them, before the words
# of other tools.
table_type_rules <- c("^(jour|jfull|mgzn|news|inpr)$" = "article", "^chap$" = "incollection",
                      "^(conf|cpaper)$" = "inproceedings", "^thes$" = "phdthesis",
                      "^rprt$" = "techreport", "^(book|ebook|edbook)$" = "book", type_rules)

# The separator of a table from its header line: a tab, else a comma, else
# a semicolon (as spreadsheets write CSV where the comma is the decimal
# mark).
table_sep <- function(first) {
  for (sep in c("\t", ",", ";")) if (grepl(sep, first, fixed = TRUE)) return(sep)
  ","
}

# TRUE when a header line names a title column and at least one other
# column the record table knows.
is_table_header <- function(first) {
  known <- table_synonyms[column_name(header_fields(first, table_sep(first)))]
  known <- known[!is.na(known)]
  "title" %in% known && length(unique(known)) >= 2L
}

csv_table <- function(text, path = "<text>") {
  head <- strsplit(substr(text, 1L, 65536L), "\n", fixed = TRUE)[[1L]]
  first <- head[grepl("[^ \t\r]", head, useBytes = TRUE)][1L]
  sep <- table_sep(sub("\r$", "", first, useBytes = TRUE))
  table_columns(read_csv_checked(text, path, sep, keep_nameless = TRUE))
}

# The record table from a table's columns, renamed by table_synonyms (any
# other column keeps its name made lower case with underscores).
table_columns <- function(cols) {
  n <- n_rows(cols)
  own <- column_name(names(cols))
  own[!nzchar(own)] <- "field"
  target <- unname(table_synonyms[own])
  rank <- match(own, names(table_synonyms))
  # The preferred source of each column fills it; the others keep theirs.
  known <- which(!is.na(target))
  known <- known[order(rank[known])]
  fills <- known[!duplicated(target[known])]
  new <- own
  new[fills] <- target[fills]
  new <- make.unique(new, sep = "_")
  t <- stats::setNames(cols, new)
  get <- function(name) t[[name]] %||% rep(NA_character_, n)
  for (name in intersect(c("author", "editor"), names(t))) t[[name]] <- table_names(t[[name]])
  t$year <- first_year(get("year"))
  pages <- gsub("\\s*[-\u2013\u2014]+\\s*", "-", get("pages"), perl = TRUE)
  pages[is.na(pages)] <- join_pages(get("start_page"), get("end_page"))[is.na(pages)]
  t$pages <- page_ranges(pages)
  t$doi <- bare_doi(get("doi"))
  type <- t[[intersect(table_type_columns, names(t))[1L] %||% ""]]
  t$bibtype <- if (is.null(type)) rep("misc", n) else bibtype_from(type, table_type_rules)
  untyped <- if (is.null(type)) rep(TRUE, n) else is.na(type)
  t$bibtype[untyped & !is.na(get("journal"))] <- "article"
  t
}

# Name lists as tables write them, as "Family, Given and ...". A list is
# split at semicolons when it has any, else at " and "; a list of
# "Family Initials" names split by commas (Vancouver style, "Smith JA, Doe
# B") is split at the commas. A name with a comma is kept; "Family
# Initials" and "Given Family" are turned around.
table_names <- function(x) {
  plain <- which(!is.na(x) & !grepl(";| and ", x, perl = TRUE))
  vancouver <- plain[grepl("^[^,]+ [A-Z]{1,3}(, *[^,]+ [A-Z]{1,3})+$", x[plain], perl = TRUE)]
  x[vancouver] <- gsub(", *", "; ", x[vancouver], perl = TRUE)
  semi <- !is.na(x) & grepl(";", x, fixed = TRUE)
  # Each name turned by the one rule its form takes.
  one <- function(p) {
    initials <- grepl("^[^,]+ ([A-Z]{1,3}|([A-Z]\\.-?)+)$", p, perl = TRUE)
    p[initials] <- family_initials(p[initials])
    p[!initials] <- family_first(p[!initials])
    p
  }
  x[semi] <- map_parts(x[semi], ";", one, " and ")
  x[!semi] <- map_parts(x[!semi], " and ", one, " and ")
  x
}
