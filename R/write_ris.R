#' Write an entry table as RIS
#'
#' Writes a data frame, as [read_bib()] or [read_refs()] return it, as an
#' RIS file for screening tools and reference managers: one record per row,
#' UTF-8 with line feeds, a blank line between records.
#'
#' Each record starts with a `TY` line from `bibtype` and ends with `ER`.
#' The columns below are written in this order, when present and not `NA`;
#' other columns, and the bookkeeping columns wherever they stand (`file`
#' and `format` as [read_refs()] adds them, the `merged_*` columns of
#' [merge_duplicates()]), are not written. Line breaks in values become spaces.
#'
#' | Column | Tag | Column | Tag |
#' |---|---|---|---|
#' | `bibtype` | `TY`: `article` `JOUR`, `book` `BOOK`, `incollection` and `inbook` `CHAP`, `inproceedings` and `proceedings` `CONF`, `phdthesis` and `mastersthesis` `THES`, `techreport` `RPRT`, `unpublished` `UNPB`, others `GEN` | `bibkey` | `ID` |
#' | `author` | `AU`, one line per name | `editor` | `A2`, one line per name |
#' | `title` | `TI` | `journal`, `booktitle` | `T2` |
#' | `journal_abbrev` | `J2` | `series` | `T3` |
#' | `year` | `PY` | `date` | `DA` |
#' | `volume` | `VL` | `number` | `IS` |
#' | `pages` | `SP` and `EP`, split at the first dash | `edition` | `ET` |
#' | `publisher`, `school`, `institution` | `PB` | `address` | `CY` |
#' | `issn`, `isbn` | `SN` | `doi` | `DO` |
#' | `url` | `UR` | `file` (a file link) | `L1` |
#' | `keywords` | `KW`, one line per keyword, split at `;` | | |
#' | `abstract` | `AB` | `note` | `N1` |
#' | `language` | `LA` | `affiliation` | `AD` |
#' | `pmid` | `AN`, as `PMID:123` | `wos_id`, `scopus_id` | `AN` |
#'
#' Names are split at `and` outside braces, as BibTeX splits them, so
#' `{Barnes and Noble}` stays one name. Values are written as they stand:
#' write a cleaned table (`read_bib(clean = TRUE)`, the default), not
#' BibTeX text.
#'
#' @param x A data frame of entries.
#' @param file Path of the `.ris` file to write.
#' @param overwrite `TRUE` to replace an existing file (only by a complete
#'   one, as [write_bib()] replaces it).
#' @return `file`, invisibly.
#' @examples
#' bib <- read_bib(system.file("extdata", "sample.bib", package = "morvanel"))
#' out <- tempfile(fileext = ".ris")
#' write_ris(bib, out)
#' cat(readLines(out, n = 8), sep = "\n")
#' @section Errors:
#' An `x` that is not a data frame, a mapped column that is not atomic, and
#' a `file` that already exists (unless `overwrite = TRUE`), is a directory
#' or cannot be written are errors naming the argument or the path.
#' @seealso [write_bib()], [read_refs()].
#' @export
write_ris <- function(x, file, overwrite = FALSE) {
  check_table_writer(x, file, overwrite)
  n <- nrow(x)
  fields <- setdiff(names(x), bookkeeping_columns(x))
  # read_refs() keeps an export's own file link as `file_field`, beside the
  # path of the file it read.
  if ("file_field" %in% fields && !"file" %in% fields) {
    x$file <- x$file_field
    fields <- c(setdiff(fields, "file_field"), "file")
  }
  map <- ris_map[ris_map$column %in% fields, , drop = FALSE]
  columns <- lapply(map$column, function(col) table_column(x, col))
  names(columns) <- map$column
  if ("pmid" %in% map$column) {
    # "PMID:" tells read_refs() the accession number is a PubMed ID.
    pmid <- columns$pmid
    bare <- !is.na(pmid) & !grepl("^PMID:", pmid)
    pmid[bare] <- paste0("PMID:", pmid[bare])
    columns$pmid <- pmid
  }
  if ("keywords" %in% map$column) {
    # One KW line per keyword, the keywords split where the table joins
    # them: a keyword such as "Aged, 80 and over" stays whole.
    at <- match("keywords", map$column)
    kw <- ris_keyword_columns(columns$keywords)
    map <- rbind(map[seq_len(at - 1L), , drop = FALSE],
                 data.frame(column = rep("keywords", length(kw)), tag = rep("KW", length(kw)),
                            kind = rep(0L, length(kw)), stringsAsFactors = FALSE),
                 map[-seq_len(at), , drop = FALSE])
    columns <- c(columns[seq_len(at - 1L)], kw, columns[-seq_len(at)])
  }
  columns <- unname(columns)
  types <- ris_types[as.character(table_column(x, "bibtype", n))]
  types[is.na(types)] <- "GEN"
  write_file(file, "file", overwrite, function(path) {
    native_errors(.Call(`_morvanel_ris_records_cpp`, unname(types), columns, map$tag, map$kind,
                        path))
  })
  invisible(file)
}

# The keywords of each row split at ";" into columns: the k-th keyword of
# every row in the k-th column, NA where a row has fewer.
ris_keyword_columns <- function(keywords) {
  keywords <- as.character(keywords)
  parts <- strsplit(ifelse(is.na(keywords), "", keywords), ";", fixed = TRUE)
  flat <- trimws(gsub("[\r\n]+", " ", unlist(parts)))
  row <- rep(seq_along(parts), lengths(parts))[nzchar(flat)]
  flat <- flat[nzchar(flat)]
  pos <- stats::ave(row, row, FUN = seq_along)
  lapply(seq_len(max(0L, pos)), function(i) {
    out <- rep(NA_character_, length(keywords))
    out[row[pos == i]] <- flat[pos == i]
    out
  })
}

# Column -> RIS tag, in the order the lines are written; kind 0 is one line,
# 1 one line per name, 2 one line per keyword, 3 SP and EP from a range.
ris_map <- data.frame(
  column = c("bibkey", "author", "editor", "title", "journal", "booktitle", "journal_abbrev",
             "series", "year", "date", "volume", "number", "pages", "edition", "publisher",
             "school", "institution", "address", "issn", "isbn", "doi", "url", "file", "keywords",
             "abstract", "note", "language", "affiliation", "pmid", "wos_id", "scopus_id"),
  tag = c("ID", "AU", "A2", "TI", "T2", "T2", "J2", "T3", "PY", "DA", "VL", "IS", "SP", "ET",
          "PB", "PB", "PB", "CY", "SN", "SN", "DO", "UR", "L1", "KW", "AB", "N1", "LA", "AD", "AN",
          "AN", "AN"),
  kind = c(0L, 1L, 1L, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 3L, 0L, 0L, 0L, 0L, 0L, 0L, 0L,
           0L, 0L, 0L, 2L, 0L, 0L, 0L, 0L, 0L, 0L, 0L),
  stringsAsFactors = FALSE)

ris_types <- c(article = "JOUR", book = "BOOK", incollection = "CHAP", inbook = "CHAP",
               inproceedings = "CONF", proceedings = "CONF", conference = "CONF",
               phdthesis = "THES", mastersthesis = "THES", techreport = "RPRT",
               unpublished = "UNPB", misc = "GEN")
