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
  write_bytes(csl_json_of(x), file, "file", overwrite)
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

# `x` as the bytes of CSL-JSON text: an array of one object per row, with
# the variables present in it; the name lists and dates come last.
csl_json_of <- function(x) {
  n <- nrow(x)
  if (n == 0L) return(charToRaw("[]\n"))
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
  type <- col("csl_type")
  from_bib <- unname(csl_types_of[col("bibtype")])
  from_bib[is.na(from_bib)] <- "document"
  type[is.na(type)] <- from_bib[is.na(type)]
  vars <- list(id = csl_ids(col), type = type, "citation-key" = col("bibkey"))
  others <- stats::setNames(csl_other_variables, gsub("-", "_", csl_other_variables))
  map <- c(csl_write_map, others)
  for (name in intersect(names(map), names(x))) vars[[map[[name]]]] <- col(name)
  if (!is.null(vars[["page"]])) {
    vars[["page"]] <- gsub("(?<!-)--(?!-)", "-", vars[["page"]], perl = TRUE)
  }
  if ("booktitle" %in% names(x)) {
    container <- vars[["container-title"]] %||% rep(NA_character_, n)
    vars[["container-title"]] <- ifelse(is.na(container), col("booktitle"), container)
  }
  extra <- c(csl_people_of(x, col, n), csl_dates_of(x, col, n))
  native_errors(.Call(`_morvanel_csl_write_cpp`, vars, extra, n, TRUE))
}

# Each row of a data frame of character columns as one JSON object, without
# its missing values.
json_rows <- function(df) {
  native_errors(.Call(`_morvanel_csl_write_cpp`, as.list(df), list(), nrow(df), FALSE))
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

# For each CSL name variable the table has a column of, the JSON array of
# each row's persons (NA for none).
csl_people_of <- function(x, col, n) {
  columns <- intersect(gsub("-", "_", csl_names), names(x))
  out <- list()
  for (name in columns) {
    pieces <- strsplit(col(name), paste0(brace_group, "(*SKIP)(*FAIL)|(?i:\\s+and\\s+)"),
                       perl = TRUE)
    row <- rep.int(seq_len(n), lengths(pieces))
    flat <- trimws(unlist(pieces, use.names = FALSE))
    keep <- !is.na(flat) & nzchar(flat)
    row <- row[keep]
    people <- if (length(row)) json_rows(csl_persons(flat[keep]))
    people <- collapse_by(row, people, ",", n)
    out[[csl_names[match(name, gsub("-", "_", csl_names))]]] <-
      ifelse(is.na(people), NA_character_, paste0("[", people, "]"))
  }
  out
}

# A brace group and the groups nested in it, as a PCRE pattern.
brace_group <- "(\\{(?:[^{}]++|(?1))*\\})"

# CSL name parts of plain names, one row per name, the inverse of the
# reader's "particle Family, Suffix, Given": a name braced whole, or one
# that reads as an organisation, is a literal; "Family, Given" and "Family,
# Suffix, Given" are split at their commas (outside braces), lower-case
# words that start the family name being its particle; a name without a
# comma is split by split_names() ("Jan van der Berg").
csl_persons <- function(names) {
  m <- length(names)
  out <- data.frame(family = rep(NA_character_, m), given = NA_character_,
                    "non-dropping-particle" = NA_character_, suffix = NA_character_,
                    literal = NA_character_, check.names = FALSE, stringsAsFactors = FALSE)
  whole <- grepl(paste0("^", brace_group, "$"), names, perl = TRUE)
  out$literal[whole] <- substr(names[whole], 2L, nchar(names[whole]) - 1L)
  parts <- strsplit(names, paste0(brace_group, "(*SKIP)(*FAIL)|,"), perl = TRUE)
  k <- lengths(parts)
  flat <- trimws(unlist(parts, use.names = FALSE))
  start <- cumsum(c(1L, utils::head(k, -1L)))
  single <- !whole & k < 2L
  organisation <- single & startsWith(brace_organisations(names), "{")
  out$literal[organisation] <- names[organisation]
  plain <- single & !organisation
  if (any(plain)) {
    split <- split_names(names[plain])
    first <- match(seq_len(sum(plain)), split$row)
    out$family[plain] <- split$family[first]
    out$given[plain] <- split$given[first]
    out[["non-dropping-particle"]][plain] <- split$von[first]
    out$suffix[plain] <- split$suffix[first]
  }
  comma <- !whole & k >= 2L
  if (any(comma)) {
    family <- flat[start[comma]]
    out$given[comma] <- flat[start[comma] + k[comma] - 1L]
    middle <- which(k > 2L)
    out$suffix[middle] <- vapply(middle, function(i) {
      paste(flat[(start[[i]] + 1L):(start[[i]] + k[[i]] - 2L)], collapse = ", ")
    }, "")
    m <- regexpr("^(?:\\p{Ll}\\S*\\s+)+(?=\\S)", family, perl = TRUE)
    len <- ifelse(m > 0L, attr(m, "match.length"), 0L)
    out[["non-dropping-particle"]][comma] <- trimws(substr(family, 1L, len))
    out$family[comma] <- substring(family, len + 1L)
  }
  out[] <- lapply(out, function(v) replace(v, !is.na(v) & !nzchar(v), NA_character_))
  out
}

# For each CSL date variable, the JSON date object of each row (NA for
# none): from its column, and `issued` else from `year`, `month` and `day`.
csl_dates_of <- function(x, col, n) {
  out <- list()
  for (name in intersect(gsub("-", "_", csl_dates), names(x))) {
    out[[csl_dates[match(name, gsub("-", "_", csl_dates))]]] <- csl_date_json(col(name))
  }
  year <- col("year")
  month <- csl_month(col("month"))
  day <- col("day")
  day[!grepl("^[0-9]{1,2}$", day) | is.na(month)] <- NA_character_
  ymd <- ifelse(is.na(month), year, ifelse(is.na(day), paste(year, month, sep = "-"),
                                          paste(year, month, day, sep = "-")))
  ymd[!grepl("^[0-9]+$", year)] <- year[!grepl("^[0-9]+$", year)]
  issued <- out[["issued"]] %||% rep(NA_character_, n)
  issued[is.na(issued)] <- csl_date_json(ymd)[is.na(issued)]
  if (any(!is.na(issued))) out[["issued"]] <- issued
  out
}

# Dates as the reader writes them ("Y-M-D", a range "Y-M-D/Y-M-D") as CSL
# date objects in JSON, parts as numbers except those a number would change
# ("03"); other text as its literal; NA stays NA.
csl_date_json <- function(text) {
  out <- rep(NA_character_, length(text))
  parts <- !is.na(text) & grepl("^[0-9]+(-[0-9]+){0,2}(/[0-9]+(-[0-9]+){0,2})*$", text)
  if (any(parts)) {
    p <- gsub("(^|[-/])(0[0-9]+|[0-9]{10,})(?=$|[-/])", "\\1\"\\2\"", text[parts], perl = TRUE)
    p <- gsub("-", ",", gsub("/", "],[", p, fixed = TRUE), fixed = TRUE)
    out[parts] <- paste0("{\"date-parts\":[[", p, "]]}")
  }
  literal <- !is.na(text) & !parts
  if (any(literal)) out[literal] <- json_rows(data.frame(literal = text[literal]))
  out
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
