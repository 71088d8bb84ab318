# The export formats read_refs() knows: telling them apart by content, and
# reading each into a table of the one column vocabulary.

ref_formats <- c("bibtex", "ris", "refworks", "medline", "wos", "wos_tab",
                 "scopus_csv", "endnote_xml", "csl_json")

# Columns every table has, in this order, whatever the formats read.
core_columns <- c("bibtype", "bibkey", "author", "title", "journal", "year", "volume",
                  "number", "pages", "doi", "abstract", "keywords", "issn", "publisher",
                  "url", "language", "pmid", "pmcid", "wos_id", "scopus_id")

# ---- Detection ---------------------------------------------------------------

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
  fields <- strsplit(first, "\t", fixed = TRUE)[[1L]]
  if (length(fields) > 2L && fields[1L] == "PT" && any(fields %in% c("UT", "TI", "AU"))) {
    return("wos_tab")
  }
  cols <- gsub("^[ \"]+|[ \"]+$", "", strsplit(first, ",", fixed = TRUE)[[1L]])
  if ("Title" %in% cols && any(c("Source title", "EID", "Authors") %in% cols)) {
    return("scopus_csv")
  }
  if (grepl("^(FN|VR) ", first, useBytes = TRUE)) return("wos")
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
  if (all(is.na(at))) return(NA_character_)
  names(at)[which.min(at)]
}

# ---- Reading one file ----------------------------------------------------------

# One file (or the `text` lines) as a data frame of the vocabulary, with
# columns `file` and `format` last.
read_one_ref_file <- function(path, text, format, clean, encoding) {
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
  }
  tab <- tryCatch(switch(format,
    bibtex = read_bib_text(text, clean),
    ris = , refworks = read_bib_text(
      .Call(`_morvanel_refworks_to_bib`, strsplit(text, "\n", fixed = TRUE)[[1L]]), clean),
    medline = medline_table(.Call(`_morvanel_tagged_read_cpp`, text, "medline")),
    wos = wos_table(.Call(`_morvanel_tagged_read_cpp`, text, "wos"), tagged = TRUE),
    wos_tab = wos_table(read_delim(text, "\t"), tagged = FALSE),
    scopus_csv = scopus_table(read_delim(text, ",")),
    endnote_xml = endnote_table(text),
    csl_json = csl_table(text)),
    error = function(e) {
      if (inherits(e, "morvanel_error")) stop(e)
      abort_morvanel(sprintf("file '%s' cannot be read as %s: %s", path, format,
                             conditionMessage(e)), "morvanel_error_file")
    })
  n <- n_rows(tab)
  if (!format %in% c("bibtex", "ris", "refworks") && n > 0L) {
    tab$bibkey <- make_keys(tab, n)
  }
  if (n == 0L) {
    warning(sprintf("file '%s' looks like %s but holds no records", path, format),
            call. = FALSE)
  }
  # A field of the export named like a column of ours keeps its value.
  for (own in intersect(c("file", "format"), names(tab))) {
    tab[[paste0(own, "_field")]] <- tab[[own]]
  }
  tab[["file"]] <- rep(path, n)
  tab[["format"]] <- rep(format, n)
  tab
}

# Keys by the rules of convert_refs() for records that have none, unique
# within the file.
make_keys <- function(tab, n) {
  get <- function(name) tab[[name]] %||% rep(NA_character_, n)
  first <- sub(" and .*$", "", get("author"), perl = TRUE)
  first <- gsub("^\\{|\\}$", "", first, perl = TRUE)
  keys <- .Call(`_morvanel_citation_keys_cpp`, first, get("year"), get("title"))
  have <- get("bibkey")
  ifelse(is.na(have), keys, have)
}

read_bib_text <- function(text, clean) {
  as.list(.Call(`_morvanel_bib_parse_cpp`, text, clean))
}

# A CSV or tab-separated export as a list of character columns, empty cells
# NA. The Web of Science tab export quotes nothing and ends each row with a
# tab, which makes one nameless column.
read_delim <- function(text, sep) {
  # fread() takes a string holding a line feed as the data itself.
  # (fread() drops a byte order mark itself.)
  if (!grepl("\n", text, fixed = TRUE)) text <- paste0(text, "\n")
  dt <- data.table::fread(text = text, sep = sep, quote = if (sep == "\t") "" else "\"",
                          colClasses = "character", na.strings = "", encoding = "UTF-8",
                          header = TRUE, fill = TRUE, showProgress = FALSE,
                          strip.white = TRUE, check.names = FALSE)
  cols <- as.list(dt)
  keep <- nzchar(names(cols)) & !grepl("^V[0-9]+$", names(cols))
  cols <- cols[keep]
  lapply(cols, function(x) {
    # fread() keeps the doubled quotes of a quoted cell, and an empty quoted
    # cell is "", not NA.
    if (sep != "\t") x <- gsub("\"\"", "\"", x, fixed = TRUE)
    x <- na_empty(x)
    Encoding(x) <- "UTF-8"
    x
  })
}

