# Speed of read_refs() on every format it reads, beside the CRAN packages
# that read the same exports, in one run.
#
# Generates, into bench/out/formats/, one export of each of the nine formats
# (11,112 records each, 100,000 in all, about 150 MB), and one PubMed XML
# file and one screening tool's CSV table of as many records, and prints
#   - the C++ core of the MEDLINE and Web of Science tagged readers alone, in
#     MB/s on 20 MB exports (bench/tagged_core_bench.cpp, built with g++ -O2);
#   - read_refs() on the whole folder against readLines() on the same files,
#     and on each of its files;
#   - read_refs() on the PubMed XML and CSV files against readLines();
#   - per format, read_refs() on a 2,000-record export against
#     synthesisr::read_refs(), revtools::read_bibliography() and
#     bibliometrix::convert2df() where they read that format (installed from
#     CRAN into bench/out/peers when missing; a peer that cannot be
#     installed, or fails on a format, is reported).
# Times are CPU seconds (user + system) of the fastest of three runs, with
# data.table on one thread.
#
# Run from the package root after `make install`: Rscript bench/formats.R

if (dir.exists("lib")) .libPaths(c(normalizePath("lib"), .libPaths()))
source(file.path("bench", "peers.R"))
suppressPackageStartupMessages(library(morvanel))
data.table::setDTthreads(1L)
peers <- c("synthesisr", "revtools", "bibliometrix")
have <- peers_available(peers)

out_dir <- file.path("bench", "out", "formats")
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)

# ---- Generated exports -----------------------------------------------------------

set.seed(20260316)
surnames <- c("Lindqvist", "Okafor", "Müller", "García", "O'Neill", "Nakamura", "Smith",
              "Jones", "Dubois", "Kowalski", "Øverland", "Zhang", "Rossi", "Björk", "Novák")
given <- c("Maja", "Chidi", "Jürgen", "Ana", "Yuki", "Kate", "Élise", "Tomasz", "Ingrid",
           "Wei", "Luca", "Sigrún", "Petr", "João")
words <- c("folding", "geometry", "networks", "learning", "evidence", "outcomes",
           "systematic", "review", "protein", "climate", "urban", "memory", "model",
           "bayesian", "inference", "sampling", "corpus", "citation", "patterns", "growth",
           "health", "policy", "signal", "structure", "dynamics", "trial", "cohort")
journals <- c("Journal of Applied Origami", "Annals of Data Practice",
              "Review of Bibliometric Methods", "Quarterly Notes in Statistics")

pick <- function(x, n) x[sample.int(length(x), n, replace = TRUE)]
sentences <- function(n, len) {
  w <- matrix(pick(words, n * len), nrow = n)
  s <- do.call(paste, as.data.frame(w))
  paste0(toupper(substr(s, 1L, 1L)), substr(s, 2L, nchar(s)), ".")
}
# Per record, `k` items joined with `sep`.
joined <- function(items, k, sep) {
  idx <- rep(seq_along(k), k)
  vapply(split(items, idx), paste, "", collapse = sep, USE.NAMES = FALSE)
}
wrap <- function(x, indent, width = 75L) {
  x <- gsub(sprintf("(.{1,%d})( |$)", width), paste0("\\1\n", indent), x, perl = TRUE)
  sub(paste0("\n", indent, "$"), "", x)
}

records <- function(n, offset = 0L) {
  k <- sample.int(6L, n, replace = TRUE)
  fam <- pick(surnames, sum(k))
  giv <- pick(given, sum(k))
  start <- sample.int(400L, n, replace = TRUE)
  list(n = n, k = k, family = fam, given = giv,
       initials = paste0(substr(giv, 1L, 1L), "."),
       title = sentences(n, 10L), journal = pick(journals, n),
       year = as.character(sample(1985:2024, n, replace = TRUE)),
       volume = as.character(sample.int(60L, n, replace = TRUE)),
       issue = as.character(sample.int(12L, n, replace = TRUE)),
       sp = as.character(start), ep = as.character(start + sample.int(30L, n, replace = TRUE)),
       doi = sprintf("10.5555/x.%d", offset + seq_len(n)),
       abstract = paste(sentences(n, 40L), sentences(n, 40L), sentences(n, 40L)),
       kw = joined(pick(words, 4L * n), rep(4L, n), "; "),
       id = offset + seq_len(n))
}

