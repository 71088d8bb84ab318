#' Find records of the same work
#'
#' Groups the rows of a reference table that describe the same work, as they
#' come back from several databases spelt a little differently. Precision
#' comes first: two records are joined only on unambiguous evidence, so a
#' missed duplicate is more likely than a false merge.
#'
#' Records are first put into blocks that share a DOI, a PubMed id, a
#' normalised title, the first or last 30 characters of it, or the first
#' author, year and first page; only records in the same block are compared,
#' so the time grows about linearly with the number of records. A block of
#' more than 40 records is sorted by title, year and first author and each
#' record is compared with its 12 next neighbours.
#'
#' Titles are compared after decoding HTML entities and LaTeX (as
#' [latex_to_unicode()] does; a command it does not know goes, leaving its
#' argument), folding case and the accents of Latin letters (letters of other
#' scripts are kept as they are), and removing HTML tags, punctuation, a
#' trailing period and bracketed notes such as `[Chinese]` or
#' `[Article in German]`; their numbers must agree, read as runs of digits
#' (`HPV16` is `HPV 16`).
#' Authors are compared by family name and first initial ("Anonymous" and
#' "No authors listed" count as no authors), years may differ by
#' one (online and print) only when volume or pages agree, journal names
#' match their abbreviations (`J Clin Oncol` for `Journal of Clinical
#' Oncology`), and page ranges are read in full (`1297-306` is `1297-1306`).
#'
#' Two records are never joined when their DOIs or PubMed ids differ (two
#' registered items), their years are more than one apart (online and print
#' dates differ by one at most), their volumes differ, or only one of them is
#' an erratum, correction, retraction, reply, comment or editorial (a notice
#' about a work is another work). Unless their DOIs agree (one registered item,
#' however a database types it), they are also kept apart when their issue
#' numbers differ (a journal's recurring column has the same title, author and
#' volume in every issue) or one is a conference paper and the other a journal
#' article (a journal version follows the meeting's), except on the same page
#' range, which is the same place in print; a column's issue number always
#' counts, since it may sit on the same pages of every issue. An issue column
#' whose values are nearly all different, over 50 records or more, numbers the
#' records of an export rather than issues and is not read. Two groups are not
#' joined when any such contradiction holds between their members. Differing
#' first pages hold back every rule but `title+authors+volume`.
#'
#' Proceedings are compared by the meeting's name without its edition
#' ("Proceedings of the 5th European Conference on Social Media" is the
#' "European Conference on Social Media"), and a title is also read without
#' its subtitle (the text before a colon, question mark or spaced dash), which
#' one database keeps and another drops.
#'
#' The rules that can join a pair, tried in this order, named in the `rule`
#' column of the pairs, each with the bibliographic reason it rests on:
#' \describe{
#'   \item{`title+authors+volume`}{the same title of six words or more,
#'     year, journal, volume and every author, under pages that differ: print
#'     pages against an article number, or a typing error;}
#'   \item{`doi`, `pmid`}{the same identifier, and titles that are not
#'     unrelated: an identifier names one item, and one copied onto the wrong
#'     record is caught by its title;}
#'   \item{`title+citation`}{an author list that does not agree (names
#'     garbled by an export, a group author) under the same title, year,
#'     journal, volume and page range, or a near title with the same first
#'     author and page: the citation places the work;}
#'   \item{`title+volume+pages`}{the same title, authors, volume and pages
#'     under journal names that do not match (transliterations);}
#'   \item{`title+authors+pages`}{the same title, authors, year and first
#'     page under venue names that do not match (a meeting named with its
#'     edition or by acronym, an issue of proceedings typed as a journal): a
#'     printed place names the work whatever the venue is called;}
#'   \item{`title+authors`}{the same normalised title and agreeing authors,
#'     with the volume or pages agreeing for a title of under five words,
#'     which the same authors reuse ("Editorial");}
#'   \item{`title+venue`}{the same title and journal, with the volume or the
#'     pages agreeing (both for a title of under five words) and no other
#'     issue number, where authors are missing;}
#'   \item{`title+all authors`}{the same title, year and every author, where
#'     neither record has volume or pages, or in the same journal where one
#'     of them lacks them;}
#'   \item{`near title+details`, `near title+all authors`}{titles one edit in
#'     twenty characters apart, or one cut short, with agreeing authors and two
#'     of journal, volume and pages agreeing (or every author and year): a
#'     typing error or a database's length limit;}
#'   \item{`authors+volume+pages`, `loose title+authors+pages`}{titles
#'     sharing half their words (a translation or a retitling) with authors,
#'     year, volume and pages all agreeing, or titles one edit in ten
#'     characters apart (or sharing four in five words) with year, every
#'     author and the pages agreeing;}
#'   \item{`main title+pages`}{a title that is the other's main title, without
#'     the subtitle, with agreeing authors, the same first author, year and
#'     first page: companion papers that share a main title are on other
#'     pages;}
#'   \item{`meeting+all authors`}{two papers at a meeting of the same name
#'     (typed as conference papers, or untyped under a meeting's name) with
#'     the same title of five words or more and every author, a year apart and
#'     without pages that differ: proceedings are dated by the meeting or by
#'     the publication, which can fall in the next year. A title that every
#'     edition repeats (a track's introduction, a preface, a keynote, an
#'     editorial) is left out.}
#' }
#'
#' @param threads Number of threads to compare records with; the default is
#'   the option `morvanel.threads`, or 2. The result does not depend on it.
#' @param x A data frame of references, as [read_refs()] or [read_bib()]
#'   return it. Columns are found by name, ignoring case: `title`, `author`
#'   (`Family, Given and ...`), `year`, `journal` (or `booktitle` where the
#'   journal is missing), `volume`, `number` (or `issue`), `pages`, `doi`,
#'   `pmid`, and the entry type
#'   (`bibtype` or `entrytype`). Any of them may be missing; a table needs a
#'   `title`, `doi` or `pmid` column. Other columns are ignored.
#' @return An integer vector of class `morvanel_groups` with one group id
#'   per row of `x`, numbered in order of first appearance; rows of the same
#'   work share an id. It subsets, compares and tabulates as a plain integer
#'   vector; [print()][print.morvanel_groups] and `summary()` give a short
#'   account of it. Its
#'   attribute `"pairs"` is a data frame with one row per join: `row1` and
#'   `row2` (row numbers of `x`, `row1 < row2`), `rule` and `evidence` (the
#'   fields compared and how they compared, e.g. `title=exact; year=same;
#'   authors=3/3; pages=agree`), so that every merge can be checked and undone.
#'   Its attribute `"near_misses"` is a data frame of the close pairs that
#'   were compared and not joined (sharing a DOI, a PubMed id, a title or a
#'   main title, or a title one typing error apart) and remain in different
#'   groups, one row per pair: `row1`, `row2`, `evidence` as for the pairs,
#'   and `reason`, what held them apart (e.g. `issue differ`, `years apart`,
#'   `pages differ`, or `in the other group: ...` when a member of one group
#'   contradicts a member of the other). These are the pairs a reviewer may
#'   want to look at.
#' @seealso [merge_duplicates()] for one row per work, [prisma_counts()] for
#'   the counts of a flow diagram, [review_queue()] to check the uncertain
#'   joins.
#' @examples
#' refs <- data.frame(
#'   title = c("Diabetes, comorbidities and long-term mortality.",
#'             "Diabetes, Comorbidities and Long-Term Mortality [Article in French]",
#'             "Erratum: Diabetes, comorbidities and long-term mortality"),
#'   author = c("Zekry, Dina and Frangos, E.", "Zekry, D. and Frangos, Emilia",
#'              "Zekry, D."),
#'   year = c(2012, 2012, 2013),
#'   journal = c("Diabetes & Metabolism", "Diabetes Metab", "Diabetes Metab"),
#'   pages = c("149-155", "149-55", "300")
#' )
#' groups <- find_duplicates(refs)
#' groups
#' attr(groups, "pairs")
#' @section Errors:
#' `x` that is not a data frame, a recognised column that is not a vector of
#' strings, numbers or factors, or a table without a `title`, `doi` or `pmid`
#' column is an error.
#' @section Progress:
#' Tables of 100,000 records or more show a progress bar (through cli) unless
#' `options(morvanel.progress = FALSE)`; the bar changes no result.
#' @export
find_duplicates <- function(x, threads = getOption("morvanel.threads", 2L)) {
  check_whole_number(threads, "threads", min = 1)
  dedup_run(x, threads = threads)
}

