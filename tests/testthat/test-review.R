# The review queue: uncertain pairs out as CSV, a reviewer's decisions back
# in, applied without matching again, and again after the search grows.

rev_ref <- function(title, author = "Zekry, Dina and Frangos, Emil and Graf, C.",
                    year = "2012", volume = "38", pages = "149-155", doi = NA, file = "a.ris") {
  data.frame(title = title, author = author, year = year, journal = "Diabetes & Metabolism",
             volume = volume, pages = pages, doi = doi, file = file)
}

rev_title <- "Diabetes, comorbidities and increased long-term mortality in older patients"
rev_typo <- "Diabetes, comorbidities and increased long-term mortallity in older patients"

# A search with one join of each strength: a DOI join (certain), a typing
# error in the title and a retranslated title (borderline), and two records
# the matcher keeps apart, one of them recorded as a near miss.
rev_search <- function() {
  rbind(rev_ref(rev_title, doi = "10.1016/j.diabet.2011.09.002"),
        rev_ref(toupper(rev_title), doi = "https://doi.org/10.1016/J.DIABET.2011.09.002",
                file = "b.ris"),
        rev_ref(rev_typo, file = "b.ris"),
        rev_ref("Mortality of elderly diabetic inpatients with comorbidity", file = "c.ris"),
        rev_ref("Stroke outcomes after thrombolysis in older patients", author = "Smith, J.",
                volume = "12", pages = "1-9"),
        rev_ref("Stroke outcomes after thrombolysis in older patients: a cohort",
                author = "Smith, J.", volume = "13", pages = NA, file = "c.ris"))
}

# The groups of `x` with the near miss between the two stroke records, as
# a matcher that records near misses gives them.
with_near_miss <- function(x) {
  g <- find_duplicates(x)
  stroke <- grep("^Stroke", x$title)
  attr(g, "near_misses") <- data.frame(row1 = stroke[[1]], row2 = stroke[[2]],
                                       evidence = "title=near; authors=1/1; volume=differ",
                                       reason = "volume=differ")
  g
}

test_that("the queue holds the borderline joins and near misses, side by side", {
  x <- rev_search()
  g <- with_near_miss(x)
  q <- review_queue(x, g)
  expect_identical(q$kind, c("join", "join", "near miss"))
  expect_false(any(q$rule %in% c("doi", "pmid", "title+authors", "title+all authors")))
  expect_identical(q$title2[q$kind == "near miss"], x$title[[6]])
  expect_identical(q$reason[[3]], "volume=differ")
  expect_identical(q$source1, c("a.ris", "a.ris", "a.ris"))
  expect_identical(q$decision, rep("", 3))
  expect_identical(q$key1[[1]], "doi:10.1016/j.diabet.2011.09.002")
  expect_match(q$key2[[3]], "^rec:stroke outcomes after thrombolysis in older patients a cohort")
  expect_false(anyDuplicated(q$pair_id) > 0)
  # Any rules may be asked for; a table without near misses lists joins only.
  q <- review_queue(x, find_duplicates(x), rules = "doi", source = NULL)
  expect_identical(q$rule, "doi")
  expect_identical(q$source1, "(unknown)")
  expect_error(review_queue(x, as.vector(find_duplicates(x))),
               "`groups` must carry the join log of find_duplicates()", fixed = TRUE)
})

test_that("a pair keeps its id whatever the order of its records and rows", {
  keys <- c("doi:10.1/a", "rec:caf\u00e9 society|1999|smith||||", "pmid:123", "id:K1")
  ids <- outer(keys, keys, Vectorize(function(a, b) morvanel:::pair_ids(a, b)))
  expect_identical(ids, t(ids))
  expect_false(anyDuplicated(ids[upper.tri(ids)]) > 0)
  expect_match(ids, "^[0-9a-f]{13}$")
  # Reversed rows: the near miss, between the same two records, keeps its id.
  x <- rev_search()
  q1 <- review_queue(x, with_near_miss(x))
  rev <- rev(seq_len(nrow(x)))
  q2 <- review_queue(x[rev, ], with_near_miss(x[rev, ]))
  expect_identical(q2$pair_id[q2$kind == "near miss"], q1$pair_id[q1$kind == "near miss"])
  expect_identical(morvanel:::pair_ids(q1$key2, q1$key1), q1$pair_id)
})

