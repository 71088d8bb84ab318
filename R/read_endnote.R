# EndNote XML exports read into the record table.


# Columns for the elements inside a record's groups, by element name or, for
# the items of a list, by "list/item". Any other such element becomes a
# column of that name with "-" and "/" made "_".
endnote_columns <- c(
  "authors/author" = "author", "secondary-authors/author" = "editor",
  "tertiary-authors/author" = "series_editor", "subsidiary-authors/author" = "translator",
  title = "title", "secondary-title" = "secondary_title", "tertiary-title" = "series",
  "alt-title" = "journal_abbrev", "short-title" = "short_title",
  "translated-title" = "translated_title", "periodical/full-title" = "periodical",
  "periodical/abbr-1" = "periodical_abbrev", "alt-periodical/full-title" = "alt_periodical",
  "alt-periodical/abbr-1" = "alt_periodical_abbrev", year = "year", "pub-dates/date" = "date",
  keyword = "keywords", "related-urls/url" = "url", "pdf-urls/url" = "pdf_url",
  "web-urls/url" = "web_url", "image-urls/url" = "image_url")

# The children of a record that group other elements; every other child is
# a field of its own. Some groups hold lists (`authors`, `pub-dates`,
# `related-urls`): an XPath test for those among a group's children.
endnote_groups <- c("contributors", "titles", "periodical", "alt-periodical", "dates",
                    "keywords", "urls")

endnote_lists <- c(contributors = "*", urls = "*", dates = "*[contains(name(), '-dates')]")

# The parsed document. Only a file that declares entities can make a few
# hundred bytes expand to gigabytes of text; such a file is parsed without
# libxml2's HUGE option, whose guard then refuses an expansion far beyond
# the input, and the refusal names the file. Every other file is parsed
# with HUGE, without which libxml2 refuses an input held in memory beyond
# 10 MB.
endnote_parse <- function(text, path) {
  options <- if (grepl("<!ENTITY", text, fixed = TRUE, useBytes = TRUE)) "NONET" else
    c("NONET", "HUGE")
  # Given a string, read_xml() first searches all of it for markup to tell
  # it from a path; bytes go straight to the parser.
  tryCatch(xml2::read_xml(charToRaw(text), encoding = "UTF-8", options = options),
           error = function(e) {
             msg <- conditionMessage(e)
             if (!grepl("entity.*(loop|amplification|exceed)|huge", msg, ignore.case = TRUE)) {
               stop(e)
             }
             abort_morvanel(sprintf(paste0("file '%s' is refused: it declares XML entities, ",
                                           "and they expand beyond what is safe to read (%s)"),
                                    path, trimws(msg)), "morvanel_error_file")
           })
}

# Part of a node set. Subsetting with `[` searches the part for duplicate
# nodes again: a part of a set that has none has none either.
xml_part <- function(nodes, i) structure(.subset(nodes, i), class = "xml_nodeset")

endnote_table <- function(text, path = "<text>") {
  doc <- endnote_parse(text, path)
  # One XPath location path per level: its nodes come in document order,
  # the children of one parent after another, so xml_length() of the
  # parents tells each child's parent. (No unions of node sets: libxml2
  # merges those in quadratic time.)
  # EndNote writes /xml/records/record: searching the whole tree for records
  # ("//record") is for other writers.
  none <- character()
  root <- if (length(xml2::xml_find_first(doc, "/xml/records/record", ns = none))) {
    "/xml/records/record"
  } else {
    "//record"
  }
  below <- function(path, parents, parent_idx) {
    nodes <- xml2::xml_find_all(doc, paste0(root, path), ns = none)
    count <- xml2::xml_length(parents)
    if (sum(count) != length(nodes)) {
      abort_morvanel("records nested in records are not read",
                     c("morvanel_error_format", "morvanel_error_file"))
    }
    list(nodes = nodes, name = xml2::xml_name(nodes), idx = rep.int(parent_idx, count),
         parent = rep.int(seq_along(parents), count))
  }
  records <- xml2::xml_find_all(doc, root, ns = none)
  n <- length(records)
  fields <- below("/*", records, seq_len(n))
  own <- !fields$name %in% c(endnote_groups, "ref-type")
  keys <- list(gsub("-", "_", fields$name[own], fixed = TRUE))
  idx <- list(fields$idx[own])
  values <- list(gsub("\r", "\n", xml2::xml_text(xml_part(fields$nodes, own)), fixed = TRUE))
  add <- function(nodes, key, at) {
    if (!length(nodes)) return()
    keys[[length(keys) + 1L]] <<- key
    idx[[length(idx) + 1L]] <<- at
    values[[length(values) + 1L]] <<- xml2::xml_text(nodes)
  }
  for (group in endnote_groups) {
    at <- fields$name == group
    if (!any(at)) next
    kids <- below(sprintf("/%s/*", group), xml_part(fields$nodes, at), fields$idx[at])
    is_list <- if (group == "dates") grepl("-dates", kids$name, fixed = TRUE) else
      rep(group %in% names(endnote_lists), length(kids$name))
    prefix <- if (group %in% c("periodical", "alt-periodical")) paste0(group, "/") else ""
    add(xml_part(kids$nodes, !is_list), paste0(prefix, kids$name[!is_list]), kids$idx[!is_list])
    if (any(is_list)) {
      items <- below(sprintf("/%s/%s/*", group, endnote_lists[[group]]),
                     xml_part(kids$nodes, is_list), kids$idx[is_list])
      add(items$nodes, paste0(kids$name[is_list][items$parent], "/", items$name), items$idx)
    }
  }
  key <- unlist(keys, use.names = FALSE)
  idx <- unlist(idx, use.names = FALSE)
  values <- trim_ends(unlist(values, use.names = FALSE))
  # Keys repeat in every record: each distinct one is named once.
  distinct <- unique(key)
  named <- ifelse(distinct %in% names(endnote_columns), endnote_columns[distinct],
                  gsub("[-/]", "_", distinct))
  col <- named[match(key, distinct)]
  people <- endsWith(key, "/author")
  values[people] <- family_first(values[people])
  t <- list()
  for (cols in split(seq_along(col), factor(col, unique(col)))) {
    cols <- cols[order(idx[cols])]
    name <- col[cols[1L]]
    t[[name]] <- collapse_by(idx[cols], values[cols], if (people[cols[1L]]) " and " else "; ", n)
  }
  type_nodes <- fields$name == "ref-type"
  t$ref_type <- collapse_by(fields$idx[type_nodes],
                            xml2::xml_attr(xml_part(fields$nodes, type_nodes), "name"), "; ", n)
  endnote_vocabulary(t, n)
}

# The columns of an EndNote table renamed and split into the vocabulary:
# the secondary title is the journal of an article and the book title of
# anything else, and so on.
endnote_vocabulary <- function(t, n) {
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
  t$year <- first_year(get("year"))
  t$pages <- page_ranges(get("pages"))
  t
}
