# The review queue: the uncertain joins and the pairs kept apart, for a
# person to decide; the decisions read back and applied to the groups
# without matching again, and again after the search is updated.

# Rules that rest on what identifies a work: the same DOI or PubMed id, or
# the same normalised title with agreeing authors. Joins by any other rule,
# including rules added later, are borderline and go to the review.
certain_rules <- c("doi", "pmid", "title+authors", "title+all authors")

#' Uncertain pairs for a person to review
#'
#' Lists the joins that rest on weaker evidence, and the pairs the matcher
#' compared and kept apart, side by side with their titles, authors, years
#' and sources, for a reviewer to mark `keep` (the same work) or `split`
#' (different works). [write_review()] saves the list as CSV to edit in a
#' spreadsheet; [read_review()] reads the decisions back and [apply_review()]
#' applies them.
#'
#' A join is borderline unless its rule is `doi`, `pmid`, `title+authors` or
#' `title+all authors`. Those rest on what identifies a work: the same
#' identifier, or the same normalised title with agreeing authors. Every
#' other rule infers the work from the citation around a title that does not
#' settle it alone: a title cut short, retranslated or mistyped (`near
#' title+...`, `loose title+...`, `authors+volume+pages`), authors missing or
#' disagreeing (`title+venue`, `title+citation`), or pages or journal names
#' that differ (`title+authors+volume`, `title+volume+pages`). Those are the
#' joins where a false merge hides, and a rule the matcher gains later is
#' reviewed until it is named here.
#'
#' Each record is known by a key that does not depend on its row: the `id`
#' column when given, else its DOI (`doi:...`), else its PubMed id
#' (`pmid:...`), else its normalised title, year, first author's family
#' name, volume, issue and pages (`rec:...`). A pair is known by `pair_id`,
#' made from the two keys whatever their order, so decisions still apply
#' after rows are added, removed or reordered.
#'
#' @param x A data frame of references, as [read_refs()] returns it.
#' @param source Where each record came from, as for [prisma_counts()]; by
#'   default the `file` column when `x` has one. `NULL` shows no source.
#' @param groups Groups from [find_duplicates()] (or [apply_review()]), with
#'   their join log; near misses are listed when the groups record them.
#' @param rules The rules whose joins are reviewed; by default every rule
#'   but the four named in Details.
#' @param id The name of a column of `x` that identifies each record (an
#'   accession number, a citation key), or `NULL` for the keys described in
#'   Details.
#' @param decided Decisions already made, as [read_review()] returns them:
#'   their pairs are left out, so an updated search asks only about new pairs.
#' @return A data frame with one row per pair: `pair_id`, `kind` (`"join"` or
#'   `"near miss"`), `rule` (the join's rule, `NA` for a near miss),
#'   `evidence`, `reason` (what kept a near miss apart), `row1`, `row2`,
#'   `key1`, `key2`, then `title1`, `title2`, `author1`, `author2`, `year1`,
#'   `year2`, `source1`, `source2`, and `decision`, empty.
#' @examples
#' refs <- data.frame(
#'   title = c("Efficacy of batroxobin in acute stroke: a trial",
#'             "Efficacy of batroxobin in acute stroke"),
#'   author = c("Zhai, Q. J. and Yue, X. Y.", "Zhai, Qiong Jie and Yue, Xiao Yan"),
#'   year = 2010, journal = "Chin J Neurol", volume = "12", pages = c("73-6", "73-76"),
#'   file = c("embase.ris", "medline.nbib")
#' )
#' groups <- find_duplicates(refs)
#' queue <- review_queue(refs, groups)
#' queue[, c("pair_id", "rule", "title1", "title2", "decision")]
#' @seealso [write_review()], [read_review()], [apply_review()].
#' @export
review_queue <- function(x, groups = find_duplicates(x), rules = NULL, source = "file",
                         id = NULL, decided = NULL) {
  check_refs_table(x)
  check_groups(groups, nrow(x))
  pairs <- join_log(groups)
  if (is.null(rules)) rules <- setdiff(unique(pairs$rule), certain_rules)
  check_character(rules, "rules")
  joins <- pairs[pairs$rule %in% rules, , drop = FALSE]
  near <- attr(groups, "near_misses")
  if (is.null(near)) near <- data.frame(row1 = integer(0), row2 = integer(0))
  q <- data.frame(kind = rep(c("join", "near miss"), c(nrow(joins), nrow(near))),
                  rule = c(joins$rule, rep(NA_character_, nrow(near))),
                  evidence = c(joins$evidence, as.character(near$evidence)),
                  reason = c(rep(NA_character_, nrow(joins)), as.character(near$reason)),
                  row1 = c(joins$row1, near$row1), row2 = c(joins$row2, near$row2))
  # Keys of the records in the queue only: a few of a large search.
  rows <- unique(c(q$row1, q$row2))
  keys <- record_keys(x[rows, , drop = FALSE], id)
  q$key1 <- keys[match(q$row1, rows)]
  q$key2 <- keys[match(q$row2, rows)]
  q <- cbind(pair_id = pair_ids(q$key1, q$key2), q)
  if (!is.null(decided)) q <- q[!q$pair_id %in% check_decisions(decided)$pair_id, ]
  # Without the column read_refs() fills, the default names no source.
  if (identical(source, "file") && is.na(match_column(names(x), "file"))) source <- NULL
  src <- record_sources(x, if (is.null(source)) rep(NA, nrow(x)) else source)
  for (f in c("title", "author", "year")) {
    col <- match_column(names(x), f)
    v <- if (is.na(col)) rep(NA_character_, nrow(x)) else as.character(x[[col]])
    q[[paste0(f, "1")]] <- v[q$row1]
    q[[paste0(f, "2")]] <- v[q$row2]
  }
  q$source1 <- src[q$row1]
  q$source2 <- src[q$row2]
  q$decision <- rep("", nrow(q))
  rownames(q) <- NULL
  q
}

