# The main job on the shipped samples: `make demo`.
.libPaths(c(normalizePath("lib"), .libPaths()))
suppressPackageStartupMessages(library(morvanel))
options(width = 100)
sample_file <- function(name) system.file("extdata", name, package = "morvanel")

cat("== BibTeX to a data frame: sample.bib\n")
bib <- read_bib(sample_file("sample.bib"))
cat(sprintf("%d entries, %d columns\n", nrow(bib), ncol(bib)))
print(head(bib[, c("bibtype", "bibkey", "year", "title")], 8), right = FALSE)

cat("\n== RIS export to BibTeX: sample.ris\n")
ris <- convert_refs(sample_file("sample.ris"))
cat(sprintf("%d records converted; the first two:\n\n", length(ris)))
cat(ris[1:2], sep = "\n")

cat("\n== RefWorks export to BibTeX: sample-refworks.txt\n")
rw <- convert_refs(sample_file("sample-refworks.txt"))
cat(sprintf("%d records converted; the first:\n\n", length(rw)))
cat(rw[1], sep = "\n")

cat("\n== Topics and similar papers in the abstracts of sample.bib\n")
source(file.path("tools", "demo-topics.R"), local = TRUE)
