#' Write an entry table as CSL-JSON
#'
#' Writes a data frame, as [read_refs()] or [read_bib()] return it, as a
#' CSL-JSON file, the format reference managers and document converters
#' read: one JSON array, one object (item) per row, in UTF-8.
#'
#' Each column that CSL-JSON has a variable for becomes that variable, by
#' the map [read_refs()] reads CSL-JSON with, turned around: `title`,
#' `journal` (`container-title`; a `booktitle` when there is no journal),
#' `journal_abbrev` (`container-title-short`), `volume`, `number`
#' (`issue`), `pages` (`page`, the range with one hyphen), `doi` (`DOI`),
#' `abstract`, `keywords` (`keyword`), `issn`, `isbn`, `publisher`,
#' `address` (`publisher-place`), `url` (`URL`), `language`, `pmid`
#' (`PMID`), `pmcid` (`PMCID`), `note`, `series` (`collection-title`),
#' `n_pages` (`number-of-pages`), and the columns named after other CSL
#' variables with `_` for `-` (`title_short`, `archive_location`, ...).
#'
#' * `id` is `csl_id`, else `bibkey`, else a key made by the rules of
#'   [convert_refs()]; `citation-key` is `bibkey`.
#' * `type` is `csl_type`, else the CSL type of `bibtype` (`article` is
#'   `article-journal`, `incollection` `chapter`, `inproceedings`
#'   `paper-conference`, `phdthesis` `thesis`, `techreport` `report`, `book`
#'   `book`, others `document`).
#' * Name lists (`author`, `editor`, `translator`, `container_author`, ...)
#'   are split by [split_names()] into `family`, `given`,
#'   `non-dropping-particle` and `suffix`; a name in braces is a `literal`.
#' * `issued` comes from an `issued` column (`Y-M-D`, a range `Y-M-D/Y-M-D`,
#'   else its text as `literal`), else from `year` and, where the table has
#'   them, `month` (a number or an English month name) and `day`. `accessed`,
#'   `submitted`, `event_date` and `original_date` are written as `issued`
#'   from its column.
#'
#' Bookkeeping columns (`file`, `format`, `merged_*`) and the other columns
#' are not written. Rows that hold BibTeX text (a table of
#' `read_bib(clean = FALSE)`) have their values converted to text first.
#' Reading the file back with [read_refs()] gives the same values in every
#' column it maps, for a table whose names are written `Family, Given`.
#'
#' @param x A data frame of entries.
#' @param file Path of the `.json` file to write.
#' @param overwrite `TRUE` to replace an existing file (only by a complete
#'   one, as [write_bib()] replaces it).
#' @return `file`, invisibly.
#' @examples
#' refs <- read_refs(system.file("extdata", "sample.ris", package = "morvanel"))
#' out <- tempfile(fileext = ".json")
#' write_csl(refs, out)
#' back <- read_refs(out)
#' identical(back$title, refs$title)
#' @section Errors:
#' An `x` that is not a data frame, a written column that is not atomic,
#' and a `file` that already exists (unless `overwrite = TRUE`), is a
#' directory or cannot be written are errors naming the argument or the
#' path.
#' @seealso [write_bib()], [write_ris()], [read_refs()].
#' @export
write_csl <- function(x, file, overwrite = FALSE) {
  check_table_writer(x, file, overwrite)
  items <- csl_items_of(x)
  json <- if (length(items)) {
    jsonlite::toJSON(items, auto_unbox = TRUE, pretty = TRUE, digits = NA)
  } else {
    "[]"
  }
  write_bytes(charToRaw(enc2utf8(paste0(json, "\n"))), file, "file", overwrite)
  invisible(file)
}

# Table column -> CSL variable, the reader's map turned around.
csl_write_map <- c(title = "title", journal = "container-title",
                   journal_abbrev = "container-title-short", volume = "volume",
                   number = "issue", pages = "page", doi = "DOI", abstract = "abstract",
                   keywords = "keyword", issn = "ISSN", isbn = "ISBN", publisher = "publisher",
                   address = "publisher-place", url = "URL", language = "language",
                   pmid = "PMID", pmcid = "PMCID", note = "note", series = "collection-title",
                   n_pages = "number-of-pages", event_place = "event-place")

# Other CSL variables, which the reader keeps as columns of their names
# with "_" for "-" (not `number`, the table's issue).
csl_other_variables <- c("annote", "archive", "archive_collection", "archive_location",
                         "archive-place", "authority", "call-number", "chapter-number",
                         "citation-label", "collection-number", "dimensions", "division",
                         "edition", "event", "event-title", "genre", "jurisdiction", "license",
                         "medium", "number-of-volumes", "original-publisher",
                         "original-publisher-place", "original-title", "part", "part-title",
                         "references", "reviewed-genre", "reviewed-title", "scale", "section", "source",
                         "status", "supplement", "title-short", "version", "volume-title",
                         "year-suffix")

