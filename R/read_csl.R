# CSL-JSON exports read into the record table.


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
               "reviewed-author", "composer", "illustrator", "chair", "compiler",
               "contributor", "curator", "editorial-director", "executive-producer",
               "guest", "host", "narrator", "organizer", "original-author", "performer",
               "producer", "script-writer", "series-creator")

csl_dates <- c("issued", "accessed", "submitted", "event-date", "original-date")

csl_table <- function(text, path = "<text>") {
  items <- csl_items(text, path)
  n <- length(items)
  keys <- unlist(lapply(items, names), use.names = FALSE)
  idx <- rep.int(seq_len(n), lengths(items))
  vals <- unlist(items, recursive = FALSE, use.names = FALSE)
  t <- list()
  for (key in unique(keys)) {
    sel <- keys == key
    if (key %in% csl_names) {
      t[[key]] <- csl_people(vals[sel], idx[sel], n)
    } else if (key %in% csl_dates) {
      t[[key]] <- csl_date(vals[sel], idx[sel], n)
    } else {
      col <- rep(NA_character_, n)
      col[idx[sel]] <- csl_text(vals[sel], "; ")
      t[[key]] <- na_empty(col)
    }
  }
  t <- rename_columns(t, c(csl_map, stats::setNames(gsub("-", "_", c(csl_names, csl_dates)),
                                             c(csl_names, csl_dates))))
  get <- function(name) t[[name]] %||% rep(NA_character_, n)
  t$year <- first_year(get("issued"))
  t$doi <- bare_doi(get("doi"))
  t$pages <- page_ranges(get("pages"))
  t$bibtype <- bibtype_from(get("csl_type"), c("^article" = "article", type_rules))
  # The container of a chapter is its book.
  part <- t$bibtype %in% "incollection" & !is.na(get("journal"))
  if (any(part)) {
    t$booktitle <- ifelse(part, t$journal, get("booktitle"))
    t$journal[part] <- NA_character_
  }
  t
}

# The items of a CSL-JSON export, each a named list (an object); an item
# that is not an object is left out with a warning naming its place.
# Numbers come as their text when a double would change them (a 30-digit
# issue, 1e400, 12.50): the text is then read again with every number in
# it quoted.
csl_items <- function(text, path) {
  items <- jsonlite::parse_json(text)
  unsafe <- function(x) !is.finite(x) | x != round(x) | abs(x) >= 2^53
  if (any(rapply(list(items), unsafe, classes = "numeric", how = "unlist"))) {
    items <- jsonlite::parse_json(quote_json_numbers(text))
  }
  if (!is.null(names(items)) || !length(items)) items <- list(items)
  object <- vapply(items, function(x) is.list(x) && (!is.null(names(x)) || !length(x)),
                   logical(1))
  if (!all(object)) {
    bad <- which(!object)
    warn_morvanel(sprintf(paste0("file '%s': %d CSL-JSON item%s left out, not being an ",
                                 "object: %s"), path, length(bad),
                          if (length(bad) == 1L) " is" else "s are",
                          row_list(bad, "items")),
                  "morvanel_warning_dropped_record")
    items <- items[object]
  }
  items
}

# JSON text with every number written as a string. The strings are matched
# whole first, so digits inside them are left as they are.
quote_json_numbers <- function(text) {
  tokens <- gregexpr("\"[^\"\\\\]*+(?:\\\\.[^\"\\\\]*+)*+\"|-?[0-9][-+.eE0-9]*", text,
                     perl = TRUE, useBytes = TRUE)
  found <- regmatches(text, tokens)[[1L]]
  number <- !startsWith(found, "\"")
  found[number] <- paste0("\"", found[number], "\"")
  regmatches(text, tokens) <- list(found)
  text
}

# Each JSON value as one string: a number as the digits it was written
# with, an array joined by `sep`; a null or empty value is "".
csl_text <- function(values, sep) {
  scalar <- lengths(values) == 1L & vapply(values, is.atomic, logical(1))
  out <- character(length(values))
  out[scalar] <- csl_scalars(values[scalar])
  out[!scalar] <- vapply(values[!scalar], function(x) {
    paste(csl_scalars(unlist(x, recursive = TRUE, use.names = FALSE)), collapse = sep)
  }, "")
  out
}

# Scalars as text. The doubles that reach here are whole and below 2^53
# (csl_items() quotes the others) and are written without an exponent:
# 100000, not 1e+05.
csl_scalars <- function(x) {
  if (!is.list(x)) x <- as.list(x)
  double <- vapply(x, is.double, logical(1))
  out <- character(length(x))
  out[double] <- sprintf("%.0f", unlist(x[double], use.names = FALSE))
  out[!double] <- as.character(unlist(x[!double], use.names = FALSE))
  out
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
  # A part given as an array (a family name in two pieces) is joined by
  # spaces.
  # The parts of all people at once: the first of each name in a person
  # counts, as with `[[`.
  who <- rep.int(seq_along(people), lengths(people))
  # c() keeps the nulls that unlist() would drop.
  parts <- do.call(c, unname(people)) %||% list()
  key <- unlist(lapply(people, function(p) names(p) %||% character(length(p))),
                use.names = FALSE) %||% character()
  part <- function(name) {
    at <- which(key == name)
    at <- at[!duplicated(who[at])]
    at <- at[lengths(parts[at]) > 0L]
    v <- rep(NA_character_, length(people))
    v[who[at]] <- csl_text(parts[at], " ")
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
  name <- brace_organisations(name)
  # A name in one part ("Douglas E. Ray" as the family name alone), and a
  # name holding the word "and", is one name as written: braced, so that it
  # is neither split again nor taken for two.
  single <- (is.na(family) | is.na(given)) & is.na(particle) & is.na(suffix) &
    grepl("[[:space:],]", name)
  whole <- !is.na(name) & !startsWith(name, "{") &
    (single | grepl("\\s(?i:and)\\s", name, perl = TRUE))
  name[whole] <- paste0("{", name[whole], "}")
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