# Inputs of fewer records than this are done too soon to need a progress bar.
dedup_progress_from <- 100000

# find_duplicates() with the rules named in `rules_off` switched off, which
# bench/dedup.R uses to measure what each rule adds. A bar shows the progress
# of inputs of `progress_from` records or more.
dedup_run <- function(x, rules_off = character(), threads = 1L,
                      progress_from = dedup_progress_from) {
  fields <- dedup_fields(x)
  n <- nrow(x)
  # The core counts its work in 100 steps.
  bar <- if (n >= progress_from) progress_bar(100, "Finding duplicates")
  res <- native_errors(.Call(`_morvanel_dedup_cpp`, fields, as.double(n),
                             as.character(rules_off), as.integer(threads),
                             progress_callback(bar)))
  progress_done(bar)
  groups <- res[[1]]
  rows <- if (n <= .Machine$integer.max) as.integer else identity
  pair_frame <- function(p, third) {
    out <- data.frame(row1 = rows(p[[1]]), row2 = rows(p[[2]]), p[[3]], evidence = p[[4]])
    names(out)[[3]] <- third
    out
  }
  attr(groups, "pairs") <- pair_frame(res[[2]], "rule")
  near <- pair_frame(res[[3]], "reason")
  attr(groups, "near_misses") <- near[c("row1", "row2", "evidence", "reason")]
  structure(groups, class = "morvanel_groups")
}

