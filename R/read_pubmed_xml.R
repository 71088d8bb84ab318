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

# The paths read below a record besides the columns' own, with the
# attributes kept there.
pubmed_parts <- c(
  MedlineCitation = "Status Owner",
  "MedlineCitation/Article/AuthorList" = "Type", "BookDocument/AuthorList" = "Type",
  "BookDocument/Book/AuthorList" = "Type",
  "MedlineCitation/Article/Abstract/AbstractText" = "Label",
  "BookDocument/Abstract/AbstractText" = "Label",
  "MedlineCitation/MeshHeadingList/MeshHeading/*" = "MajorTopicYN",
  "PubmedData/ArticleIdList/ArticleId" = "IdType",
  "BookDocument/ArticleIdList/ArticleId" = "IdType",
  "MedlineCitation/Article/ELocationID" = "EIdType")
pubmed_name_parts <- c("LastName", "ForeName", "Initials", "Suffix", "CollectiveName")
pubmed_authors <- c("MedlineCitation/Article/AuthorList/Author", "BookDocument/AuthorList/Author",
                    "BookDocument/Book/AuthorList/Author")

pubmed_xml_table <- function(text, path = "<text>") {
  walk <- pubmed_walker(text, path)
  n <- walk$n
  t <- lapply(pubmed_fields, function(p) pubmed_values(walk, p, NULL))
  for (name in names(pubmed_lists)) {
    t[[name]] <- pubmed_values(walk, pubmed_lists[[name]][[1L]], pubmed_lists[[name]][[2L]])
  }
  cite <- walk$at("MedlineCitation")
  attrs <- c(status = "Status", owner = "Owner")
  for (name in names(attrs)) {
    t[[name]] <- collapse_by(cite$idx, walk$attr(cite, attrs[[name]]), "; ", n)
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

# The records of an article set, and `at(path)`: the elements at a path of
# names below the records ("MedlineCitation/PMID"; "*" for any), with the
# record each is in (`idx`), its parent's place among the elements one step
# up (`parent`, where those are read), its name and text; `attr(found,
# name)` gives their values of an attribute.
# Superscripts and subscripts are read as MEDLINE writes them, in
# parentheses ("10(6)", "CO(2)"); other inline markup (<i>, <b>) is read as
# its text.
pubmed_walker <- function(text, path) {
  lists <- vapply(pubmed_lists, `[[`, "", 1L)
  leaves <- unlist(strsplit(c(pubmed_fields, lists), "|", fixed = TRUE), use.names = FALSE)
  leaves <- c(leaves, outer(pubmed_authors, pubmed_name_parts, paste, sep = "/"))
  # The elements that group others: each is the parent of those inside.
  groups <- c(pubmed_authors, "MedlineCitation/MeshHeadingList/MeshHeading")
  paths <- c(leaves, groups, names(pubmed_parts))
  keep_text <- c(rep(TRUE, length(leaves)), rep(FALSE, length(groups)),
                 names(pubmed_parts) != "MedlineCitation" &
                   !endsWith(names(pubmed_parts), "AuthorList"))
  attributes <- c(rep("", length(leaves) + length(groups)), unname(pubmed_parts))
  rows <- xml_rows(text, path, paths, keep_text, attributes,
                   c("/PubmedArticleSet/PubmedArticle", "/PubmedArticleSet/PubmedBookArticle"),
                   parenthesised = c("sup", "sub"))
  # The rows of each path, found in one pass.
  by_node <- split(seq_along(rows$node), factor(rows$node, 0:length(rows$node_paths)))
  of_node <- function(path) {
    id <- match(path, rows$node_paths)
    if (is.na(id)) integer() else by_node[[id + 1L]]
  }
  records <- by_node[[1L]]
  n <- length(records)
  cache <- list()
  at <- function(path) {
    if (!is.null(cache[[path]])) return(cache[[path]])
    here <- of_node(path)
    up <- if (grepl("/", path, fixed = TRUE)) of_node(sub("/[^/]*$", "", path)) else records
    found <- list(here = here, idx = rows$record[here], parent = match(rows$parent[here], up),
                  name = rows$names[rows$name[here]], text = rows$text[here])
    cache[[path]] <<- found
    found
  }
  attr <- function(found, name) {
    a <- rows$attributes[[name]]
    a$value[match(found$here, a$row)]
  }
  list(n = n, at = at, attr = attr, book = rows$names[rows$name[records]] == "PubmedBookArticle")
}

# The text at the paths `alternatives` (split at "|") per record: the first
# value when `sep` is NULL, else every value joined by `sep`.
pubmed_values <- function(walk, alternatives, sep) {
  found <- lapply(strsplit(alternatives, "|", fixed = TRUE)[[1L]], walk$at)
  idx <- unlist(lapply(found, `[[`, "idx"), use.names = FALSE)
  text <- unlist(lapply(found, `[[`, "text"), use.names = FALSE)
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
    is_type <- walk$attr(lists, "Type") %in% type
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
  m <- length(a$idx)
  part <- function(name) {
    found <- walk$at(paste0(a$path, "/", name))
    out <- rep(NA_character_, m)
    out[found$parent] <- trim_ends(na_empty(found$text))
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
    label <- walk$attr(p, "Label")
    text <- trim_ends(p$text)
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
  if (!length(terms$idx)) return(rep(NA_character_, walk$n))
  name <- terms$name
  star <- ifelse(walk$attr(terms, "MajorTopicYN") %in% "Y", "*", "")
  text <- paste0(star, trim_ends(terms$text))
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
  type <- unlist(lapply(ids, walk$attr, "IdType"), use.names = FALSE)
  id <- trim_ends(unlist(lapply(ids, `[[`, "text"), use.names = FALSE))
  one <- function(want) {
    hit <- type %in% want & !duplicated(paste(idx, type))
    collapse_by(idx[hit], id[hit], "; ", walk$n)
  }
  doi <- one("doi")
  eloc <- walk$at("MedlineCitation/Article/ELocationID")
  is_doi <- which(walk$attr(eloc, "EIdType") %in% "doi")
  is_doi <- is_doi[!duplicated(eloc$idx[is_doi])]
  from_eloc <- collapse_by(eloc$idx[is_doi], eloc$text[is_doi], "; ", walk$n)
  doi[is.na(doi)] <- from_eloc[is.na(doi)]
  list(doi = bare_doi(doi), pmcid = one("pmc"))
}
