# Time of what surrounds the matcher on a large search: the flow-diagram
# counts, the review queue and the decisions applied, on groups made by hand
# so that the matcher's own time is left out. The queue holds every join, the
# worst case: a real search sends only its borderline joins to review.
# Run from the package root after `make install`: Rscript bench/review.R
# Set REVIEW_RECORDS for another size than 1,000,000.
if (dir.exists("lib")) .libPaths(c(normalizePath("lib"), .libPaths()))
source(file.path("bench", "timing.R"))
library(morvanel)

n <- as.integer(Sys.getenv("REVIEW_RECORDS", "1000000"))
set.seed(20)
work <- sample.int(as.integer(n * 0.6), n, replace = TRUE)
x <- data.frame(title = paste("Work number", work, "on a topic"), author = "Smith, J.",
                year = "2020", volume = as.character(work %% 50),
                doi = ifelse(work %% 2L == 0L, paste0("10.1000/w", work), NA),
                file = sample(c("medline", "embase", "scopus", "cinahl", "wos"), n, TRUE))
# A chain of joins through the records of each work, in row order.
o <- order(work, seq_len(n))
same <- work[o][-1L] == work[o][-n]
pairs <- data.frame(row1 = o[-n][same], row2 = o[-1L][same], rule = "near title+details",
                    evidence = "title=near; year=same; authors=1/1")
swap <- pairs$row1 > pairs$row2
pairs[swap, c("row1", "row2")] <- pairs[swap, c("row2", "row1")]
groups <- structure(match(work, unique(work)), class = "morvanel_groups", pairs = pairs)
cat(sprintf("%s records, %s works, %s joins, 5 sources\n", format(n, big.mark = ","),
            format(length(unique(work)), big.mark = ","), format(nrow(pairs), big.mark = ",")))

show <- function(label, t) {
  cat(sprintf("  %-40s %7.2f s elapsed %7.2f s CPU\n", label, t$seconds, t$cpu))
}
counts <- time_it(prisma_counts(x, groups), reps = 1L)
show("prisma_counts", counts)
queue <- time_it(review_queue(x, groups), reps = 1L)
show(sprintf("review_queue (%s pairs)", format(nrow(queue$value), big.mark = ",")), queue)
decided <- queue$value[seq(1L, nrow(queue$value), by = 100L), ]
decided$decision <- "split"
path <- tempfile(fileext = ".csv")
show("write_review, whole queue", time_it(write_review(queue$value, path), reps = 1L))
show("read_review, whole queue", time_it(suppressWarnings(read_review(path)), reps = 1L))
applied <- time_it(suppressWarnings(apply_review(x, groups, decided)), reps = 1L)
show(sprintf("apply_review (%s splits)", format(nrow(decided), big.mark = ",")), applied)
stopifnot(sum(prisma_counts(x, applied$value)$rules) ==
            length(applied$value) - length(unique(applied$value)))
unlink(path)