gen <- list(
  bibtex = function(r) paste0(
    "@article{key", r$id, ",\n  author = {", joined(paste0(r$family, ", ", r$given), r$k, " and "),
    "},\n  title = {", r$title, "},\n  journal = {", r$journal, "},\n  year = {", r$year,
    "},\n  volume = {", r$volume, "},\n  number = {", r$issue, "},\n  pages = {", r$sp, "--",
    r$ep, "},\n  doi = {", r$doi, "},\n  keywords = {", r$kw, "},\n  abstract = {",
    r$abstract, "}\n}\n"),
  ris = function(r) paste0(
    "TY  - JOUR\n", joined(paste0("AU  - ", r$family, ", ", r$given), r$k, "\n"),
    "\nTI  - ", r$title, "\nT2  - ", r$journal, "\nPY  - ", r$year, "\nVL  - ", r$volume,
    "\nIS  - ", r$issue, "\nSP  - ", r$sp, "\nEP  - ", r$ep, "\nDO  - ", r$doi,
    "\nKW  - ", gsub("; ", "\nKW  - ", r$kw), "\nAB  - ", r$abstract, "\nER  - \n"),
  refworks = function(r) paste0(
    "RT Journal Article\n", joined(paste0("A1 ", r$family, ", ", r$given), r$k, "\n"),
    "\nT1 ", r$title, "\nJF ", r$journal, "\nYR ", r$year, "\nVO ", r$volume, "\nIS ",
    r$issue, "\nSP ", r$sp, "\nOP ", r$ep, "\nDO ", r$doi, "\nK1 ", r$kw, "\nAB ",
    r$abstract, "\n"),
  medline = function(r) paste0(
    "PMID- ", 30000000L + r$id, "\nOWN - NLM\nSTAT- MEDLINE\nDP  - ", r$year, " Mar 15\n",
    "TI  - ", wrap(r$title, "      "), "\nVI  - ", r$volume, "\nIP  - ", r$issue,
    "\nPG  - ", r$sp, "-", r$ep, "\nLID - ", r$doi, " [doi]\nAB  - ", wrap(r$abstract, "      "),
    "\n", joined(paste0("FAU - ", r$family, ", ", r$given, "\nAU  - ", r$family, " ",
                        substr(r$given, 1L, 1L)), r$k, "\n"),
    "\nJT  - ", r$journal, "\nMH  - ", gsub("; ", "\nMH  - ", r$kw), "\n"),
  wos = function(r) paste0(
    "PT J\nAU ", joined(paste0(r$family, ", ", substr(r$given, 1L, 1L)), r$k, "\n   "),
    "\nAF ", joined(paste0(r$family, ", ", r$given), r$k, "\n   "),
    "\nTI ", wrap(r$title, "   "), "\nSO ", toupper(r$journal), "\nDE ", r$kw,
    "\nAB ", wrap(r$abstract, "   "), "\nPY ", r$year, "\nVL ", r$volume, "\nIS ", r$issue,
    "\nBP ", r$sp, "\nEP ", r$ep, "\nDI ", r$doi, "\nUT WOS:", 100000000L + r$id, "\nER\n"),
  wos_tab = function(r) paste(
    "J", joined(paste0(r$family, ", ", substr(r$given, 1L, 1L)), r$k, "; "),
    joined(paste0(r$family, ", ", r$given), r$k, "; "), r$title, toupper(r$journal), r$kw,
    r$abstract, r$year, r$volume, r$issue, r$sp, r$ep, r$doi,
    paste0("WOS:", 100000000L + r$id), sep = "\t"),
  scopus_csv = function(r) paste0(
    "\"", joined(paste0(r$family, " ", r$initials), r$k, "; "), "\",\"",
    joined(paste0(r$family, ", ", r$given, " (", 57000000000 + seq_along(r$family), ")"),
           r$k, "; "), "\",\"", r$title, "\",\"", r$year, "\",\"", r$journal, "\",\"",
    r$volume, "\",\"", r$issue, "\",\"", r$sp, "\",\"", r$ep, "\",\"", r$doi, "\",\"",
    r$abstract, "\",\"", r$kw, "\",\"Article\",\"2-s2.0-", 85000000000 + r$id, "\""),
  endnote_xml = function(r) {
    st <- function(x) paste0("<style face=\"normal\" font=\"default\" size=\"100%\">", x,
                             "</style>")
    paste0("<record><rec-number>", r$id, "</rec-number><ref-type name=\"Journal Article\">17",
           "</ref-type><contributors><authors>",
           joined(paste0("<author>", st(paste0(r$family, ", ", r$given)), "</author>"), r$k, ""),
           "</authors></contributors><titles><title>", st(r$title), "</title><secondary-title>",
           st(r$journal), "</secondary-title></titles><pages>", st(paste0(r$sp, "-", r$ep)),
           "</pages><volume>", st(r$volume), "</volume><number>", st(r$issue),
           "</number><keywords>", gsub("; ", "</keyword><keyword>", paste0("<keyword>", r$kw,
                                                                           "</keyword>")),
           "</keywords><dates><year>", st(r$year), "</year></dates><electronic-resource-num>",
           st(r$doi), "</electronic-resource-num><abstract>", st(r$abstract),
           "</abstract></record>")
  },
  csl_json = function(r) paste0(
    "{\"id\":\"item", r$id, "\",\"type\":\"article-journal\",\"title\":\"", r$title,
    "\",\"container-title\":\"", r$journal, "\",\"volume\":\"", r$volume, "\",\"issue\":\"",
    r$issue, "\",\"page\":\"", r$sp, "-", r$ep, "\",\"DOI\":\"", r$doi, "\",\"abstract\":\"",
    r$abstract, "\",\"author\":[",
    joined(paste0("{\"family\":\"", r$family, "\",\"given\":\"", r$given, "\"}"), r$k, ","),
    "],\"issued\":{\"date-parts\":[[", r$year, ",3,15]]}}"))

