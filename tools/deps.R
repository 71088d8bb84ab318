# Installs the R packages that building, testing and the demo need, when
# they are missing. Usage: Rscript tools/deps.R [extra packages...]
need <- c("Rcpp", "testthat", "Matrix", "generics", commandArgs(trailingOnly = TRUE))
missing <- need[!vapply(need, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing)) {
  lib <- .libPaths()[1L]
  if (file.access(lib, 2L) != 0L) {
    lib <- Sys.getenv("R_LIBS_USER")
    dir.create(lib, recursive = TRUE, showWarnings = FALSE)
    .libPaths(c(lib, .libPaths()))
  }
  message("installing: ", paste(missing, collapse = ", "))
  install.packages(missing, lib = lib, quiet = TRUE)
  still <- missing[!vapply(missing, requireNamespace, logical(1), quietly = TRUE)]
  if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
}