# ---- Shared helpers ------------------------------------------------------------

# `x` with NA for empty strings.
na_empty <- function(x) {
  x[!is.na(x) & !nzchar(x)] <- NA_character_
  x
}

# A column name for a source field: lower case, runs of other characters
# made one underscore.
column_name <- function(x) {
  x <- tolower(x)
  x <- gsub("[^a-z0-9]+", "_", x)
  gsub("^_+|_+$", "", x)
}

# A DOI without resolver prefix or "doi:".
bare_doi <- function(x) {
  x <- gsub("^\\s*(?:(?i:https?://(dx\\.)?doi\\.org/|doi:\\s*))?|\\s+$", "", x, perl = TRUE)
  na_empty(x)
}

# Page ranges written as BibTeX does: a single hyphen made "--".
bib_pages <- function(x) gsub("(?<!-)-(?!-)", "--", x, perl = TRUE)

# "first--last", or the first page alone.
join_pages <- function(first, last) {
  ifelse(is.na(first), NA_character_, ifelse(is.na(last), first, paste0(first, "--", last)))
}

first_year <- function(x) {
  m <- regexpr("[0-9]{4}", x)
  out <- rep(NA_character_, length(x))
  hit <- !is.na(m) & m > 0L
  out[hit] <- regmatches(x, m)[hit[!is.na(m)]]
  out
}

# The values of a list of one-per-record character vectors, joined.
join_lists <- function(lists, sep) {
  n <- lengths(lists)
  out <- rep(NA_character_, length(lists))
  if (!any(n)) return(out)
  out[n > 0L] <- collapse_by(rep(seq_along(lists), n), unlist(lists, use.names = FALSE),
                             sep)[n > 0L]
  out
}

# Joins `values` by record `idx` (ascending, as record indexes of nodes in
# document order are) with `sep`, in one pass without an R loop over the
# records. Records without values are NA; length is max(idx) or `n`.
collapse_by <- function(idx, values, sep, n = if (length(idx)) max(idx) else 0L) {
  out <- rep(NA_character_, n)
  keep <- !is.na(values) & nzchar(values)
  idx <- idx[keep]
  values <- values[keep]
  if (!length(values)) return(out)
  last <- c(idx[-1L] != idx[-length(idx)], TRUE)
  ends <- ifelse(last, "\001", sep)
  whole <- paste0(paste0(values, ends), collapse = "")
  parts <- strsplit(whole, "\001", fixed = TRUE)[[1L]]
  out[idx[last]] <- parts
  Encoding(out) <- "UTF-8"
  out
}

# Names written "Family Initials" (Scopus, MEDLINE AU) as "Family, Initials".
family_initials <- function(x) {
  swap <- !is.na(x) & !grepl(",", x, fixed = TRUE)
  x[swap] <- sub("^(.*\\S) +([A-Z][A-Za-z.-]*)$", "\\1, \\2", x[swap], perl = TRUE)
  x
}

# Names written "Given Family" (EndNote, sometimes) as "Family, Given";
# names holding a comma, or one word, are kept.
family_first <- function(x) {
  swap <- !is.na(x) & !grepl(",", x, fixed = TRUE) & grepl(" ", x, fixed = TRUE) &
    !startsWith(x, "{")
  x[swap] <- sub("^(.*\\S) +(\\S+)$", "\\2, \\1", x[swap], perl = TRUE)
  x
}

# Splits each element of `x` at `split` and joins the parts with `sep`
# after applying `f` to them, all records at once.
map_parts <- function(x, split, f, sep, perl = FALSE) {
  parts <- strsplit(x, split, fixed = !perl, perl = perl)
  n <- lengths(parts)
  flat <- gsub("^\\s+|\\s+$", "", unlist(parts, use.names = FALSE), perl = TRUE)
  out <- collapse_by(rep(seq_along(x), n), f(flat), sep, n = length(x))
  out[is.na(x)] <- NA_character_
  out
}