heads <- list(
  wos = "FN Clarivate Analytics Web of Science\nVR 1.0\n",
  wos_tab = "PT\tAU\tAF\tTI\tSO\tDE\tAB\tPY\tVL\tIS\tBP\tEP\tDI\tUT\n",
  scopus_csv = paste0("\"Authors\",\"Author full names\",\"Title\",\"Year\",\"Source title\",",
                      "\"Volume\",\"Issue\",\"Page start\",\"Page end\",\"DOI\",\"Abstract\",",
                      "\"Author Keywords\",\"Document Type\",\"EID\"\n"),
  endnote_xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><xml><records>",
  csl_json = "[\n")
seps <- c(bibtex = "\n", ris = "\n", refworks = "\n", medline = "\n", wos = "\n",
          wos_tab = "\n", scopus_csv = "\n", endnote_xml = "", csl_json = ",\n")
tails <- c(wos = "EF\n", endnote_xml = "</records></xml>", csl_json = "\n]\n")
exts <- c(bibtex = "bib", ris = "ris", refworks = "txt", medline = "nbib", wos = "txt",
          wos_tab = "txt", scopus_csv = "csv", endnote_xml = "xml", csl_json = "json")

write_export <- function(format, n, path, offset = 0L) {
  r <- records(n, offset)
  text <- paste0(heads[[format]] %||% "", paste(gen[[format]](r), collapse = seps[[format]]),
                 if (format %in% c("wos_tab", "scopus_csv")) "\n" else "",
                 if (is.na(tails[format])) "" else tails[[format]])
  writeBin(charToRaw(enc2utf8(text)), path)
  path
}
`%||%` <- function(a, b) if (is.null(a)) b else a

