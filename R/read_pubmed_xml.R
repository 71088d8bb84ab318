# PubMed XML exports (PubmedArticleSet, as PubMed and its E-utilities
# write them) read into the record table.


# TRUE when the first lines declare a PubMed article set.
is_pubmed_xml <- function(first, lines) {
  grepl("^[ \t]*<", first, useBytes = TRUE) &&
    any(grepl("<(!DOCTYPE +)?PubmedArticleSet", utils::head(lines, 20L), useBytes = TRUE))
}

# Columns with one value per record: the path below a record (an article,
# or a book article, whose path is the second), and the column.
pubmed_fields <- c(
  pmid = "MedlineCitation/PMID|BookDocument/PMID",
  title = "MedlineCitation/Article/ArticleTitle|BookDocument/ArticleTitle",
  booktitle = "BookDocument/Book/BookTitle",
  title_translated = "MedlineCitation/Article/VernacularTitle",
  journal = "MedlineCitation/Article/Journal/Title",
  journal_abbrev = "MedlineCitation/Article/Journal/ISOAbbreviation",
  issn = "MedlineCitation/Article/Journal/ISSN",
  issn_linking = "MedlineCitation/MedlineJournalInfo/ISSNLinking",
  nlm_journal_id = "MedlineCitation/MedlineJournalInfo/NlmUniqueID",
  place = "MedlineCitation/MedlineJournalInfo/Country",
  volume = "MedlineCitation/Article/Journal/JournalIssue/Volume",
  number = "MedlineCitation/Article/Journal/JournalIssue/Issue",
  medline_pages = "MedlineCitation/Article/Pagination/MedlinePgn",
  start_page = "MedlineCitation/Article/Pagination/StartPage",
  end_page = "MedlineCitation/Article/Pagination/EndPage",
  publisher = "BookDocument/Book/Publisher/PublisherName",
  address = "BookDocument/Book/Publisher/PublisherLocation",
  copyright = "MedlineCitation/Article/Abstract/CopyrightInformation",
  publication_status = "PubmedData/PublicationStatus|PubmedBookData/PublicationStatus",
  year = "MedlineCitation/Article/Journal/JournalIssue/PubDate/Year|BookDocument/Book/PubDate/Year",
  month = "MedlineCitation/Article/Journal/JournalIssue/PubDate/Month",
  day = "MedlineCitation/Article/Journal/JournalIssue/PubDate/Day",
  medline_date = "MedlineCitation/Article/Journal/JournalIssue/PubDate/MedlineDate")

# Columns with a list per record: the path of the items, and how they are
# joined.
pubmed_lists <- list(
  language = c("MedlineCitation/Article/Language|BookDocument/Language", "; "),
  keywords = c("MedlineCitation/KeywordList/Keyword|BookDocument/KeywordList/Keyword", "; "),
  publication_type = c(paste0("MedlineCitation/Article/PublicationTypeList/PublicationType|",
                              "BookDocument/PublicationType"), "; "),
  affiliation = c(paste0("MedlineCitation/Article/AuthorList/Author/AffiliationInfo/",
                         "Affiliation|BookDocument/AuthorList/Author/AffiliationInfo/",
                         "Affiliation"), "; "),
  chemicals = c("MedlineCitation/ChemicalList/Chemical/NameOfSubstance", "; "),
  funding = c("MedlineCitation/Article/GrantList/Grant/GrantID", "; "),
  other_id = c("MedlineCitation/OtherID", "; "))

pubmed_xml_table <- function(text, path = "<text>") {
  # Superscripts and subscripts are written as MEDLINE writes them, in
  # parentheses ("10(6)", "CO(2)"); other inline markup (<i>, <b>) is read
  # as its text.
  for (tag in if (grepl("<su", text, fixed = TRUE, useBytes = TRUE)) c("sup", "sub")) {
    text <- gsub(sprintf("<%s>", tag), "(", text, fixed = TRUE, useBytes = TRUE)
    text <- gsub(sprintf("</%s>", tag), ")", text, fixed = TRUE, useBytes = TRUE)
  }
  walk <- pubmed_walker(endnote_parse(text, path))
  n <- walk$n
  t <- lapply(pubmed_fields, function(p) pubmed_values(walk, p, NULL))
  for (name in names(pubmed_lists)) {
    t[[name]] <- pubmed_values(walk, pubmed_lists[[name]][[1L]], pubmed_lists[[name]][[2L]])
  }
  cite <- walk$at("MedlineCitation")
  attrs <- c(status = "Status", owner = "Owner")
  for (name in names(attrs)) {
    t[[name]] <- collapse_by(cite$idx, xml2::xml_attr(cite$nodes, attrs[[name]]), "; ", n)
  }
  t$author <- pubmed_people(walk, c("MedlineCitation/Article/AuthorList/Author",
                                    "BookDocument/AuthorList/Author"), "editors", FALSE)
  t$editor <- pubmed_people(walk, "BookDocument/Book/AuthorList/Author", "editors", TRUE)
  t$abstract <- pubmed_abstract(walk)
  t$mesh <- pubmed_mesh(walk)
  t <- c(t, pubmed_ids(walk))
  date <- trim_ends(gsub(" NA", "", paste(t$year, t$month, t$day), fixed = TRUE))
  date[is.na(t$year)] <- t$medline_date[is.na(t$year)]
  t$date <- date
  t$year <- first_year(date)
  pages <- t$medline_pages
  pages[is.na(pages)] <- join_pages(t$start_page, t$end_page)[is.na(pages)]
  t$pages <- page_ranges(pages)
  t[c("medline_pages", "month", "day", "medline_date")] <- NULL
  book <- walk$book
  t$bibtype <- ifelse(book, ifelse(is.na(t$title), "book", "incollection"), "article")
  t$title[book & is.na(t$title)] <- t$booktitle[book & is.na(t$title)]
  t$booktitle[book & t$bibtype == "book"] <- NA_character_
  t[!vapply(t, function(x) all(is.na(x)), logical(1)) | names(t) %in% core_columns]
}

