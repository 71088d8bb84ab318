# Builds inst/extdata/journal_abbrev.tsv.gz, the journal titles and their
# abbreviations that cited-reference linking reads, from the CC0 lists of
# the JabRef abbreviation repository (folder journals/), given as the one
# argument: Rscript tools/journal_abbrev.R path/to/journal_abbreviations
#
# One line per full title: "full<TAB>abbreviation". The MEDLINE lists come
# first, since their dotless forms are closest to the 29-character source
# abbreviations of the citation indexes; a title listed twice keeps its
# first abbreviation.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1L) stop("usage: Rscript tools/journal_abbrev.R DIR")
files <- list.files(args[[1]], pattern = "^journal_abbreviations_.*[.]csv$", full.names = TRUE)
first <- grepl("_(medicus|entrez)[.]csv$", files)
files <- c(files[first], sort(files[!first]))
read_one <- function(f) {
  x <- data.table::fread(f, header = FALSE, sep = ",", quote = "\"", encoding = "UTF-8",
                         select = 1:2, colClasses = "character", fill = TRUE)
  data.frame(full = x[[1]], abbrev = x[[2]], stringsAsFactors = FALSE)
}
tab <- do.call(rbind, lapply(files, read_one))
tab$full <- trimws(gsub("[\t\r\n]+", " ", tab$full))
tab$abbrev <- trimws(gsub("[\t\r\n]+", " ", tab$abbrev))
keep <- nzchar(tab$full) & nzchar(tab$abbrev) & tolower(tab$full) != tolower(tab$abbrev)
tab <- tab[keep, ]
tab <- tab[!duplicated(tolower(tab$full)), ]
out <- gzfile("inst/extdata/journal_abbrev.tsv.gz", "wb")
writeLines(enc2utf8(paste(tab$full, tab$abbrev, sep = "\t")), out, useBytes = TRUE)
close(out)
cat(nrow(tab), "titles written\n")
