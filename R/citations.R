# Cited references: parsing the reference fields of a table and linking the
# references, across files and databases, to cited works.

# The columns that hold cited references, in the names the readers give them
# (Web of Science `CR`, WoS BibTeX `Cited-References`, Scopus `References`,
# Lens `References`).
cited_columns <- c("cited_references", "cited-references", "references", "cr")

cited_forms <- c("wos", "scopus", "scopus_old", "lens", "other")

cited_rules <- c("alone", "doi", "lens", "author+year+volume+page", "author+year+volume",
                 "author+year+source", "same citation", "author+volume+page, year apart")

#' Cited references of each record
#'
#' Splits the cited-reference fields of a reference table into one row per
#' cited reference and reads each into its first author, year, source,
#' volume, first page and DOI. The form of each reference is told from its
#' shape, so a table read from several databases (or merged) can hold them
#' side by side:
#' \describe{
#'   \item{`wos`}{Web of Science, tagged or tab-delimited (`CR`) and BibTeX
#'     (`Cited-References`): `Smith J, 2001, J AM CHEM SOC, V12, P34, DOI
#'     10.1021/x`, also with two spellings of the DOI in brackets;}
#'   \item{`scopus`}{Scopus CSV (`References`): `Smith, John, Title, Source,
#'     12, 3, pp. 34-40, (2001)`;}
#'   \item{`scopus_old`}{Scopus BibTeX and older CSV: `Smith, J., Jones, K.,
#'     Title (2001) Source, 12 (3), pp. 34-40`;}
#'   \item{`lens`}{a Lens.org id, as a Lens export lists the references.}
#' }
#' References are split on `;`; a WoS BibTeX field, which ends each
#' reference with a period, is split at the periods that end one.
#'
#' @param x A data frame of references, as [read_refs()] returns it.
#' @param column The names of the columns to read. By default every column
#'   named (ignoring case) `cited_references`, `cited-references`,
#'   `references` or `cr`.
#' @return A data frame with one row per cited reference: `row` (the citing
#'   row of `x`), `column`, `form`, `author` (first author as written),
#'   `year`, `source`, `volume`, `page` (first page), `doi` (lower case; for
#'   two spellings, the first, and `doi_alt` the second), `title` (Scopus
#'   forms), `lens` and `raw`, the reference as written. Missing values are
#'   `NA`.
#' @seealso [link_citations()] to link the references to cited works.
#' @examples
#' refs <- data.frame(cited_references = c(
#'   "Smith J, 2001, J AM CHEM SOC, V123, P45, DOI 10.1021/ja0000001; Doe A, 1999, NATURE, V3, P7",
#'   "Smith, John, A title, Journal of the American Chemical Society, 123, 2, pp. 45-50, (2001)"))
#' cited_references(refs)
#' @export
cited_references <- function(x, column = NULL) {
  check_refs_table(x)
  cols <- cited_source_columns(x, column)
  parts <- lapply(cols, function(col) {
    v <- x[[col]]
    if (is.factor(v)) v <- as.character(v)
    check_field(v, col)
    out <- native_errors(.Call(`_morvanel_cited_parse_cpp`, enc2utf8(as.character(v))))
    out$column <- rep(col, length(out$row))
    out
  })
  # The columns of the parts end to end, without copying a lone part.
  out <- parts[[1L]]
  if (length(parts) > 1L) {
    out <- lapply(stats::setNames(nm = names(out)),
                  function(nm) unlist(lapply(parts, `[[`, nm), use.names = FALSE))
  }
  if (length(cols) > 1L) {
    ord <- order(out$row, match(out$column, cols))
    out <- lapply(out, `[`, ord)
  }
  n_filled <- sum(vapply(cols, function(col) sum(!is.na(x[[col]]) & nzchar(x[[col]])), 0))
  if (n_filled > 0 && length(out$row) == 0) {
    warn_morvanel("the cited-reference columns of `x` hold no reference",
                  "morvanel_warning_no_references")
  }
  cited_table(out)
}

# The reference columns of `x` that cited_references() reads.
cited_source_columns <- function(x, column) {
  if (is.null(column)) {
    cols <- names(x)[tolower(names(x)) %in% cited_columns]
    if (!length(cols)) {
      abort_morvanel(paste("`x` must have a column of cited references",
                           "(`cited_references`, `cited-references`, `references` or `cr`)"))
    }
    return(cols)
  }
  if (!is.character(column) || !length(column) || anyNA(column) || !all(column %in% names(x))) {
    abort_morvanel("`column` must name columns of `x`")
  }
  unique(column)
}

# The native parser's columns as a data frame, in the documented order.
cited_table <- function(out) {
  cols <- c("row", "column", "form", "author", "year", "source", "volume", "page", "doi",
            "doi_alt", "title", "lens", "raw")
  structure(out[cols], class = "data.frame", row.names = .set_row_names(length(out$row)))
}