# The two table-like readers, timed on their own below (the folder keeps
# the nine formats it has always had).
more_gen <- list(
  pubmed_xml = function(r) paste0(
    "<PubmedArticle><MedlineCitation Status=\"MEDLINE\" Owner=\"NLM\"><PMID Version=\"1\">",
    30000000L + r$id, "</PMID><Article><Journal><JournalIssue><Volume>", r$volume,
    "</Volume><Issue>", r$issue, "</Issue><PubDate><Year>", r$year, "</Year></PubDate>",
    "</JournalIssue><Title>", r$journal, "</Title></Journal><ArticleTitle>", r$title,
    "</ArticleTitle><Pagination><MedlinePgn>", r$sp, "-", r$ep, "</MedlinePgn></Pagination>",
    "<Abstract><AbstractText Label=\"BACKGROUND\">", r$abstract, "</AbstractText></Abstract>",
    "<AuthorList>", joined(paste0("<Author><LastName>", r$family, "</LastName><ForeName>",
                                  r$given, "</ForeName></Author>"), r$k, ""),
    "</AuthorList></Article><KeywordList>", gsub("; ", "</Keyword><Keyword>",
                                                paste0("<Keyword>", r$kw, "</Keyword>")),
    "</KeywordList></MedlineCitation><PubmedData><ArticleIdList><ArticleId IdType=\"doi\">",
    r$doi, "</ArticleId></ArticleIdList></PubmedData></PubmedArticle>"),
  csv = function(r) paste0(
    r$id, ",\"", r$title, "\",\"", r$abstract, "\",\"",
    joined(paste0(r$family, ", ", r$given), r$k, "; "), "\",", r$year, ",", r$doi, ",\"",
    r$kw, "\",", r$id %% 2L))
heads[["pubmed_xml"]] <- "<?xml version=\"1.0\" ?>\n<!DOCTYPE PubmedArticleSet>\n<PubmedArticleSet>\n"
heads[["csv"]] <- "record_id,title,abstract,authors,year,doi,keywords,included\n"
seps[c("pubmed_xml", "csv")] <- "\n"
tails[c("pubmed_xml", "csv")] <- c("\n</PubmedArticleSet>\n", "\n")
exts[c("pubmed_xml", "csv")] <- c("xml", "csv")
gen <- c(gen, more_gen)

formats <- setdiff(names(gen), names(more_gen))
per_format <- 11112L
big <- file.path(out_dir, paste0("big_", formats, ".", exts[formats]))
small <- file.path(out_dir, paste0("small_", formats, ".", exts[formats]))
for (i in seq_along(formats)) {
  if (!file.exists(big[i])) write_export(formats[i], per_format, big[i], (i - 1L) * per_format)
  if (!file.exists(small[i])) write_export(formats[i], 2000L, small[i])
}

cpu <- function(expr, times = 3L) {
  expr <- substitute(expr)
  env <- parent.frame()
  best <- Inf
  for (k in seq_len(times)) {
    invisible(gc(verbose = FALSE))
    t <- system.time(eval(expr, env))
    best <- min(best, t[["user.self"]] + t[["sys.self"]])
  }
  best
}

# ---- The C++ core alone ------------------------------------------------------------

exe <- file.path("bench", "out", "tagged_core_bench")
status <- system2("g++", c("-std=c++17", "-O2", "-Isrc", "bench/tagged_core_bench.cpp",
                           "src/tagged_core.cpp", "src/refs_read.cpp", "src/refs_keys.cpp",
                           "src/refs_write.cpp", "src/names_core.cpp", "src/bib_core.cpp",
                           "src/bib_clean.cpp",
                           "src/latex_core.cpp", "src/latex_control.cpp",
                           "src/latex_tables.cpp", "src/ascii_fold.cpp",
                           "-o", exe))
