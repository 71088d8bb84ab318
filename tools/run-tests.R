# Runs the testthat suite against the installed package and ends with one
# line "N passed, N failed, N skipped"; exits non-zero on any failure. The
# package is taken from ./lib, or from the library named by MORVANEL_LIB (a
# sanitizer or valgrind build).
lib <- Sys.getenv("MORVANEL_LIB", "lib")
# testthat skips snapshot tests (the messages users read) on CRAN, which it
# assumes unless told otherwise.
Sys.setenv(NOT_CRAN = "true")
if (!dir.exists(lib)) stop(sprintf("no package library at '%s'", lib))
.libPaths(c(normalizePath(lib), .libPaths()))
suppressPackageStartupMessages({
  library(testthat)
  library(morvanel)
})
res <- testthat::test_dir("tests/testthat", package = "morvanel",
                          load_package = "installed", stop_on_failure = FALSE,
                          reporter = testthat::ProgressReporter$new(show_praise = FALSE))
kinds <- unlist(lapply(res, function(t) vapply(t$results, function(r) class(r)[1], "")))
passed <- sum(kinds == "expectation_success")
failed <- sum(kinds %in% c("expectation_failure", "expectation_error"))
skipped <- sum(kinds == "expectation_skip")
cat(sprintf("%d passed, %d failed, %d skipped\n", passed, failed, skipped))
quit(status = if (failed > 0L) 1L else 0L)
