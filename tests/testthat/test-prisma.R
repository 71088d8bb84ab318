# The counts of a flow diagram and the overlap of sources, traced to the
# groups and the join log; the short account of groups.

# Groups as find_duplicates() returns them, made by hand so that the counts
# do not move when the matcher's rules do.
hand_groups <- function(ids, row1 = integer(0), row2 = integer(0), rule = character(0)) {
  structure(as.integer(ids), class = "morvanel_groups",
            pairs = data.frame(row1 = as.integer(row1), row2 = as.integer(row2), rule = rule,
                               evidence = rep("title=exact", length(rule))))
}

# Eight records from three databases: work 1 in all three, work 2 twice in
# MEDLINE and once in Embase, works 3 and 4 in one source each.
eight <- data.frame(
  title = paste("Work", c(1, 1, 1, 2, 2, 2, 3, 4)),
  file = file.path("exports", c("medline.nbib", "embase.ris", "scopus.csv", "medline.nbib",
                                "medline.nbib", "embase.ris", "scopus.csv", "embase.ris"))
)
eight_groups <- hand_groups(c(1, 1, 1, 2, 2, 2, 3, 4), row1 = c(1, 1, 4, 4),
                            row2 = c(2, 3, 5, 6), rule = c("doi", "doi", "title+venue", "doi"))

test_that("the counts of a flow diagram add up and trace back to the groups", {
  p <- prisma_counts(eight, eight_groups)
  expect_s3_class(p, "morvanel_prisma")
  expect_identical(c(p$identified, p$removed, p$after), c(8L, 4L, 4L))
  expect_identical(c(p$removed_within, p$removed_across), c(1L, 3L))
  expect_identical(p$rules, c(doi = 3L, "title+venue" = 1L))
  expect_identical(p$sources, data.frame(
    source = c("embase.ris", "medline.nbib", "scopus.csv"), records = c(3L, 3L, 2L),
    works = c(3L, 2L, 2L), duplicates = c(0L, 1L, 0L), only_here = c(1L, 0L, 1L)))
  expect_identical(unname(p$overlap), matrix(c(3L, 2L, 1L, 2L, 2L, 1L, 1L, 1L, 2L), 3L))
  # The groups behind a cell: works 1 and 2 were found by Embase and MEDLINE.
  expect_identical(names(which(p$found[, "embase.ris"] & p$found[, "medline.nbib"])),
                   c("1", "2"))
})

test_that("counts hold together on any grouping, whatever its ids", {
  set.seed(11)
  for (n in c(1L, 2L, 7L, 60L)) {
    ids <- sample(c(5L, 9L, 40L, 41L, 2L), n, replace = TRUE)
    src <- sample(c("a", "b", NA, "c"), n, replace = TRUE)
    p <- prisma_counts(data.frame(title = rep("t", n)), ids, source = src)
    expect_identical(p$identified, p$after + p$removed)
    expect_identical(p$removed, p$removed_within + p$removed_across)
    expect_identical(p$after, length(unique(ids)))
    expect_identical(diag(p$overlap), stats::setNames(p$sources$works, p$sources$source))
    expect_identical(p$overlap, t(p$overlap))
    expect_identical(sum(p$sources$records), n)
    expect_null(p$rules)
    # Each cell is the number of works both sources hold, counted directly.
    src[is.na(src)] <- "(unknown)"
    for (a in colnames(p$overlap)) for (b in colnames(p$overlap)) {
      both <- length(intersect(ids[src == a], ids[src == b]))
      expect_identical(p$overlap[a, b], both)
    }
  }
})

test_that("the duplicates removed per rule add up to those removed", {
  x <- data.frame(
    title = c("Intrapleural therapy for empyema", "Intrapleural therapy for empyema.",
              rep("Diabetes and mortality in older patients", 3)),
    author = "Zekry, Dina", year = 2012, journal = "Thorax", volume = "38", pages = "149-155",
    doi = c("10.1/a", "10.1/A", NA, NA, NA), database = c("A", "B", "A", "B", "C"))
  g <- find_duplicates(x)
  p <- prisma_counts(x, g, source = "database")
  expect_identical(sum(p$rules), p$removed)
  expect_identical(p$removed, nrow(attr(g, "pairs")))
  # A log holding a join that adds nothing (a cycle) still counts each
  # removed record once.
  g <- hand_groups(c(1, 1, 1), row1 = c(1, 2, 1), row2 = c(2, 3, 3), rule = c("a", "b", "c"))
  expect_identical(prisma_counts(x[1:3, ], g, source = "database")$rules, c(a = 1L, b = 1L))
})