# The records of a parsed article set, and `at(path)`: the elements at a
# path of names below the records ("MedlineCitation/PMID"; "*" for any),
# with the record each is in (`idx`) and its parent's place among the
# elements one step up (`parent`). One XPath per step finds every child of
# the elements above in document order, so counting their children tells
# each child's parent: no search per record.
pubmed_walker <- function(doc) {
  none <- character()
  root <- "/PubmedArticleSet/*[self::PubmedArticle or self::PubmedBookArticle]"
  records <- xml2::xml_find_all(doc, root, ns = none)
  n <- length(records)
  cache <- list()
  kids_cache <- list()
  # Every child of the elements at `up_path`, with their names: one search
  # per path, shared by the columns below it.
  children <- function(up_path) {
    key <- paste0("/", up_path)
    if (!is.null(kids_cache[[key]])) return(kids_cache[[key]])
    up <- at(up_path)
    if (length(up$nodes)) {
      kids <- xml2::xml_find_all(doc, paste(c(root, if (nzchar(up_path)) up_path, "*"),
                                            collapse = "/"), ns = none)
      count <- xml2::xml_length(up$nodes)
    } else {
      kids <- up$nodes
      count <- integer()
    }
    if (sum(count) != length(kids)) {
      abort_morvanel("elements nested in records of the same name are not read",
                     c("morvanel_error_format", "morvanel_error_file"))
    }
    found <- list(nodes = kids, name = xml2::xml_name(kids), idx = rep.int(up$idx, count),
                  parent = rep.int(seq_along(up$nodes), count))
    kids_cache[[key]] <<- found
    found
  }
  at <- function(path) {
    if (!nzchar(path)) return(list(nodes = records, idx = seq_len(n), parent = seq_len(n)))
    if (!is.null(cache[[path]])) return(cache[[path]])
    steps <- strsplit(path, "/", fixed = TRUE)[[1L]]
    kids <- children(paste(steps[-length(steps)], collapse = "/"))
    last <- steps[length(steps)]
    keep <- if (last == "*") seq_along(kids$name) else which(kids$name == last)
    found <- list(nodes = xml_part(kids$nodes, keep), idx = kids$idx[keep],
                  parent = kids$parent[keep])
    cache[[path]] <<- found
    found
  }
  list(n = n, at = at, book = xml2::xml_name(records) == "PubmedBookArticle")
}

# The text at the paths `alternatives` (split at "|") per record: the first
# value when `sep` is NULL, else every value joined by `sep`.
pubmed_values <- function(walk, alternatives, sep) {
  found <- lapply(strsplit(alternatives, "|", fixed = TRUE)[[1L]], walk$at)
  idx <- unlist(lapply(found, `[[`, "idx"), use.names = FALSE)
  text <- unlist(lapply(found, function(f) xml2::xml_text(f$nodes)), use.names = FALSE)
  text <- trim_ends(na_empty(text))
  keep <- !is.na(text)
  idx <- idx[keep]
  text <- text[keep]
  o <- order(idx)
  idx <- idx[o]
  text <- text[o]
  if (is.null(sep)) {
    first <- !duplicated(idx)
    idx <- idx[first]
    text <- text[first]
  }
  collapse_by(idx, text, sep %||% "; ", walk$n)
}