csl_types_of <- c(article = "article-journal", book = "book", incollection = "chapter",
                  inbook = "chapter", inproceedings = "paper-conference",
                  conference = "paper-conference", phdthesis = "thesis",
                  mastersthesis = "thesis", techreport = "report")

# The items of `x`, one named list per row, with the variables that are
# present in it.
csl_items_of <- function(x) {
  n <- nrow(x)
  raw <- bibtex_text_rows(x)
  x <- own_fields(x)
  col <- function(name) {
    v <- table_column(x, name, n)
    if (any(raw) && name %in% names(x)) {
      mode <- if (name %in% name_fields) 1L else if (name %in% verbatim_fields) 2L else 0L
      v[raw] <- native_errors(.Call(`_morvanel_latex_to_unicode_cpp`, v[raw], mode))
    }
    v
  }
  vars <- list()
  others <- stats::setNames(csl_other_variables, gsub("-", "_", csl_other_variables))
  map <- c(csl_write_map, others)
  for (name in intersect(names(map), names(x))) vars[[map[[name]]]] <- col(name)
  if (!is.null(vars[["page"]])) vars[["page"]] <- gsub("(?<!-)--(?!-)", "-", vars[["page"]], perl = TRUE)
  if ("booktitle" %in% names(x)) {
    book <- col("booktitle")
    container <- vars[["container-title"]] %||% rep(NA_character_, n)
    vars[["container-title"]] <- ifelse(is.na(container), book, container)
  }
  ids <- csl_ids(col)
  keys <- col("bibkey")
  type <- col("csl_type")
  from_bib <- unname(csl_types_of[col("bibtype")])
  from_bib[is.na(from_bib)] <- "document"
  type[is.na(type)] <- from_bib[is.na(type)]
  people <- csl_people_of(x, col, n)
  dates <- csl_dates_of(x, col, n)
  lapply(seq_len(n), function(i) {
    item <- list(id = ids[[i]], type = type[[i]])
    if (!is.na(keys[[i]])) item[["citation-key"]] <- keys[[i]]
    for (v in names(vars)) if (!is.na(vars[[v]][[i]])) item[[v]] <- vars[[v]][[i]]
    for (v in names(people)) if (!is.null(people[[v]][[i]])) item[[v]] <- people[[v]][[i]]
    for (v in names(dates)) if (!is.null(dates[[v]][[i]])) item[[v]] <- dates[[v]][[i]]
    item
  })
}

# Item ids: `csl_id`, else `bibkey`, else made by the key maker; a repeated
# one gets the next free suffix.
csl_ids <- function(col) {
  id <- col("csl_id")
  key <- col("bibkey")
  id[is.na(id) | !nzchar(id)] <- key[is.na(id) | !nzchar(id)]
  id[!is.na(id) & !nzchar(id)] <- NA_character_
  native_errors(.Call(`_morvanel_table_keys_cpp`, id, col("author"), col("editor"), col("year"),
                      col("title")))
}

# For each CSL name variable the table has a column of, one list of
# persons per row (NULL for none).
csl_people_of <- function(x, col, n) {
  columns <- intersect(gsub("-", "_", csl_names), names(x))
  out <- list()
  for (name in columns) {
    v <- col(name)
    pieces <- strsplit(v, paste0(brace_group, "(*SKIP)(*FAIL)|(?i:\\s+and\\s+)"), perl = TRUE)
    pieces <- lapply(pieces, function(p) {
      p <- trimws(p)
      p[!is.na(p) & nzchar(p)]
    })
    row <- rep.int(seq_len(n), lengths(pieces))
    person <- csl_persons(as.character(unlist(pieces, use.names = FALSE)))
    people <- vector("list", n)
    by_row <- split(person, factor(row, levels = seq_len(n)))
    has <- lengths(by_row) > 0L
    people[has] <- unname(by_row[has])
    out[[csl_names[match(name, gsub("-", "_", csl_names))]]] <- people
  }
  out
}

# A brace group and the groups nested in it, as a PCRE pattern.
brace_group <- "(\\{(?:[^{}]++|(?1))*\\})"