test_that("decisions go out as CSV, come back, and apply without matching again", {
  x <- rev_search()
  g <- with_near_miss(x)
  q <- review_queue(x, g)
  q$decision <- c("split", " KEEP ", "keep")
  path <- tempfile(fileext = ".csv")
  write_review(q, path)
  expect_error(write_review(q, path), class = "morvanel_error_exists")
  back <- read_review(path)
  expect_identical(back$pair_id, q$pair_id)
  expect_identical(back$decision, c("split", "keep", "keep"))
  out <- apply_review(x, g, back)
  expect_s3_class(out, "morvanel_groups")
  # The mistyped title is split off; the retranslation stays; the near miss
  # is joined and leaves the near misses.
  expect_identical(as.vector(out), c(1L, 1L, 2L, 1L, 3L, 3L))
  expect_identical(attr(out, "review")$applied, rep(TRUE, 3))
  expect_identical(nrow(attr(out, "near_misses")), 0L)
  pairs <- attr(out, "pairs")
  expect_identical(nrow(pairs), length(out) - length(unique(out)))
  expect_match(pairs$evidence[pairs$rule == "reviewed"], "volume=differ; reviewer kept ")
  # The counts follow the decisions.
  p <- prisma_counts(x, out)
  expect_identical(sum(p$rules), p$removed)
})

test_that("decisions apply again after the search is updated and rows move", {
  x <- rev_search()
  q <- review_queue(x, with_near_miss(x))
  q$decision <- c("split", "", "keep")
  path <- tempfile(fileext = ".csv")
  write_review(q, path)
  decided <- read_review(path)
  first <- apply_review(x, with_near_miss(x), decided)
  # The update brings a new record of the mistyped work and a new work with
  # a borderline join of its own; the old records come back shuffled.
  new <- rbind(rev_ref(rev_typo, file = "d.ris"),
               rev_ref("Gait speed and falls in older adults", author = "Lee, K.", volume = "4",
                       pages = "20-29", file = "d.ris"),
               rev_ref("Gait speed and falls in older adult", author = "Lee, K.", volume = "4",
                       pages = "20-29"))
  set.seed(3)
  order <- sample(nrow(x) + nrow(new))
  both <- rbind(x, new)[order, ]
  g <- find_duplicates(both)
  again <- apply_review(both, g, decided)
  expect_identical(attr(again, "review")$applied, rep(TRUE, 2))
  # The old records are grouped as the reviewer left them.
  old <- match(seq_len(nrow(x)), order)
  expect_identical(match(again[old], unique(again[old])), as.vector(first))
  # The new copy of the mistyped record joins it, apart from the rest.
  copies <- match(c(3L, nrow(x) + 1L), order)
  expect_identical(again[[copies[[1]]]], again[[copies[[2]]]])
  expect_false(again[[copies[[1]]]] == again[[old[[1]]]])
  # Only what is new is asked about: the pair left undecided and the new join.
  todo <- review_queue(both, g, decided = decided)
  expect_false(any(todo$pair_id %in% decided$pair_id))
  expect_true(any(grepl("^Gait", todo$title1)))
  expect_true("" %in% q$decision && q$pair_id[q$decision == ""] %in% todo$pair_id)
})