test_that("sources come from a column, from a vector, or from file names", {
  by_col <- prisma_counts(eight, eight_groups)
  expect_identical(by_col$sources$source, c("embase.ris", "medline.nbib", "scopus.csv"))
  # Two files of one name in different folders stay apart, by their paths.
  twins <- data.frame(title = c("a", "b"), file = c("x/embase.ris", "y/embase.ris"))
  expect_identical(prisma_counts(twins, 1:2)$sources$source, c("x/embase.ris", "y/embase.ris"))
  vec <- prisma_counts(eight, eight_groups, source = c(rep("one", 7), NA))
  expect_identical(prisma_counts(eight, eight_groups, source = "FILE"), by_col)
  expect_identical(vec$sources$source, c("(unknown)", "one"))
  one <- prisma_counts(data.frame(title = "a"), 1L, source = "Scopus")
  expect_identical(one$sources$source, "Scopus")
  errors <- list(
    list(source = "database", "`source` \"database\" is not a column of `x`"),
    list(source = c("a", "b"), "`source` must be the name of a column of `x` or a vector"),
    list(source = list(1:8), "`source` must be the name of a column of `x` or a vector"))
  for (e in errors) {
    expect_error(prisma_counts(eight, eight_groups, source = e$source), e[[2]], fixed = TRUE,
                 class = "morvanel_error_argument")
  }
  expect_error(prisma_counts(eight, 1:3), "`groups` must hold one whole-number group id per row")
  many <- data.frame(title = seq_len(20000))
  expect_error(prisma_counts(many, seq_len(20000), source = paste0("rec", seq_len(20000))),
               "`source` gives 20,000 sources for 20,000 works, too many to cross", fixed = TRUE)
})

test_that("the counts print and plot in both forms", {
  p <- prisma_counts(eight, eight_groups)
  out <- capture.output(print(p))
  expect_true(any(grepl("Records identified: 8, from 3 sources", out, fixed = TRUE)))
  expect_true(any(grepl("Duplicate records removed: 4 (1 within a source, 3 across sources)",
                        out, fixed = TRUE)))
  expect_true(any(grepl("Records after duplicates removed: 4", out, fixed = TRUE)))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(p), p)
  expect_identical(plot(p, type = "pairs", n = 2), p)
  expect_error(plot(p, type = "venn"), "`type` must be one of")
  empty <- prisma_counts(eight[0, ], integer(0))
  expect_identical(c(empty$identified, empty$after), c(0L, 0L))
  expect_error(plot(empty), "counts no records")
})

test_that("groups print a short account and still behave as integers", {
  n <- 2000L
  x <- data.frame(title = sprintf("A study of case %d in older patients", rep(seq_len(n / 2), 2)),
                  author = "Zekry, Dina", year = 2012, journal = "Thorax", pages = "1-9")
  g <- find_duplicates(x)
  expect_s3_class(g, "morvanel_groups")
  out <- capture.output(print(g))
  expect_lt(length(out), 10L)
  expect_identical(out[[1]], "Duplicate groups: 2,000 records of 1,000 works, 1,000 duplicates")
  expect_match(out[[2]], "^Joins by rule: ")
  s <- summary(g)
  expect_identical(c(s$records, s$groups, s$duplicates, s$joined, s$largest),
                   c(2000L, 1000L, 1000L, 1000L, 2L))
  expect_identical(sum(s$rules), 1000L)
  expect_identical(s$near_misses, nrow(attr(g, "near_misses")))
  expect_output(print(s), "1,000 groups of more than one record, the largest of 2")
  # Groups without a join, or without a log, print as well.
  for (none in list(hand_groups(1:3), structure(1:3, class = "morvanel_groups"))) {
    expect_identical(capture.output(print(none)),
                     "Duplicate groups: 3 records of 3 works, 0 duplicates")
  }
  # Used as before: subsets to plain integers, compares, tabulates.
  expect_identical(g[1:3], 1:3)
  expect_identical(as.vector(g[c(1, n / 2 + 1)]), c(1L, 1L))
  expect_true(g[[1]] == g[[n / 2 + 1]])
  expect_identical(as.vector(table(g)), rep(2L, n / 2))
  expect_identical(as.integer(g), rep(seq_len(n / 2), 2))
  expect_identical(nrow(merge_duplicates(x, g)), n %/% 2L)
})

test_that("the shipped exports of one search count up as the vignette tells", {
  files <- system.file("extdata", paste0("dinosaurs-", c("scopus", "cinahl", "embase",
                                                         "mendeley"), ".ris"),
                       package = "morvanel")
  skip_if(any(files == ""), "sample files not installed")
  x <- read_refs(files)
  p <- prisma_counts(x)
  expect_identical(p$sources$records, c(9L, 10L, 10L, 10L))
  expect_identical(p$identified, p$after + p$removed)
  expect_identical(sum(p$rules), p$removed)
  expect_identical(unname(diag(p$overlap)), p$sources$works)
  # Embase and the Mendeley library hold the same ten works, by DOI.
  expect_identical(p$overlap["dinosaurs-embase.ris", "dinosaurs-mendeley.ris"], 10L)
})