# Renames the source columns by `map` (source name -> vocabulary name);
# every other column keeps its name made lower case. A vocabulary name
# given by two sources keeps the first one that has a value.
rename_columns <- function(cols, map) {
  src <- names(cols)
  new <- ifelse(src %in% names(map), map[src], column_name(src))
  new[is.na(new) | !nzchar(new)] <- "field"
  out <- list()
  for (i in seq_along(cols)) {
    name <- new[i]
    if (is.null(out[[name]])) {
      out[[name]] <- cols[[i]]
    } else {
      miss <- is.na(out[[name]])
      out[[name]][miss] <- cols[[i]][miss]
    }
  }
  out
}

# Entry types from free text, by the first pattern that matches.
bibtype_from <- function(x, rules, default = "misc") {
  out <- rep(default, length(x))
  done <- rep(FALSE, length(x))
  for (p in names(rules)) {
    hit <- !done & !is.na(x) & grepl(p, x, ignore.case = TRUE)
    out[hit] <- rules[[p]]
    done <- done | hit
  }
  out
}

type_rules <- c("book ?(section|chapter)|^chapter|entry|incollection" = "incollection",
                "conference|proceedings|paper-conference" = "inproceedings",
                "thesis|dissertation" = "phdthesis",
                "report" = "techreport",
                "book" = "book",
                "article|journal|review|letter|editorial|note|magazine|newspaper" = "article")

# ---- MEDLINE -------------------------------------------------------------------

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
  author <- join_lists(strsplit(get("author_full"), "\n", fixed = TRUE), " and ")
  short <- map_parts(get("author_short"), "\n", family_initials, " and ")
  author[is.na(author)] <- short[is.na(author)]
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
  t$pages <- bib_pages(get("pages"))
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

`%||%` <- function(a, b) if (is.null(a)) b else a

n_rows <- function(cols) if (length(cols)) length(cols[[1L]]) else 0L

# ---- Web of Science ------------------------------------------------------------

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
  t <- rename_columns(cols, wos_map)
  n <- n_rows(cols)
  get <- function(name) t[[name]] %||% rep(NA_character_, n)
  sep <- if (tagged) "\n" else "; "
  author <- map_parts(get("author_full"), sep, identity, " and ")
  short <- map_parts(get("author_short"), sep, identity, " and ")
  author[is.na(author)] <- short[is.na(author)]
  t$author <- author
  t$pages <- join_pages(get("start_page"), get("end_page"))
  t$doi <- bare_doi(get("doi"))
  for (name in setdiff(names(t), "author")) {
    t[[name]] <- gsub("\n", "; ", t[[name]], fixed = TRUE)
  }
  pt <- get("publication_type")
  dt <- get("document_type")
  t$bibtype <- ifelse(grepl("proceedings", dt, ignore.case = TRUE), "inproceedings",
               ifelse(grepl("chapter", dt, ignore.case = TRUE), "incollection",
               ifelse(!is.na(pt) & pt == "B", "book",
               ifelse(!is.na(pt) & pt == "P", "misc", "article"))))
  t
}

# ---- Scopus --------------------------------------------------------------------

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
  t <- rename_columns(cols, scopus_map)
  n <- n_rows(cols)
  get <- function(name) t[[name]] %||% rep(NA_character_, n)
  full <- map_parts(get("author_full"), ";",
                    function(x) sub(" *\\([0-9]+\\)$", "", x, perl = TRUE), " and ")
  # "A B., C D." (older exports) and "A, B.C., D, E." (the oldest) split
  # after the period that ends each name; "A B.; C D." at the semicolons.
  short <- get("author_short")
  short[!is.na(full)] <- NA_character_
  semi <- !is.na(short) & grepl(";", short, fixed = TRUE)
  short[semi] <- map_parts(short[semi], ";", family_initials, " and ")
  short[!semi] <- map_parts(short[!semi], "(?<=\\.), *", family_initials, " and ",
                            perl = TRUE)
  short[short %in% "[No author name available]"] <- NA_character_
  full[is.na(full)] <- short[is.na(full)]
  t$author <- full
  t$pages <- join_pages(get("start_page"), get("end_page"))
  t$doi <- bare_doi(get("doi"))
  t$bibtype <- bibtype_from(get("document_type"), type_rules)
  t$bibtype[is.na(get("document_type"))] <- "article"
  t
}

# ---- EndNote XML ----------------------------------------------------------------

