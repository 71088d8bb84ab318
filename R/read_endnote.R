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
# `related-urls`), whose items are the elements inside them.
endnote_groups <- c("contributors", "titles", "periodical", "alt-periodical", "dates",
                    "keywords", "urls")
endnote_lists <- c("contributors", "urls", "dates")

# The rows of the records in `text` (see xml_rows.h): one per record and
# per element at `paths` below a record, with its text when `keep_text`,
# and the attributes named in `attributes` (a string of names per path).
# Only a file that declares entities can make a few hundred bytes expand
# to gigabytes of text; such a file is parsed without libxml2's HUGE
# option, whose guard then refuses an expansion far beyond the input, and
# the refusal names the file. Every other file is parsed with HUGE, without
# which libxml2 refuses a text beyond 10 MB (the core decides). The
# parser's warnings are warnings; its fatal error stops the read with the
# parser's words.
xml_rows <- function(text, path, paths, keep_text, attributes, record_paths,
                     record_name = "", parenthesised = character()) {
  rows <- native_errors(.Call(`_morvanel_xml_rows_cpp`, text, paths, keep_text, attributes,
                              record_paths, record_name, parenthesised, TRUE))
  for (w in rows$warnings) warning(w, call. = FALSE)
  msg <- rows$error
  if (!is.na(msg)) {
    if (!grepl("entity.*(loop|amplification|exceed)|huge", msg, ignore.case = TRUE)) {
      stop(msg, call. = FALSE)
    }
    abort_morvanel(sprintf(paste0("file '%s' is refused: it declares XML entities, ",
                                  "and they expand beyond what is safe to read (%s)"),
                           path, trimws(msg)), "morvanel_error_file")
  }
  if (rows$nested) {
    abort_morvanel("records nested in records are not read",
                   c("morvanel_error_format", "morvanel_error_file"))
  }
  rows
}

# The rows of the records at `keep` (one flag per record), numbered anew.
xml_keep_records <- function(rows, keep) {
  if (all(keep)) return(rows)
  at <- keep[rows$record]
  new_row <- cumsum(at)
  for (col in c("record", "parent", "node", "name", "text")) rows[[col]] <- rows[[col]][at]
  rows$attributes <- lapply(rows$attributes, function(a) {
    kept <- at[a$row]
    list(row = new_row[a$row[kept]], value = a$value[kept])
  })
  rows$record <- cumsum(keep)[rows$record]
  rows$parent[rows$parent > 0L] <- new_row[rows$parent[rows$parent > 0L]]
  rows$at_record_path <- rows$at_record_path[keep]
  rows
}

# The EndNote rows: every child of a record with its text, except the
# groups and the reference type (whose name is an attribute); the children
# of groups, and the items of lists.
endnote_rows <- function(text, path) {
  flat <- setdiff(endnote_groups, endnote_lists)
  paths <- c("*", "ref-type", endnote_groups, paste0(c(flat, "dates"), "/*"),
             paste0(endnote_lists, "/*/*"), "contributors/*", "urls/*")
  keep_text <- paths == "*" | endsWith(paths, "/*") & !paths %in% c("contributors/*", "urls/*")
  attributes <- ifelse(paths == "ref-type", "name", "")
  # EndNote writes /xml/records/record: records elsewhere are read only
  # from other writers' files, which have none there.
  rows <- xml_rows(text, path, paths, keep_text, attributes, "/xml/records/record", "record")
  if (any(rows$at_record_path)) rows <- xml_keep_records(rows, rows$at_record_path)
  rows
}

endnote_table <- function(text, path = "<text>") {
  rows <- endnote_rows(text, path)
  n <- length(rows$at_record_path)
  # What a row is follows from its path and names: worked out once per
  # path and per name, then looked up per row by number.
  paths <- rows$node_paths
  step <- c("", sub("/.*", "", paths))
  own <- c(FALSE, paths == "*")
  kid <- c(FALSE, paths %in% paste0(endnote_groups, "/*"))
  in_item <- c(FALSE, endsWith(paths, "/*/*"))
  dated <- c(FALSE, grepl("-dates", rows$names, fixed = TRUE))
  node <- rows$node + 1L
  name <- rows$name
  up <- c(0L, name)[rows$parent + 1L]
  # A group's child is a list when every child of its group is one, or, in
  # `dates`, when its name says so ("pub-dates"); the children of a list
  # are its items.
  is_list <- step %in% c("contributors", "urls")
  plain <- kid[node] & !is_list[node] & !(step[node] == "dates" & dated[name + 1L])
  item <- in_item[node] & (step[node] != "dates" | dated[up + 1L])
  # Fields in the order they are gathered: a record's own fields, then each
  # group's children and then its items, in the order of `endnote_groups`.
  use <- which(own[node] | plain | item)
  pass <- ifelse(own[node[use]], 0L, 2L * match(step[node[use]], endnote_groups) - plain[use])
  use <- use[order(pass)]
  idx <- rows$record[use]
  values <- rows$text[use]
  is_own <- own[node[use]]
  # Only the values that hold a carriage return (which XML keeps only as
  # "&#13;") are rewritten.
  cr <- which(is_own)
  cr <- cr[grepl("\r", values[cr], fixed = TRUE, useBytes = TRUE)]
  if (length(cr)) values[cr] <- gsub("\r", "\n", values[cr], fixed = TRUE)
  values <- trim_ends(values)
  # The key of a field: its name (an item's after its list's, a periodical
  # child's after the group's), made once per kind of field.
  m <- length(rows$names) + 1
  kind <- ifelse(is_own, 0L, ifelse(item[use], 1L, 2L + match(step[node[use]], endnote_groups)))
  code <- (kind * m + up[use] * item[use]) * m + name[use]
  codes <- unique(code)
  at <- match(codes, code)
  field <- rows$names[name[use[at]]]
  group <- step[node[use[at]]]
  key <- ifelse(is_own[at], gsub("-", "_", field, fixed = TRUE),
                ifelse(item[use[at]], paste0(c("", rows$names)[up[use[at]] + 1L], "/", field),
                       ifelse(group %in% c("periodical", "alt-periodical"),
                              paste0(group, "/", field), field)))
  key <- key[match(code, codes)]
  type <- which(node == match("ref-type", paths) + 1L)
  attr <- rows$attributes$name
  ref_type <- collapse_by(rows$record[type], attr$value[match(type, attr$row)], "; ", n)
  rm(rows, code, up, name, node, pass, plain, item)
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
  t$ref_type <- ref_type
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