# The names of the matching rules, in the order they are tried.
dedup_rule_names <- function() native_errors(.Call(`_morvanel_dedup_rule_names_cpp`))

#' One row per work
#'
#' Merges the records of each group found by [find_duplicates()] into one
#' row. Each field takes the most complete value in its group: a value that
#' is present rather than missing or empty, the longer one (not truncated,
#' full names and journal titles rather than abbreviations), and at equal
#' length the one with more accented letters; ties go to the earlier row.
#' Columns that are not character vectors or factors take their first
#' non-missing value. A column of cited references (`cited_references`,
#' `cited-references`, `references`, `cr`) keeps every distinct list of its
#' group, joined by "; ": a work found in two databases keeps the references
#' of both, which [link_citations()] then counts once per cited work.
#'
#' @param x A data frame of references.
#' @param groups One group id per row of `x`, as [find_duplicates()]
#'   returns; rows with the same id are merged.
#' @return A data frame with one row per group, in order of the groups' first
#'   rows, with the columns of `x` and three more: `merged_rows` (the row
#'   numbers of `x` merged, joined by `;`), `merged_keys` (the citation keys,
#'   from a `bibkey` or `id` column, else missing) and `merged_files` (the
#'   distinct values of a `file` column, else missing).
#' @examples
#' refs <- data.frame(
#'   title = c("Efficacy of batroxobin. [Chinese]", "Efficacy of batroxobin"),
#'   author = c("Zhai, Q. J. and Yue, X. Y.", "Zhai, Qiong Jie and Yue, Xiao Yan"),
#'   year = c(2010, 2010), pages = c("73-6", "73-76"),
#'   file = c("embase.ris", "medline.nbib")
#' )
#' merge_duplicates(refs)
#' @section Errors:
#' `x` that is not a data frame, or `groups` that is not a vector of whole
#' numbers without missing values and with one value per row of `x`, is an
#' error.
#' @export
merge_duplicates <- function(x, groups = find_duplicates(x)) {
  check_refs_table(x)
  check_groups(groups, nrow(x))
  n <- nrow(x)
  # Groups numbered by first appearance, whatever numbers they came with.
  g <- match(groups, unique(groups))
  first <- !duplicated(g)
  out <- x[first, , drop = FALSE]
  ord_first <- order(g[first])
  out <- out[ord_first, , drop = FALSE]
  for (col in names(x)) {
    v <- x[[col]]
    if (is.character(v) || is.factor(v)) {
      s <- as.character(v)
      present <- !is.na(s) & nzchar(trimws(s))
      len <- ifelse(present, nchar(s, type = "chars", allowNA = TRUE), -1L)
      len[is.na(len)] <- 0L
      accents <- ifelse(present, nchar(s, type = "bytes") - len, 0L)
      pick <- order(g, -len, -accents, seq_len(n))
      chosen <- pick[!duplicated(g[pick])]
      val <- v[chosen]
    } else if (is.atomic(v) && is.null(dim(v))) {
      pick <- order(g, is.na(v), seq_len(n))
      val <- v[pick[!duplicated(g[pick])]]
    } else {
      next
    }
    out[[col]] <- val
  }
  rows <- seq_len(n)
  members <- split(rows, g)
  for (col in names(x)[tolower(names(x)) %in% cited_columns]) {
    if (is.character(x[[col]]) || is.factor(x[[col]])) {
      out[[col]] <- join_distinct(as.character(x[[col]]), members)
    }
  }
  out$merged_rows <- vapply(members, paste, "", collapse = ";", USE.NAMES = FALSE)
  key_col <- match_column(names(x), c("bibkey", "id", "key"))
  out$merged_keys <- if (is.na(key_col)) {
    NA_character_
  } else {
    keys <- as.character(x[[key_col]])
    vapply(members, function(m) paste(keys[m], collapse = ";"), "", USE.NAMES = FALSE)
  }
  file_col <- match_column(names(x), "file")
  out$merged_files <- if (is.na(file_col)) {
    NA_character_
  } else {
    files <- as.character(x[[file_col]])
    vapply(members, function(m) {
      f <- unique(files[m][!is.na(files[m])])
      if (length(f)) paste(f, collapse = ";") else NA_character_
    }, "", USE.NAMES = FALSE)
  }
  rownames(out) <- NULL
  out
}