# Record children read into named columns; every other child element of a
# record becomes a column named after it.
endnote_paths <- c(author = "contributors/authors/author",
                   editor = "contributors/secondary-authors/author",
                   series_editor = "contributors/tertiary-authors/author",
                   translator = "contributors/subsidiary-authors/author",
                   title = "titles/title", secondary_title = "titles/secondary-title",
                   series = "titles/tertiary-title", journal_abbrev = "titles/alt-title",
                   short_title = "titles/short-title", translated_title = "titles/translated-title",
                   periodical = "periodical/full-title", periodical_abbrev = "periodical/abbr-1",
                   year = "dates/year", date = "dates/pub-dates/date",
                   keywords = "keywords/keyword", url = "urls/related-urls/url",
                   pdf_url = "urls/pdf-urls/url", web_url = "urls/web-urls/url",
                   image_url = "urls/image-urls/url", ref_type = "ref-type",
                   alt_periodical = "alt-periodical/full-title",
                   alt_periodical_abbrev = "alt-periodical/abbr-1")

endnote_table <- function(text) {
  # Given a string, read_xml() first searches all of it for markup to tell
  # it from a path; bytes go straight to the parser.
  doc <- xml2::read_xml(charToRaw(text), encoding = "UTF-8", options = c("NONET", "HUGE"))
  ns <- xml2::xml_ns(doc)
  root <- if (length(xml2::xml_find_first(doc, "/xml/records/record", ns = ns))) {
    "/xml/records/record"
  } else {
    "//record"
  }
  n <- length(xml2::xml_find_all(doc, root, ns = ns))
  t <- list()
  # One XPath per field, united with the records: the nodes come in document
  # order, so counting the records before a node gives the node's record.
  nodes_of <- function(path) {
    nodes <- xml2::xml_find_all(doc, paste0(root, " | ", root, "/", path), ns = ns)
    is_rec <- xml2::xml_name(nodes) == "record"
    list(idx = cumsum(is_rec)[!is_rec], nodes = nodes[!is_rec])
  }
  for (col in names(endnote_paths)) {
    got <- nodes_of(endnote_paths[[col]])
    values <- if (col == "ref_type") xml2::xml_attr(got$nodes, "name") else
      trimws(xml2::xml_text(got$nodes))
    sep <- if (col %in% c("author", "editor", "series_editor", "translator")) " and " else "; "
    if (col %in% c("author", "editor", "series_editor", "translator")) {
      values <- family_first(values)
    }
    t[[col]] <- collapse_by(got$idx, values, sep, n)
  }
  handled <- c("contributors", "titles", "periodical", "dates", "keywords", "urls",
               "ref-type", "alt-periodical")
  kids <- nodes_of("*")
  kid_names <- xml2::xml_name(kids$nodes)
  rest <- !kid_names %in% handled
  for (name in unique(kid_names[rest])) {
    sel <- rest & kid_names == name
    values <- trimws(gsub("\r", "\n", xml2::xml_text(kids$nodes[sel]), fixed = TRUE))
    t[[gsub("-", "_", name, fixed = TRUE)]] <- collapse_by(kids$idx[sel], values, "; ", n)
  }
  get <- function(name) t[[name]] %||% rep(NA_character_, n)
  t$bibtype <- bibtype_from(get("ref_type"), type_rules)
  article <- t$bibtype == "article"
  journal <- get("secondary_title")
  journal[is.na(journal)] <- get("periodical")[is.na(journal)]
  t$journal <- ifelse(article, journal, NA_character_)
  t$booktitle <- ifelse(article, NA_character_, get("secondary_title"))
  t$secondary_title <- NULL
  t$number <- get("number")
  t$number[is.na(t$number)] <- get("issue")[is.na(t$number)]
  t$doi <- bare_doi(get("electronic_resource_num"))
  t$electronic_resource_num <- NULL
  isbn <- get("isbn")
  t$issn <- ifelse(article, isbn, NA_character_)
  t$isbn <- ifelse(article, NA_character_, isbn)
  t$affiliation <- t$auth_address
  t$auth_address <- NULL
  t$address <- t$pub_location
  t$pub_location <- NULL
  t$note <- t$notes
  t$notes <- NULL
  t$year <- first_year(t$year)
  t$pages <- bib_pages(get("pages"))
  t
}

# ---- CSL-JSON --------------------------------------------------------------------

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
               "reviewed-author", "composer", "illustrator")
csl_dates <- c("issued", "accessed", "submitted", "event-date", "original-date")