test_that("a split that other joins undo, and decisions on absent records, warn", {
  x <- rbind(rev_ref(rev_title), rev_ref(paste0(rev_title, "."), pages = "149-55"),
             rev_ref(rev_typo))
  g <- structure(c(1L, 1L, 1L), class = "morvanel_groups",
                 pairs = data.frame(row1 = c(1L, 1L, 2L), row2 = c(2L, 3L, 3L),
                                    rule = c("title+authors", "near title+details", "reviewed"),
                                    evidence = ""))
  keys <- morvanel:::record_keys(x)
  split <- data.frame(pair_id = morvanel:::pair_ids(keys[[1]], keys[[3]]), key1 = keys[[1]],
                      key2 = keys[[3]], decision = "split")
  expect_warning(out <- apply_review(x, g, split), "1 split pairs stay in one group",
                        class = "morvanel_warning_review")
  expect_identical(attr(out, "review")$applied, FALSE)
  gone <- data.frame(pair_id = morvanel:::pair_ids("doi:10.9/none", keys[[1]]),
                     key1 = "doi:10.9/none", key2 = keys[[1]], decision = "keep")
  expect_warning(apply_review(x, g, gone), "1 of the decisions name records that `x` does not hold",
                 class = "morvanel_warning_review")
})

test_that("a review file that was spoilt is refused with the line at fault", {
  x <- rev_search()
  q <- review_queue(x, with_near_miss(x))
  cases <- list(
    list(edit = function(q) { q$decision[[2]] <- "merge"; q },
         msg = "`file` must decide \"keep\", \"split\" or nothing; \"merge\" at line 3"),
    list(edit = function(q) { q$key2[[1]] <- q$key2[[2]]; q$decision <- "keep"; q },
         msg = "`file` has a `pair_id` that does not belong to `key1` and `key2` at line 2"),
    list(edit = function(q) { q <- q[c(1, 1), ]; q$decision <- c("keep", "split"); q },
         msg = "both \"keep\" and \"split\""),
    list(edit = function(q) { q$decision <- NULL; q },
         msg = "`queue` must be a review with columns `pair_id`, `key1`, `key2`, `decision`"))
  for (case in cases) {
    path <- tempfile(fileext = ".csv")
    spoilt <- case$edit(q)
    expect_error({
      if (is.null(spoilt$decision)) write_review(spoilt, path)
      data.table::fwrite(spoilt, path)
      read_review(path)
    }, case$msg, fixed = TRUE, class = "morvanel_error_argument")
  }
  path <- tempfile(fileext = ".csv")
  write_review(q, path)
  expect_warning(none <- read_review(path), "holds 3 pairs and no decision",
                 class = "morvanel_warning_no_decisions")
  expect_identical(nrow(none), 0L)
  g <- find_duplicates(x)
  expect_identical(as.vector(apply_review(x, g, none)), as.vector(g))
  expect_error(read_review(file.path(path, "missing.csv")), class = "morvanel_error_file")
})

test_that("records are known by DOI, PubMed id, citation or a named id", {
  x <- data.frame(
    title = c("A Study.", "a study", "A study", "A study", "A study", "A study"),
    author = c("M\u00fcller, K. and Lee, J.", "Muller, Karl", "Muller, K.", "Muller, K.",
               "Smith, J.", "Muller, K."),
    year = c("2001", "2001", "2001", "2001", "2001", "2001-05"),
    doi = c("https://doi.org/10.1000/ABC", " doi:10.1000/abc", NA, NA, NA, NA),
    pmid = c("77", NA, " 123 ", NA, NA, NA),
    volume = c(NA, NA, NA, "4", "4", "4"), accession = paste0("A", 1:6))
  keys <- morvanel:::record_keys(x)
  expect_identical(keys[1:4], c("doi:10.1000/abc", "doi:10.1000/abc", "pmid:123",
                                "rec:a study|2001|muller|4||"))
  # The first author, and only the year of a date, make the key.
  expect_false(keys[[5]] == keys[[4]])
  expect_identical(keys[[6]], keys[[4]])
  # A key belongs to its record, not to its row.
  rev <- rev(seq_len(nrow(x)))
  expect_identical(morvanel:::record_keys(x[rev, ]), keys[rev])
  expect_identical(morvanel:::record_keys(x, id = "ACCESSION"), paste0("id:A", 1:6))
  x$accession[[2]] <- " "
  expect_error(morvanel:::record_keys(x, id = "accession"),
               "`x$accession` must not be missing or empty", fixed = TRUE)
  expect_error(morvanel:::record_keys(x, id = "ui"), "`id` must be the name of a column")
})
