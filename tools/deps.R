# Installs the R packages that building, testing and the demo need, when
# they are missing. Usage: Rscript tools/deps.R [extra packages...]
need <- c("Rcpp", "testthat", "Matrix", "generics", "data.table", "jsonlite", "xml2",
          commandArgs(trailingOnly = TRUE))
missing <- need[!vapply(need, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing)) {
  lib <- .libPaths()[1L]
  if (file.access(lib, 2L) != 0L) {
    lib <- Sys.getenv("R_LIBS_USER")
    dir.create(lib, recursive = TRUE, showWarnings = FALSE)
    .libPaths(c(lib, .libPaths()))
  }
  # xml2 builds against the system's libxml2.
  if ("xml2" %in% missing && Sys.which("dpkg-query") != "" &&
      system2("bash", c("tools/apt-need.sh", "libxml2-dev")) != 0L) {
    stop("xml2 needs libxml2-dev; see the message above")
  }
  message("installing: ", paste(missing, collapse = ", "))
  install.packages(missing, lib = lib, quiet = TRUE)
  still <- missing[!vapply(missing, requireNamespace, logical(1), quietly = TRUE)]
  if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
}