# The join log of `groups`, which the review cannot do without.
join_log <- function(groups) {
  pairs <- attr(groups, "pairs")
  if (!is.data.frame(pairs) || !all(c("row1", "row2", "rule", "evidence") %in% names(pairs))) {
    abort_morvanel("`groups` must carry the join log of find_duplicates() (its \"pairs\")")
  }
  pairs
}

# A key per row that stays with the record wherever its row goes.
record_keys <- function(x, id = NULL) {
  if (!is.null(id)) {
    col <- if (is.character(id) && length(id) == 1L) match_column(names(x), tolower(id)) else NA
    if (is.na(col)) abort_morvanel("`id` must be the name of a column of `x`")
    keys <- trimws(as.character(x[[col]]))
    if (anyNA(keys) || !all(nzchar(keys))) {
      abort_morvanel(sprintf("`x$%s` must not be missing or empty, as `id` names it", col))
    }
    return(paste0("id:", keys))
  }
  # Fields of the rows `rows`, trimmed; NA where missing or blank.
  field <- function(name, rows = seq_len(nrow(x))) {
    col <- match_column(names(x), name)
    if (is.na(col)) return(rep(NA_character_, length(rows)))
    na_empty(trimws(as.character(x[[col]][rows])))
  }
  doi <- tolower(bare_doi(field("doi")))
  keys <- paste0("doi:", doi)
  rest <- which(is.na(doi))
  pmid <- field("pmid", rest)
  keys[rest] <- paste0("pmid:", pmid)
  rest <- rest[is.na(pmid)]
  family <- normalise_titles(sub("[,;].*$| and .*$", "", field("author", rest)))
  parts <- list(normalise_titles(field("title", rest)), first_year(field("year", rest)), family,
                field("volume", rest), field(c("number", "issue"), rest), field("pages", rest))
  parts <- lapply(parts, function(p) ifelse(is.na(p), "", p))
  keys[rest] <- paste0("rec:", do.call(paste, c(parts, sep = "|")))
  keys
}

# A short id for each pair of keys, the same in either order and in any
# locale: the two keys' hashes are ordered, then hashed together.
pair_ids <- function(key1, key2) {
  if (!length(key1)) return(character(0))
  keys <- unique(c(key1, key2))
  h <- string_hash(keys)
  a <- h[match(key1, keys), , drop = FALSE]
  b <- h[match(key2, keys), , drop = FALSE]
  swap <- a[, 1L] > b[, 1L] | (a[, 1L] == b[, 1L] & a[, 2L] > b[, 2L])
  lo <- a
  lo[swap, ] <- b[swap, ]
  b[swap, ] <- a[swap, ]
  mix <- function(p, base) {
    out <- numeric(nrow(lo))
    for (v in list(lo[, 1L], lo[, 2L], b[, 1L], b[, 2L])) out <- (out * base + v) %% p
    out
  }
  sprintf("%07x%06x", as.integer(mix(67108859, 257)), as.integer(mix(67108837, 263) %% 16777216))
}

# Two polynomial hashes of each string's UTF-8 bytes, as a two-column
# matrix. Each stays below 2^26, so every step is exact in double precision.
string_hash <- function(text) {
  bytes <- iconv(enc2utf8(text), "UTF-8", "UTF-8", toRaw = TRUE)
  len <- lengths(bytes)
  all <- as.integer(unlist(bytes))
  start <- cumsum(c(0L, len[-length(len)]))
  h1 <- h2 <- numeric(length(bytes))
  # Position by position over the strings that are that long: work in
  # proportion to the bytes, however long the longest string.
  for (j in seq_len(max(len, 0L))) {
    on <- which(len >= j)
    b <- all[start[on] + j] + 1
    h1[on] <- (h1[on] * 257 + b) %% 67108859
    h2[on] <- (h2[on] * 263 + b) %% 67108837
  }
  cbind(h1, h2)
}