# For each group of rows (`members`), the distinct non-empty values of `v`
# in row order joined by "; ", or NA.
join_distinct <- function(v, members) {
  vapply(members, function(m) {
    vals <- unique(v[m][!is.na(v[m]) & nzchar(trimws(v[m]))])
    if (length(vals)) paste(vals, collapse = "; ") else NA_character_
  }, "", USE.NAMES = FALSE)
}

# The first column whose name, ignoring case, is one of `candidates` (taken
# in their order), or NA.
match_column <- function(names, candidates) {
  hit <- match(candidates, tolower(names))
  hit <- hit[!is.na(hit)]
  if (length(hit)) names[[hit[[1]]]] else NA_character_
}

# The columns the native matcher reads, as character vectors in UTF-8 with
# NA for missing values, named as it expects them. Blank values need no
# cleaning: the matcher finds nothing in them.
dedup_fields <- function(x) {
  check_refs_table(x)
  aliases <- list(title = "title", author = c("author", "authors"), year = "year",
                  journal = c("journal", "journal_title"), booktitle = "booktitle",
                  volume = "volume", issue = c("number", "issue"), pages = "pages",
                  doi = "doi",
                  pmid = c("pmid", "pubmed_id"),
                  type = c("bibtype", "entrytype", "type"), abstract = "abstract")
  fields <- list()
  for (f in names(aliases)) {
    col <- match_column(names(x), aliases[[f]])
    if (is.na(col)) next
    v <- x[[col]]
    if (is.factor(v)) v <- as.character(v)
    check_field(v, col)
    fields[[f]] <- enc2utf8(as.character(v))
  }
  if (nrow(x) > 0 && is.null(fields$title) && is.null(fields$doi) && is.null(fields$pmid)) {
    abort_morvanel("`x` must have a `title`, `doi` or `pmid` column")
  }
  fields
}

# Titles as the matcher compares them (words of lower-case letters and
# digits); NA stays NA.
normalise_titles <- function(title) {
  native_errors(.Call(`_morvanel_normalise_title_cpp`, enc2utf8(as.character(title))))
}
