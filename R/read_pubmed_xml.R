# PubMed XML exports (PubmedArticleSet, as PubMed and its E-utilities
# write them) read into the record table.


# TRUE when the first lines declare a PubMed article set.
is_pubmed_xml <- function(first, lines) {
  grepl("^[ \t]*<", first, useBytes = TRUE) &&
    any(grepl("<(!DOCTYPE +)?PubmedArticleSet", utils::head(lines, 20L), useBytes = TRUE))
}

# Columns with one value per record: the path below a record (an article,
# or a book article, whose paths are the second), and the column.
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
  status = "MedlineCitation/@Status",
  owner = "MedlineCitation/@Owner",
  publication_status = "PubmedData/PublicationStatus")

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
  for (tag in c("sup", "sub")) {
    text <- gsub(sprintf("<%s>", tag), "(", text, fixed = TRUE, useBytes = TRUE)
    text <- gsub(sprintf("</%s>", tag), ")", text, fixed = TRUE, useBytes = TRUE)
  }
  doc <- endnote_parse(text, path)
  none <- character()
  records <- xml2::xml_find_all(
    doc, "/PubmedArticleSet/*[self::PubmedArticle or self::PubmedBookArticle]", ns = none)
  n <- length(records)
  t <- lapply(pubmed_fields, function(p) {
    trim_ends(na_empty(xml2::xml_text(xml2::xml_find_first(records, p, ns = none))))
  })
  for (name in names(pubmed_lists)) {
    items <- pubmed_items(records, pubmed_lists[[name]][[1L]])
    t[[name]] <- collapse_by(items$idx, trim_ends(xml2::xml_text(items$nodes)),
                             pubmed_lists[[name]][[2L]], n)
  }
  t$author <- pubmed_people(records, paste0(
    "MedlineCitation/Article/AuthorList/Author|",
    "BookDocument/AuthorList[@Type='authors' or not(@Type)]/Author"), n)
  t$editor <- pubmed_people(records, "BookDocument/Book/AuthorList[@Type='editors']/Author", n)
  t$abstract <- pubmed_abstract(records, n)
  t$mesh <- pubmed_mesh(records, n)
  ids <- pubmed_items(records, paste0("PubmedData/ArticleIdList/ArticleId|",
                                      "BookDocument/ArticleIdList/ArticleId"))
  id_type <- xml2::xml_attr(ids$nodes, "IdType")
  id <- trim_ends(xml2::xml_text(ids$nodes))
  t$pmcid <- collapse_by(ids$idx[id_type %in% "pmc"], id[id_type %in% "pmc"], "; ", n)
  doi <- collapse_by(ids$idx[id_type %in% "doi"], id[id_type %in% "doi"], "; ", n)
  eloc <- xml2::xml_text(xml2::xml_find_first(
    records, "MedlineCitation/Article/ELocationID[@EIdType='doi']", ns = none))
  doi[is.na(doi)] <- eloc[is.na(doi)]
  t$doi <- bare_doi(doi)
  date <- pubmed_date(records)
  t$date <- date
  t$year <- first_year(date)
  pages <- t$medline_pages
  pages[is.na(pages)] <- join_pages(t$start_page, t$end_page)[is.na(pages)]
  t$pages <- bib_pages(pages)
  t$medline_pages <- NULL
  book <- xml2::xml_name(records) == "PubmedBookArticle"
  t$bibtype <- ifelse(book, ifelse(is.na(t$title), "book", "incollection"), "article")
  t$title[book & is.na(t$title)] <- t$booktitle[book & is.na(t$title)]
  t$booktitle[book & t$bibtype == "book"] <- NA_character_
  t[!vapply(t, function(x) all(is.na(x)), logical(1)) | names(t) %in% core_columns]
}

# The nodes at `path` below each record, and the record each belongs to.
pubmed_items <- function(records, path) {
  found <- xml2::xml_find_all(records, path, ns = character(), flatten = FALSE)
  nodes <- unlist(found, recursive = FALSE, use.names = FALSE) %||% list()
  class(nodes) <- "xml_nodeset"
  list(idx = rep.int(seq_along(found), lengths(found)), nodes = nodes)
}

# Author lists as "Family, Given and ..." ("Family, Suffix, Given" with a
# suffix); a collective name is kept whole in braces.
pubmed_people <- function(records, path, n) {
  people <- pubmed_items(records, path)
  part <- function(name) {
    node <- xml2::xml_find_first(people$nodes, name, ns = character())
    trim_ends(na_empty(xml2::xml_text(node)))
  }
  family <- part("LastName")
  given <- part("ForeName")
  given[is.na(given)] <- part("Initials")[is.na(given)]
  suffix <- part("Suffix")
  name <- ifelse(is.na(suffix), family, paste0(family, ", ", suffix))
  name <- ifelse(is.na(given), name, paste0(name, ", ", given))
  group <- part("CollectiveName")
  name[is.na(family) & !is.na(group)] <- paste0("{", group[is.na(family) & !is.na(group)], "}")
  collapse_by(people$idx, name, " and ", n)
}

# The abstract's parts, each after its label ("METHODS: ..."), joined by a
# space.
pubmed_abstract <- function(records, n) {
  parts <- pubmed_items(records, paste0("MedlineCitation/Article/Abstract/AbstractText|",
                                        "BookDocument/Abstract/AbstractText"))
  label <- xml2::xml_attr(parts$nodes, "Label")
  text <- trim_ends(xml2::xml_text(parts$nodes))
  text <- ifelse(is.na(label) | !nzchar(label), text, paste0(label, ": ", text))
  collapse_by(parts$idx, text, " ", n)
}

# MeSH headings as MEDLINE writes them: the descriptor, then each
# qualifier after a slash, a major topic starred ("*Neoplasms/drug
# therapy", "Humans").
pubmed_mesh <- function(records, n) {
  terms <- pubmed_items(records, "MedlineCitation/MeshHeadingList/MeshHeading/*")
  name <- xml2::xml_name(terms$nodes)
  star <- ifelse(xml2::xml_attr(terms$nodes, "MajorTopicYN") %in% "Y", "*", "")
  text <- paste0(star, trim_ends(xml2::xml_text(terms$nodes)))
  descriptor <- name == "DescriptorName"
  text[!descriptor] <- paste0("/", text[!descriptor])
  # One heading is its descriptor and the qualifiers after it.
  heading <- cumsum(descriptor)
  if (!any(descriptor)) return(rep(NA_character_, n))
  # (A qualifier before any descriptor, which the DTD does not allow, is
  # left out.)
  whole <- vapply(split(text[heading > 0L], heading[heading > 0L]), paste, "", collapse = "")
  collapse_by(terms$idx[descriptor], unname(whole), "; ", n)
}

# The publication date as written ("2019 Mar 15", or a MedlineDate such as
# "2019 Mar-Apr"); a book's date when it has no other.
pubmed_date <- function(records) {
  none <- character()
  at <- function(p) na_empty(xml2::xml_text(xml2::xml_find_first(records, p, ns = none)))
  base <- "MedlineCitation/Article/Journal/JournalIssue/PubDate/"
  date <- trim_ends(paste(at(paste0(base, "Year")), at(paste0(base, "Month")),
                          at(paste0(base, "Day"))))
  date <- gsub(" NA", "", date, fixed = TRUE)
  date[startsWith(date, "NA")] <- NA_character_
  medline <- at(paste0(base, "MedlineDate"))
  date[is.na(date)] <- medline[is.na(date)]
  book <- at("BookDocument/Book/PubDate/Year")
  date[is.na(date)] <- book[is.na(date)]
  date
}