csl_table <- function(text) {
  items <- jsonlite::fromJSON(text, simplifyVector = FALSE)
  if (!is.null(names(items))) items <- list(items)
  n <- length(items)
  keys <- unlist(lapply(items, names), use.names = FALSE)
  idx <- rep.int(seq_len(n), lengths(items))
  vals <- unlist(items, recursive = FALSE, use.names = FALSE)
  t <- list()
  scalar <- vapply(vals, is.atomic, logical(1)) & lengths(vals) == 1L
  for (key in unique(keys)) {
    sel <- keys == key
    if (key %in% csl_names) {
      t[[key]] <- csl_people(vals[sel], idx[sel], n)
    } else if (key %in% csl_dates) {
      t[[key]] <- csl_date(vals[sel], idx[sel], n)
    } else {
      v <- vals[sel]
      s <- scalar[sel]
      out <- character(length(v))
      out[s] <- as.character(unlist(v[s], use.names = FALSE))
      out[!s] <- vapply(v[!s], function(x) paste(unlist(x), collapse = "; "), "")
      col <- rep(NA_character_, n)
      col[idx[sel]] <- out
      t[[key]] <- na_empty(col)
    }
  }
  t <- rename_columns(t, c(csl_map, stats::setNames(gsub("-", "_", c(csl_names, csl_dates)),
                                             c(csl_names, csl_dates))))
  get <- function(name) t[[name]] %||% rep(NA_character_, n)
  t$year <- first_year(get("issued"))
  t$doi <- bare_doi(get("doi"))
  t$pages <- bib_pages(get("pages"))
  t$bibtype <- bibtype_from(get("csl_type"), c("^article" = "article", type_rules))
  t
}

# "Family, Given" for each person of each item, joined with " and ";
# a literal name (an organisation) in braces.
csl_people <- function(lists, idx, n) {
  # Some exporters write a name as a plain string, or a list of strings:
  # taken as a literal name.
  lists <- lapply(lists, function(l) if (is.list(l)) l else as.list(l))
  people <- unlist(lists, recursive = FALSE, use.names = FALSE)
  owner <- rep.int(idx, lengths(lists))
  plain <- !vapply(people, is.list, logical(1))
  people[plain] <- lapply(people[plain], function(p) list(literal = p))
  part <- function(name) {
    got <- lapply(people, .subset2, name)
    one <- lengths(got) == 1L
    v <- rep(NA_character_, length(people))
    v[one] <- as.character(unlist(got[one], use.names = FALSE))
    na_empty(v)
  }
  family <- part("family")
  given <- part("given")
  literal <- part("literal")
  particle <- part("non-dropping-particle")
  dropping <- part("dropping-particle")
  suffix <- part("suffix")
  name <- ifelse(is.na(particle), family, paste(particle, family))
  name <- ifelse(is.na(suffix), name, paste0(name, ", ", suffix))
  given <- ifelse(is.na(dropping), given, paste(given, dropping))
  name <- ifelse(is.na(name), given, ifelse(is.na(given), name, paste0(name, ", ", given)))
  use_literal <- !is.na(literal) & (is.na(family) | is.na(name))
  name[use_literal] <- paste0("{", literal[use_literal], "}")
  collapse_by(owner, name, " and ", n)
}

# A CSL date as "Y-M-D" (a range as "Y-M-D/Y-M-D"), or its literal text.
csl_date <- function(dates, idx, n) {
  # Most dates are one [year, month, day] list: those are joined at once,
  # the others (ranges, literals) one by one.
  is_obj <- vapply(dates, is.list, logical(1))
  parts <- vector("list", length(dates))
  parts[is_obj] <- lapply(dates[is_obj], function(d) d[["date-parts"]])
  simple <- is_obj & lengths(parts) == 1L
  first <- lapply(parts[simple], .subset2, 1L)
  ymd <- lapply(1:3, function(k) {
    got <- lapply(first, function(p) if (length(p) >= k) p[[k]] else NULL)
    one <- lengths(got) == 1L
    v <- rep(NA_character_, length(got))
    v[one] <- as.character(unlist(got[one], use.names = FALSE))
    v
  })
  joined <- ifelse(is.na(ymd[[2]]), ymd[[1]],
                   ifelse(is.na(ymd[[3]]), paste(ymd[[1]], ymd[[2]], sep = "-"),
                          paste(ymd[[1]], ymd[[2]], ymd[[3]], sep = "-")))
  text <- rep(NA_character_, length(dates))
  text[simple] <- joined
  text[!simple] <- vapply(dates[!simple], function(d) {
    if (!is.list(d)) return(paste(unlist(d), collapse = " "))
    parts <- d[["date-parts"]]
    if (length(parts)) {
      return(paste(vapply(parts, function(p) paste(unlist(p), collapse = "-"), ""),
                   collapse = "/"))
    }
    if (!is.null(d[["literal"]])) return(as.character(d[["literal"]]))
    if (!is.null(d[["raw"]])) return(as.character(d[["raw"]]))
    NA_character_
  }, "")
  out <- rep(NA_character_, n)
  out[idx] <- text
  na_empty(out)
}