# CSL name objects of plain names, the inverse of the reader's
# "particle Family, Suffix, Given": a name braced whole, or one that reads
# as an organisation, is a literal; "Family, Given" and "Family, Suffix,
# Given" are split at their commas (outside braces), lower-case words that
# start the family name being its particle; a name without a comma is split
# by split_names() ("Jan van der Berg").
csl_persons <- function(names) {
  if (!length(names)) return(list())
  literal <- ifelse(grepl(paste0("^", brace_group, "$"), names, perl = TRUE),
                    substr(names, 2L, nchar(names) - 1L), NA_character_)
  parts <- strsplit(names, paste0(brace_group, "(*SKIP)(*FAIL)|,"), perl = TRUE)
  parts <- lapply(parts, trimws)
  k <- lengths(parts)
  organisation <- is.na(literal) & k < 2L & startsWith(brace_organisations(names), "{")
  literal[organisation] <- names[organisation]
  plain <- is.na(literal) & k < 2L
  split <- split_names(names[plain])
  first <- match(seq_len(sum(plain)), split$row)
  at <- cumsum(plain)
  lapply(seq_along(names), function(i) {
    if (!is.na(literal[[i]])) return(list(literal = literal[[i]]))
    if (plain[[i]]) {
      j <- first[[at[[i]]]]
      p <- list(family = split$family[j], given = split$given[j],
                "non-dropping-particle" = split$von[j], suffix = split$suffix[j])
    } else {
      pp <- parts[[i]]
      words <- strsplit(pp[[1L]], " ", fixed = TRUE)[[1L]]
      lower <- cumprod(grepl("^[[:lower:]]", words)) == 1L & seq_along(words) < length(words)
      p <- list(family = paste(words[!lower], collapse = " "), given = pp[[length(pp)]],
                "non-dropping-particle" = if (any(lower)) paste(words[lower], collapse = " "),
                suffix = if (length(pp) > 2L) paste(pp[2:(length(pp) - 1L)], collapse = ", "))
    }
    p[!vapply(p, function(v) is.null(v) || is.na(v) || !nzchar(v), logical(1))]
  })
}

# For each CSL date variable, one date object per row (NULL for none):
# from its column, and `issued` else from `year`, `month` and `day`.
csl_dates_of <- function(x, col, n) {
  out <- list()
  for (name in intersect(gsub("-", "_", csl_dates), names(x))) {
    out[[csl_dates[match(name, gsub("-", "_", csl_dates))]]] <- lapply(col(name), csl_date_of)
  }
  year <- col("year")
  month <- csl_month(col("month"))
  day <- col("day")
  issued <- out[["issued"]] %||% vector("list", n)
  for (i in which(vapply(issued, is.null, logical(1)) & !is.na(year))) {
    if (!grepl("^[0-9]+$", year[[i]])) {
      issued[[i]] <- list(literal = year[[i]])
      next
    }
    parts <- year[[i]]
    if (!is.na(month[[i]])) {
      parts <- c(parts, month[[i]])
      if (!is.na(day[[i]]) && grepl("^[0-9]{1,2}$", day[[i]])) parts <- c(parts, day[[i]])
    }
    issued[[i]] <- list("date-parts" = list(csl_date_parts(parts)))
  }
  if (any(!vapply(issued, is.null, logical(1)))) out[["issued"]] <- issued
  out
}

# A date as the reader writes it ("Y-M-D", a range "Y-M-D/Y-M-D") as a CSL
# date object; other text as its literal.
csl_date_of <- function(text) {
  if (is.na(text)) return(NULL)
  if (!grepl("^[0-9]+(-[0-9]+){0,2}(/[0-9]+(-[0-9]+){0,2})*$", text)) return(list(literal = text))
  ranges <- strsplit(strsplit(text, "/", fixed = TRUE)[[1L]], "-", fixed = TRUE)
  list("date-parts" = lapply(ranges, csl_date_parts))
}

# Date parts as numbers, except those a number would change ("03").
csl_date_parts <- function(parts) {
  lapply(parts, function(p) if (grepl("^(0|[1-9][0-9]{0,8})$", p)) as.integer(p) else p)
}

# Months as numbers: "3", "03", "mar", "March" give "3"; others NA.
csl_month <- function(month) {
  m <- tolower(trimws(month))
  out <- rep(NA_character_, length(m))
  num <- !is.na(m) & grepl("^[0-9]{1,2}$", m)
  out[num] <- as.character(as.integer(m[num]))
  out[num & !(as.integer(out) %in% 1:12)] <- NA_character_
  name <- match(substr(m, 1L, 3L), tolower(month.abb))
  out[!num & !is.na(name)] <- as.character(name[!num & !is.na(name)])
  out
}