# The journal titles and abbreviations shipped with the package, read once.
abbrev_cache <- new.env(parent = emptyenv())
journal_abbreviations <- function() {
  if (is.null(abbrev_cache$table)) {
    path <- system.file("extdata", "journal_abbrev.tsv.gz", package = "morvanel")
    tab <- list(full = character(), abbrev = character())
    if (nzchar(path)) {
      con <- gzfile(path, encoding = "UTF-8")
      on.exit(close(con))
      tab <- scan(con, what = tab, sep = "\t", quote = "", comment.char = "", quiet = TRUE,
                  na.strings = character(), fill = TRUE, encoding = "UTF-8")
    }
    abbrev_cache$table <- tab
  }
  abbrev_cache$table
}

#' Link cited references to cited works
#'
#' Gives every cited reference of a table one cited-work id, the same for
#' every reference to the same work across files and databases, and finds
#' the records of the table that are cited works (local citations).
#'
#' References (and records) with the same DOI, or the same Lens id, are one
#' work. Otherwise they are linked by first author (family name and first
#' initial, folded to ASCII), year, volume and first page, when their sources
#' name the same journal: written alike, or one abbreviating the other (each
#' of its words a prefix or contraction of a word of the other, in order:
#' `J AM CHEM SOC` and `Journal of the American Chemical Society`), also
#' through the journal abbreviations shipped with the package. A reference
#' without a page (or without a volume) joins the one work of the same
#' author, year (and volume) whose source agrees, and none when there are
#' two; references alike in all of these (missing alike) are one work
#' (`same citation`). Years one apart (online first, then in an issue) join
#' when first author, volume, page and named sources agree. Two works that
#' carry different DOIs are never joined.
#'
#' @param x A data frame of references, as [read_refs()] returns it, or
#'   [merge_duplicates()] after [find_duplicates()]. Columns are found by
#'   name, ignoring case: `author`, `year`, `journal`, `journal_abbrev` (or
#'   `journal_iso`, `abbrev_source_title`), `volume`, `pages` (or
#'   `start_page`, `article_number`), `doi`, `lens_id`, and `times_cited`
#'   (or `times-cited`, `cited_by`) for global citation counts.
#' @param refs The cited references of `x`, as [cited_references()] gives
#'   them.
#' @return An object of class `morvanel_citations`, a list of
#'   \describe{
#'     \item{`refs`}{`refs` with `work` (the cited-work id), `rule` (how the
#'       reference joined its work: `alone` for the first, `doi`, `lens`,
#'       `author+year+volume+page`, `author+year+volume`,
#'       `author+year+source`, `same citation`, `author+volume+page, year apart`)
#'       and `repeated` (`TRUE` where the same row
#'       cites the same work again: a merged record's two reference lists);}
#'     \item{`works`}{one row per cited work: `work`, `label`, `doi`,
#'       `citations` (the number of citing rows) and `record` (the row of `x`
#'       that is this work, or `NA`);}
#'     \item{`records`}{one row per row of `x`: `row`, `work`, `local`
#'       (citations from the rows of `x`) and `global` (the database's count);}
#'     \item{`links`}{one row per join: the item that joined, `ref` (a row
#'       of `refs`) or `record` (a row of `x`), the item it joined,
#'       `partner_ref` or `partner_record`, the `rule` and the `evidence`, e.g. `author=SMITH J; year=2001;
#'       volume=12|12; page=34|34; source=J AM CHEM SOC~JOURNAL AMERICAN
#'       CHEMICAL SOCIETY`.}
#'   }
#' @seealso [citation_network()], [citation_counts()], [most_cited()].
#' @examples
#' refs <- data.frame(cited_references = c(
#'   "Smith J, 2001, J AM CHEM SOC, V123, P45; Doe A, 1999, NATURE, V3, P7",
#'   "Smith, John, A title, Journal of the American Chemical Society, 123, 2, pp. 45-50, (2001)"))
#' cit <- link_citations(refs)
#' cit$refs[, c("row", "author", "work", "rule")]
#' @export
link_citations <- function(x, refs = cited_references(x)) {
  check_refs_table(x)
  needed <- c("row", "author", "year", "source", "volume", "page", "doi")
  if (!is.data.frame(refs) || !all(needed %in% names(refs))) {
    abort_morvanel("`refs` must be a data frame of cited references from cited_references()")
  }
  n_refs <- nrow(refs)
  recs <- record_items(x)
  # The references, then the records, each field as UTF-8 text with NA for
  # missing; the linker reads the two end to end.
  part <- function(cols, n) {
    lapply(stats::setNames(nm = names(link_names)), function(f) {
      enc2utf8(as.character(cols[[link_names[[f]]]] %||% rep(NA_character_, n)))
    })
  }
  items <- list(refs = part(refs, n_refs), records = part(recs, nrow(x)))
  ab <- journal_abbreviations()
  res <- native_errors(.Call(`_morvanel_cited_link_cpp`, items, ab$full, ab$abbrev))
  citations_object(x, refs, res)
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The linker's fields and the columns of the references and of
# record_items() that hold them.
link_names <- c(author = "author", year = "year", source = "source", alt_source = "alt_source",
                volume = "volume", page = "page", doi = "doi", doi2 = "doi_alt", lens = "lens")

# The records of `x` as items the linker reads: first author, year, journal
# and its abbreviation, volume, first page, DOI and Lens id.
record_items <- function(x) {
  col <- function(candidates) {
    name <- match_column(names(x), candidates)
    if (is.na(name)) rep(NA_character_, nrow(x)) else as.character(x[[name]])
  }
  author <- sub("\\s+and\\s.*$", "", col(c("author", "authors", "author/s")))
  page <- sub("^\\s*([^-\u2013 ]+).*$", "\\1", col(c("pages", "start_page", "start page")))
  art <- col(c("article_number", "art_number", "article-number"))
  page[is.na(page)] <- art[is.na(page)]
  list(author = author, year = col(c("year", "publication year")),
       source = col(c("journal", "source title", "booktitle")),
       alt_source = col(c("journal_abbrev", "journal_iso", "abbrev_source_title", "journal-iso")),
       volume = col("volume"), page = page, doi = tolower(col("doi")),
       lens = col(c("lens_id", "lens id")))
}

# The linker's answer as a morvanel_citations object: works numbered over the
# cited references, the records of `x` mapped onto them, and the evidence
# of every join.
citations_object <- function(x, refs, res) {
  n_refs <- nrow(refs)
  n_rec <- nrow(x)
  ref_idx <- seq_len(n_refs)
  # Works are numbered in order of first appearance, references first: the
  # cited ones are 1..n, and a record that no reference cites is no work.
  work <- as.integer(res$work)
  cited <- seq_len(if (n_refs) max(work[ref_idx]) else 0L)
  work[work > length(cited)] <- NA_integer_
  refs$work <- work[ref_idx]
  refs$rule <- cited_rules[res$rule[ref_idx] + 1L]
  refs$repeated <- duplicated(row_work(refs$row, refs$work, length(cited)))
  record_work <- work[n_refs + seq_len(n_rec)]
  once <- list(row = refs$row[!refs$repeated], work = refs$work[!refs$repeated])
  citations <- tabulate(once$work, length(cited))
  first <- match(seq_along(cited), refs$work)
  labels <- work_labels(lapply(stats::setNames(nm = label_fields), function(f) refs[[f]][first]))
  works <- data.frame(work = seq_along(cited), label = labels,
                      doi = doi_of_works(refs, length(cited)), citations = citations,
                      record = match(seq_along(cited), record_work), stringsAsFactors = FALSE)
  local <- tabulate(once$work[!is.na(once$work)], length(cited))
  local_of <- ifelse(is.na(record_work), 0L, local[record_work])
  self <- !is.na(record_work) & row_work(seq_len(n_rec), record_work, length(cited)) %in%
    row_work(once$row, once$work, length(cited))
  records <- data.frame(row = seq_len(n_rec), work = record_work,
                        local = as.integer(local_of - self), global = global_counts(x))
  structure(list(refs = refs, works = works, records = records,
                 links = link_evidence(res, n_refs), n_records = n_rec),
            class = "morvanel_citations")
}

# One number per (row, work) pair, exact in a double.
row_work <- function(row, work, n_works) as.double(row) * (n_works + 1) + work

label_fields <- c("author", "year", "source", "title", "volume", "page")

work_labels <- function(r) {
  title <- if (is.null(r$title)) NA_character_ else r$title
  pieces <- list(r$year, ifelse(is.na(r$source), title, r$source),
                 ifelse(is.na(r$volume), NA, paste0("V", r$volume)),
                 ifelse(is.na(r$page), NA, paste0("P", r$page)))
  out <- r$author
  for (p in pieces) {
    out <- ifelse(is.na(p), out, ifelse(is.na(out), p, paste(out, p, sep = ", ")))
  }
  out[is.na(out)] <- ""
  out
}

doi_of_works <- function(refs, n) {
  has <- !is.na(refs$doi)
  refs$doi[has][match(seq_len(n), refs$work[has])]
}

global_counts <- function(x) {
  name <- match_column(names(x), c("times_cited", "times-cited", "cited_by", "cited by",
                                   "citing works count"))
  if (is.na(name)) return(rep(NA_real_, nrow(x)))
  suppressWarnings(as.numeric(as.character(x[[name]])))
}

# One row per join: the item that joined, the item it joined (a row of the
# references, or a record: a row of the table), the rule and the fields that
# agreed, as the linker words them.
link_evidence <- function(res, n_refs) {
  i <- which(res$partner > 0)
  p <- res$partner[i]
  ref <- function(k) {
    k[k > n_refs] <- NA
    as.integer(k)
  }
  record <- function(k) {
    k <- k - n_refs
    k[k <= 0] <- NA
    as.integer(k)
  }
  data.frame(ref = ref(i), record = record(i), partner_ref = ref(p),
             partner_record = record(p), rule = cited_rules[res$rule[i] + 1L],
             evidence = res$evidence[i], stringsAsFactors = FALSE)
}

#' @export
print.morvanel_citations <- function(x, ...) {
  cat(sprintf("<morvanel_citations> %d records, %d cited references, %d cited works, %d cited works in the table\n",
              x$n_records, nrow(x$refs), nrow(x$works), sum(!is.na(x$works$record))))
  invisible(x)
}