# Author lists as "Family, Given and ..." ("Family, Suffix, Given" with a
# suffix); a collective name is kept whole in braces. The lists whose
# `Type` is `type` are read (`typed`) or left out.
pubmed_people <- function(walk, paths, type, typed) {
  people <- list()
  for (path in paths) {
    authors <- walk$at(path)
    lists <- walk$at(sub("/Author$", "", path))
    is_type <- xml2::xml_attr(lists$nodes, "Type") %in% type
    authors$keep <- is_type[authors$parent] == typed
    authors$path <- path
    people[[path]] <- authors
  }
  name <- lapply(people, pubmed_names, walk = walk)
  idx <- unlist(lapply(people, function(a) a$idx[a$keep]), use.names = FALSE)
  name <- unlist(name, use.names = FALSE)
  o <- order(idx)
  collapse_by(idx[o], name[o], " and ", walk$n)
}

# The names of the authors kept in `a` (as pubmed_people() marks them).
pubmed_names <- function(a, walk) {
  m <- length(a$nodes)
  part <- function(name) {
    found <- walk$at(paste0(a$path, "/", name))
    out <- rep(NA_character_, m)
    out[found$parent] <- trim_ends(na_empty(xml2::xml_text(found$nodes)))
    out
  }
  family <- part("LastName")
  given <- part("ForeName")
  given[is.na(given)] <- part("Initials")[is.na(given)]
  suffix <- part("Suffix")
  name <- ifelse(is.na(suffix), family, paste0(family, ", ", suffix))
  name <- ifelse(is.na(given), name, paste0(name, ", ", given))
  group <- part("CollectiveName")
  name[is.na(family) & !is.na(group)] <- paste0("{", group[is.na(family) & !is.na(group)], "}")
  name[a$keep]
}

# The abstract's parts, each after its label ("METHODS: ..."), joined by a
# space.
pubmed_abstract <- function(walk) {
  parts <- lapply(c("MedlineCitation/Article/Abstract/AbstractText",
                    "BookDocument/Abstract/AbstractText"), walk$at)
  idx <- unlist(lapply(parts, `[[`, "idx"), use.names = FALSE)
  text <- unlist(lapply(parts, function(p) {
    label <- xml2::xml_attr(p$nodes, "Label")
    text <- trim_ends(xml2::xml_text(p$nodes))
    ifelse(is.na(label) | !nzchar(label), text, paste0(label, ": ", text))
  }), use.names = FALSE)
  o <- order(idx)
  collapse_by(idx[o], text[o], " ", walk$n)
}

# MeSH headings as MEDLINE writes them: the descriptor, then each
# qualifier after a slash, a major topic starred ("*Neoplasms/drug
# therapy", "Humans").
pubmed_mesh <- function(walk) {
  terms <- walk$at("MedlineCitation/MeshHeadingList/MeshHeading/*")
  if (!length(terms$nodes)) return(rep(NA_character_, walk$n))
  name <- xml2::xml_name(terms$nodes)
  star <- ifelse(xml2::xml_attr(terms$nodes, "MajorTopicYN") %in% "Y", "*", "")
  text <- paste0(star, trim_ends(xml2::xml_text(terms$nodes)))
  descriptor <- name == "DescriptorName"
  text[!descriptor] <- paste0("/", text[!descriptor])
  # One heading is its descriptor and the qualifiers after it.
  heading <- terms$parent
  whole <- vapply(split(text, heading), paste, "", collapse = "")
  at <- terms$idx[!duplicated(heading)]
  collapse_by(at, unname(whole), "; ", walk$n)
}

# The DOI and PMC identifier from the article's own identifiers (never
# those of its references), the DOI else from an ELocationID.
pubmed_ids <- function(walk) {
  ids <- lapply(c("PubmedData/ArticleIdList/ArticleId", "BookDocument/ArticleIdList/ArticleId"),
                walk$at)
  idx <- unlist(lapply(ids, `[[`, "idx"), use.names = FALSE)
  type <- unlist(lapply(ids, function(i) xml2::xml_attr(i$nodes, "IdType")), use.names = FALSE)
  id <- trim_ends(unlist(lapply(ids, function(i) xml2::xml_text(i$nodes)), use.names = FALSE))
  one <- function(want) {
    hit <- type %in% want & !duplicated(paste(idx, type))
    collapse_by(idx[hit], id[hit], "; ", walk$n)
  }
  doi <- one("doi")
  eloc <- walk$at("MedlineCitation/Article/ELocationID")
  is_doi <- which(xml2::xml_attr(eloc$nodes, "EIdType") %in% "doi")
  is_doi <- is_doi[!duplicated(eloc$idx[is_doi])]
  from_eloc <- collapse_by(eloc$idx[is_doi], xml2::xml_text(xml_part(eloc$nodes, is_doi)),
                           "; ", walk$n)
  doi[is.na(doi)] <- from_eloc[is.na(doi)]
  list(doi = bare_doi(doi), pmcid = one("pmc"))
}