cat("\n## Tagged readers, C++ core alone (20 MB generated exports)\n\n")
if (status == 0L) cat(system2(exe, stdout = TRUE), sep = "\n") else cat("build failed\n")

# ---- The mixed folder -------------------------------------------------------------

mb <- sum(file.size(big)) / 1e6
t_lines <- cpu(for (f in big) readLines(f, encoding = "UTF-8", warn = FALSE))
t_read <- cpu(tab <- read_refs(big))
cat(sprintf("\n## Mixed folder: %d files, %s records, %.1f MB\n\n", length(big),
            format(nrow(tab), big.mark = ","), mb))
cat(sprintf("readLines: %.2f s; read_refs: %.2f s (%.2fx readLines)\n", t_lines, t_read,
            t_read / t_lines))
stopifnot(nrow(tab) == per_format * length(formats))

cat("\n## Each file of the folder (CPU s; records per second)\n\n")
for (i in seq_along(formats)) {
  t_l <- cpu(readLines(big[i], encoding = "UTF-8", warn = FALSE))
  t_r <- cpu(read_refs(big[i]))
  cat(sprintf("%s: readLines %.2f s, read_refs %.2f s (%.1fx), %s records/s\n", formats[i],
              t_l, t_r, t_r / t_l, format(round(per_format / t_r), big.mark = ",")))
}

# ---- Each format beside the peers ----------------------------------------------------

peer_calls <- list(
  synthesisr = function(f, format) synthesisr::read_refs(f, verbose = FALSE),
  revtools = function(f, format) revtools::read_bibliography(f),
  bibliometrix = function(f, format) {
    src <- switch(format, wos = c("wos", "plaintext"), scopus_csv = c("scopus", "csv"),
                  medline = c("pubmed", "pubmed"), bibtex = c("scopus", "bibtex"), NULL)
    if (is.null(src)) stop("format not read")
    utils::capture.output(x <- bibliometrix::convert2df(f, dbsource = src[1], format = src[2]))
    x
  })

cat("\n## The table-like readers, 11,112 records each\n\n")
for (format in names(more_gen)) {
  f <- file.path(out_dir, paste0("big_", format, ".", exts[[format]]))
  if (!file.exists(f)) write_export(format, per_format, f)
  t_l <- cpu(readLines(f, encoding = "UTF-8", warn = FALSE))
  t_r <- cpu(x <- read_refs(f))
  stopifnot(nrow(x) == per_format, all(x$format == format))
  cat(sprintf("%s: %.1f MB, readLines %.2f s, read_refs %.2f s (%.2fx)\n", format,
              file.size(f) / 1e6, t_l, t_r, t_r / t_l))
}

cat("\n## Per format, 2,000 records (CPU s; peer time / read_refs time)\n\n")
cat("| Format | MB | read_refs | synthesisr | revtools | bibliometrix |\n")
cat("|---|---|---|---|---|---|\n")
for (i in seq_along(formats)) {
  f <- small[i]
  ours <- cpu(x <- read_refs(f))
  stopifnot(nrow(x) == 2000L)
  cells <- vapply(peers, function(p) {
    if (!have[[p]]) return("not installed")
    res <- tryCatch({
      t <- cpu(y <- peer_calls[[p]](f, formats[i]), times = 1L)
      rows <- NROW(y)
      if (rows != 2000L) sprintf("%.2f s, %d rows", t, rows) else
        sprintf("%.2f s (**%.0fx**)", t, t / max(ours, 0.001))
    }, error = function(e) "fails")
    res
  }, "")
  cat(sprintf("| %s | %.1f | %.3f s | %s |\n", formats[i], file.size(f) / 1e6, ours,
              paste(cells, collapse = " | ")))
}
