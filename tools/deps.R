# Installs the R packages that building, testing and the demo need, when
# they are missing. Usage: Rscript tools/deps.R [extra packages...]
need <- c("Rcpp", "testthat", "Matrix", "generics", "data.table", "jsonlite", "cli",
          "rlang", "LDAvis", "stopwords", commandArgs(trailingOnly = TRUE))

# The packages of `pkgs` that do not load, tried in a fresh R process on the
# library paths of this one. Loading them here instead would pin this
# session to the versions found first: testthat brings an rlang that a package
# may find too old, and the newer rlang installed beside it could not
# replace it before the check after the install.
not_loading <- function(pkgs) {
  probe <- paste("for (p in commandArgs(TRUE))",
                 "if (!suppressWarnings(requireNamespace(p, quietly = TRUE))) cat(p, '\\n')")
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(probe), "--args", pkgs),
                 stdout = TRUE,
                 env = paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = ":"))))
  intersect(pkgs, trimws(out))
}

# The XML readers compile against the system's libxml2 and the CSL-JSON
# reader and writer against RapidJSON (header-only), wanted even when every
# R package is there.
if (Sys.which("dpkg-query") != "" &&
    system2("bash", c("tools/apt-need.sh", "libxml2-dev", "rapidjson-dev")) != 0L) {
  stop("the package needs libxml2-dev and rapidjson-dev; see the message above")
}

missing <- not_loading(need)
if (length(missing)) {
  lib <- .libPaths()[1L]
  if (file.access(lib, 2L) != 0L) {
    lib <- Sys.getenv("R_LIBS_USER")
    dir.create(lib, recursive = TRUE, showWarnings = FALSE)
    .libPaths(c(lib, .libPaths()))
  }
  message("installing: ", paste(missing, collapse = ", "))
  install.packages(missing, lib = lib, quiet = TRUE)
  still <- not_loading(missing)
  if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
}