#' Save and read back a review
#'
#' `write_review()` writes a queue from [review_queue()] as CSV in UTF-8
#' (with a byte order mark, so that spreadsheets read it as UTF-8), for a
#' reviewer to fill the `decision` column with `keep` or `split`.
#' `read_review()` reads the file back and checks it: every row keeps its
#' `pair_id`, `key1` and `key2` as written, and every decision is `keep`,
#' `split` or empty (case and spaces do not matter).
#'
#' @param queue A queue from [review_queue()].
#' @param file The path of the CSV file.
#' @param overwrite Whether an existing file may be replaced.
#' @return `write_review()` returns `file` invisibly. `read_review()` returns
#'   the decided rows, as a data frame with `pair_id`, `kind`, `key1`, `key2`
#'   and `decision` (`"keep"` or `"split"`), for [apply_review()].
#' @examples
#' refs <- data.frame(
#'   title = c("Efficacy of batroxobin in acute stroke: a trial",
#'             "Efficacy of batroxobin in acute stroke"),
#'   author = c("Zhai, Q. J. and Yue, X. Y.", "Zhai, Qiong Jie and Yue, Xiao Yan"),
#'   year = 2010, journal = "Chin J Neurol", volume = "12", pages = c("73-6", "73-76")
#' )
#' groups <- find_duplicates(refs)
#' path <- tempfile(fileext = ".csv")
#' queue <- review_queue(refs, groups)
#' queue$decision <- "split"
#' write_review(queue, path)
#' decisions <- read_review(path)
#' apply_review(refs, groups, decisions)
#' @section Errors:
#' A file that cannot be read or written, an existing file without
#' `overwrite = TRUE`, a file without the columns `pair_id`, `key1`, `key2`
#' and `decision`, a decision other than `keep`, `split` or empty, a
#' `pair_id` that does not belong to its keys, or one pair decided both ways
#' is an error. A file without any decision gives a warning.
#' @export
write_review <- function(queue, file, overwrite = FALSE) {
  check_decision_columns(queue, "queue")
  check_path(file, "file")
  check_flag(overwrite, "overwrite")
  write_file(file, "file", overwrite, function(tmp) {
    ok <- tryCatch({
      data.table::fwrite(queue, tmp, bom = TRUE, na = "")
      TRUE
    }, error = function(e) FALSE)
    if (ok) NULL else "cannot write"
  })
}

#' @rdname write_review
#' @export
read_review <- function(file) {
  check_path(file, "file")
  if (!file.exists(file)) {
    abort_morvanel(sprintf("`file` '%s' does not exist", file), "morvanel_error_file")
  }
  tab <- tryCatch(data.table::fread(file, colClasses = "character", encoding = "UTF-8",
                                    na.strings = NULL, data.table = FALSE),
                  error = function(e) {
                    abort_morvanel(sprintf("cannot read `file` '%s' as CSV: %s", file,
                                           conditionMessage(e)), "morvanel_error_file")
                  })
  out <- check_decisions(tab, "file")
  if (!nrow(out) && nrow(tab)) {
    warn_morvanel(sprintf("`file` '%s' holds %d pairs and no decision", file, nrow(tab)),
                  "morvanel_warning_no_decisions")
  }
  out
}

check_decision_columns <- function(tab, name) {
  need <- c("pair_id", "key1", "key2", "decision")
  if (!is.data.frame(tab) || !all(need %in% names(tab))) {
    abort_morvanel(sprintf("`%s` must be a review with columns %s", name,
                           paste0("`", need, "`", collapse = ", ")))
  }
  invisible(tab)
}

# The decided rows of a review, checked: decisions spelt one way, each
# pair_id that of its keys (a row edited by hand or shifted in a
# spreadsheet would apply to the wrong pair), and no pair decided both ways.
check_decisions <- function(tab, name = "decided") {
  check_decision_columns(tab, name)
  decision <- tolower(trimws(as.character(tab$decision)))
  decision[is.na(decision)] <- ""
  # Lines of a file count its header; rows of a data frame do not.
  line <- function(i) {
    paste(if (name == "file") "line" else "row",
          paste(utils::head(i, 5L) + (name == "file"), collapse = ", "))
  }
  bad <- which(!decision %in% c("", "keep", "split"))
  if (length(bad)) {
    abort_morvanel(sprintf("`%s` must decide \"keep\", \"split\" or nothing; \"%s\" at %s",
                           name, tab$decision[[bad[[1L]]]], line(bad)))
  }
  keys <- lapply(tab[c("pair_id", "key1", "key2")], as.character)
  wrong <- which(is.na(keys$pair_id) | keys$pair_id != pair_ids(keys$key1, keys$key2))
  if (length(wrong)) {
    abort_morvanel(sprintf("`%s` has a `pair_id` that does not belong to `key1` and `key2` at %s",
                           name, line(wrong)))
  }
  kind <- if (is.null(tab$kind)) rep(NA_character_, nrow(tab)) else as.character(tab$kind)
  out <- data.frame(pair_id = keys$pair_id, kind = kind, key1 = keys$key1, key2 = keys$key2,
                    decision = decision)[nzchar(decision), , drop = FALSE]
  both <- unique(out[c("pair_id", "decision")])$pair_id
  if (anyDuplicated(both)) {
    abort_morvanel(sprintf("`%s` decides pair %s both \"keep\" and \"split\"", name,
                           both[anyDuplicated(both)]))
  }
  out <- out[!duplicated(out$pair_id), , drop = FALSE]
  rownames(out) <- NULL
  out
}
