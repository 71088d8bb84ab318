# Real exports written by other people and other tools, kept beside the
# repository (../shared/realworld); the tests skip when the folder is absent.
# Those whose licence allows it are also copied into fixtures/ and tested in
# test-fixtures.R.

# realworld_dir() and realworld_files() are in helper-paths.R.

not_utf8 <- c("latin9_encoded.bib", "gbk_encoded.bib")

test_that("every real BibTeX file reads to valid UTF-8 with the entries it holds", {
  files <- realworld_files("bib")
  # Entries per file: the manifest's count of entry heads, the Mendeley
  # export's @web_page and @book_section entries among them.
  rows <- c(ads_mnras_preamble.bib = 1L, arvo_string_abbrevs.bib = 0L,
            beebe_tugboat.bib = 3644L, bom_start.bib = 1L, inspire_hepml.bib = 2423L,
            jabref_groups_crlf.bib = 4L, jabref51_groups.bib = 20L,
            mendeley_export.bib = 512L, month_macros_abbrev_journals.bib = 506L,
            parens_concat_undefined_macro.bib = 1L, preamble_percent_mojibake.bib = 1L,
            primo_cyrillic.bib = 1L, string_concat_chains.bib = 1L, xampl.bib = 36L)
  expect_true(all(c(names(rows), not_utf8) %in% basename(files)))
  for (f in files[!basename(files) %in% not_utf8]) {
    n <- pinned_or_own(rows, f, function(p) nrow(read_bib(p)))
    if (!is.na(n)) expect_bib_file(f, n)
  }
})

test_that("Latin-9 and GBK bibliographies read in their encoding", {
  files <- realworld_files("bib")
  cases <- list(latin9_encoded.bib = list(encoding = "latin9", key = "\u0160"),
                gbk_encoded.bib = list(encoding = "GBK", key = "\u51ef\u6492\u0032\u0030\u0031\u0033"))
  # The Latin-9 file declares its coding on its first line and reads as it
  # is; the GBK file says nothing and needs its encoding.
  latin9 <- files[basename(files) == "latin9_encoded.bib"]
  expect_identical(read_bib(latin9), read_bib(latin9, encoding = "latin9"))
  gbk <- files[basename(files) == "gbk_encoded.bib"]
  hint <- "is not valid UTF-8 \\(first at line [0-9]+\\); give its encoding with the `encoding` argument"
  expect_error(read_bib(gbk), hint)
  expect_error(convert_refs(gbk), hint)
  expect_error(read_refs(gbk), hint)
  for (name in names(cases)) {
    f <- files[basename(files) == name]
    expect_encoded_bib_file(f, cases[[name]]$encoding, cases[[name]]$key)
  }
})

test_that("every real RIS and RefWorks export converts to entries that read back", {
  ris <- realworld_files("ris")
  refworks <- realworld_files("refworks")
  # Entries per file: one per TY line (the MEDLINE file mislabelled .ris has
  # none); a RefWorks file's own conversion gives its count.
  counts <- c(cinahl_ebsco.ris = 9L, citavi.ris = 100L, endnote_all_reftypes.ris = 48L,
              endnote.ris = 10L, googlescholar.ris = 10L, lens_baseline.ris = 100L,
              mendeley.ris = 10L, psycinfo_ovid.ris = 10L,
              refworks_ris_export.ris = 10L, rispy_utf_chars.ris = 1L, scopus.ris = 10L,
              single_space_dash.ris = 1L, webofscience.ris = 10L, zotero.ris = 10L)
  # The PubMed export named .ris reads as MEDLINE, with the other formats below.
  ris <- ris[basename(ris) != "pubmed_medline_not_ris.ris"]
  expect_true(all(names(counts) %in% basename(ris)))
  for (f in c(ris, refworks)) {
    n <- pinned_or_own(counts, f, function(p) length(convert_refs(p)))
    if (!is.na(n)) expect_refs_file(f, n)
  }
})

test_that("the text corpus, a Lens table, holds no BibTeX entry but reads as a table", {
  f <- realworld_files("corpus")
  expect_identical(dim(warns(read_bib(f), "It looks like a CSV or TSV table")), c(0L, 2L))
  tab <- read_refs(f)
  expect_identical(unique(tab$format), "csv")
  expect_identical(nrow(tab), nrow(data.table::fread(f, select = 1L)))
  expect_false(anyNA(tab$title))
  expect_identical(length(convert_refs(f)), nrow(tab))
})

test_that("cleaned real bibliographies keep no LaTeX but unknown command names", {
  files <- realworld_files("bib")
  # Commands whose text is itself a backslash.
  gives_backslash <- "\\\\(textbackslash|backslash|bs|char)(?![A-Za-z])"
  for (f in files[!basename(files) %in% not_utf8]) {
    tab <- read_bib(f)
    raw <- read_bib(f, clean = FALSE)
    fields <- setdiff(names(tab), c("bibtype", "bibkey", "url", "doi", "eprint", "file"))
    cells <- as.character(unlist(tab[fields], use.names = FALSE))
    raw_cells <- as.character(unlist(raw[fields], use.names = FALSE))
    keep <- !is.na(cells) & !grepl(gives_backslash, raw_cells, perl = TRUE)
    # A backslash left starts the name of a command the tables do not know.
    expect_false(any(grepl("\\\\(?![A-Za-z])", cells[keep], perl = TRUE)),
                 label = basename(f))
    expect_true(all(validUTF8(cells[!is.na(cells)])))
    # Identifiers get the braces cleaning only.
    for (id in intersect(c("url", "doi"), names(tab))) {
      expect_identical(tab[[id]], read_bib(f, clean = "braces")[[id]])
    }
  }
})

test_that("real spellings of named bibliographies give the expected text", {
  files <- realworld_files("bib")
  cell <- function(name, key, field) {
    tab <- read_bib(files[basename(files) == name])
    tab[[field]][tab$bibkey == key]
  }
  expect_identical(cell("xampl.bib", "inbook-full", "year"), "1973")
  expect_identical(cell("xampl.bib", "unpublished-full", "author"),
                   "Ulrich \u00dcnderwood and Ned \u00d1et and Paul P\u0304ot")
  tug <- read_bib(files[basename(files) == "beebe_tugboat.bib"])
  expect_true("Helmut J\u00fcrgensen" %in% tug$author)
  mm <- read_bib(files[basename(files) == "month_macros_abbrev_journals.bib"])
  expect_true(any(grepl("InGaN/GaN Core\u2013Shell Structures", mm$title, fixed = TRUE)))
  expect_false(any(grepl("textendash|textsubscript", unlist(mm[-(1:2)]))))
})

# ---- Every export through read_refs ------------------------------------------

squish <- function(x) gsub("[[:space:]]+", " ", trimws(x))
bare <- function(doi) sub("^(https?://(dx\\.)?doi\\.org/|doi: *)", "", trimws(doi), ignore.case = TRUE)

# Per record of a tagged export: the value of the first line with `tag`
# (NA where the record has none); `rec` numbers each line's record.
first_tag <- function(lines, rec, n, pattern) {
  hit <- which(grepl(pattern, lines, perl = TRUE) & rec > 0L)
  hit <- hit[!duplicated(rec[hit])]
  out <- rep(NA_character_, n)
  out[rec[hit]] <- trimws(sub(pattern, "", lines[hit], perl = TRUE))
  out
}

# Lines split where readLines() splits them: at LF, CR LF and a lone CR.
file_lines <- function(path) {
  text <- rawToChar(readBin(path, "raw", file.size(path)))
  lines <- strsplit(text, "\r\n|\r|\n", useBytes = TRUE)[[1]]
  if (length(lines)) lines[1] <- sub("^\xef\xbb\xbf", "", lines[1], useBytes = TRUE)
  Encoding(lines) <- "UTF-8"
  lines
}

# What an export holds, found by simple means that share nothing with the
# readers: its record count as the manifest counts them and, per record, its
# DOI(s), title and first author's family name (NA where it has none).
expected_records <- function(path, format, encoding) {
  if (format %in% c("medline", "wos", "ris", "refworks")) {
    lines <- file_lines(path)
    start <- switch(format,
      medline = if (any(grepl("^PMID- ", lines))) grepl("^PMID- ", lines) else grepl("^OWN - ", lines),
      wos = grepl("^PT ", lines), ris = grepl("^TY *-", lines), refworks = grepl("^RT ", lines))
    rec <- cumsum(start)
    n <- sum(start)
    if (format == "wos") n <- sum(grepl("^ER *$", lines))
    if (format %in% c("ris", "refworks")) return(list(n = n))
    if (format == "medline") {
      doi_lines <- grepl("^(AID|LID) *- .* \\[doi\\]$", lines)
      dois <- split(sub("^(AID|LID) *- (.*) \\[doi\\]$", "\\2", lines[doi_lines]),
                    factor(rec[doi_lines], levels = seq_len(n)))
      return(list(n = n, dois = dois, title = first_tag(lines, rec, n, "^TI  - "),
                  family = sub(",.*", "", first_tag(lines, rec, n, "^FAU - "))))
    }
    return(list(n = n, dois = as.list(bare(first_tag(lines, rec, n, "^DI "))),
                title = first_tag(lines, rec, n, "^TI "),
                family = sub(",.*", "", first_tag(lines, rec, n, "^(AF|AU) "))))
  }
  if (format %in% c("wos_tab", "scopus_csv")) {
    d <- if (format == "wos_tab") {
      # Rows end in a tab the header lacks, so the header is read apart.
      cells <- utils::read.delim(path, quote = "", colClasses = "character", header = FALSE,
                                 fileEncoding = "UTF-8-BOM", na.strings = "", fill = TRUE)
      head <- unlist(cells[1, ])
      cells <- cells[-1, !is.na(head), drop = FALSE]
      colnames(cells) <- head[!is.na(head)]
      cells
    } else {
      utils::read.csv(path, colClasses = "character", fileEncoding = "UTF-8-BOM",
                      check.names = FALSE, na.strings = "")
    }
    pick <- function(names) {
      col <- intersect(names, colnames(d))
      if (length(col)) d[[col[1]]] else rep(NA_character_, nrow(d))
    }
    first_author <- sub(";.*", "", pick(c("AF", "Author full names", "AU", "Authors")))
    return(list(n = nrow(d), dois = as.list(bare(pick(c("DI", "DOI")))),
                title = pick(c("TI", "Title")),
                family = sub("[ ,].*", "", first_author)))
  }
  if (format == "endnote_xml") {
    text <- paste(file_lines(path), collapse = "\n")
    recs <- strsplit(text, "<record>", fixed = TRUE)[[1]][-1]
    plain <- function(x) {
      x <- gsub("<[^>]*>", "", x)
      x <- gsub("&#xD;", "\n", x, fixed = TRUE)
      for (e in list(c("&lt;", "<"), c("&gt;", ">"), c("&apos;", "'"), c("&quot;", "\""),
                     c("&amp;", "&"))) x <- gsub(e[1], e[2], x, fixed = TRUE)
      x
    }
    inner <- function(tag, before = "") {
      m <- regexpr(sprintf("%s<%s>.*?</%s>", before, tag, tag), recs, perl = TRUE)
      out <- rep(NA_character_, length(recs))
      out[m > 0] <- plain(sub(before, "", regmatches(recs, m), perl = TRUE))
      out[!is.na(out) & !nzchar(trimws(out))] <- NA_character_
      out
    }
    author <- trimws(inner("author", before = "<authors>\\s*"))
    family <- ifelse(grepl(",", author), sub(",.*", "", author), sub(".* ", "", author))
    return(list(n = length(recs), dois = as.list(bare(inner("electronic-resource-num"))),
                title = inner("title"), family = family))
  }
  if (format == "csl_json") {
    items <- jsonlite::fromJSON(path, simplifyVector = FALSE)
    one <- function(x) if (is.null(x)) NA_character_ else as.character(x)
    family <- vapply(items, function(i) {
      a <- i[["author"]]
      if (!length(a)) return(NA_character_)
      if (!is.list(a)) return(one(a[[1]]))
      if (!is.list(a[[1]])) return(one(a[[1]]))
      f <- a[[1]][["family"]]
      if (is.null(f) || !nzchar(f)) f <- a[[1]][["literal"]]
      one(f)
    }, "")
    return(list(n = length(items), dois = lapply(items, function(i) bare(one(i[["DOI"]]))),
                title = vapply(items, function(i) one(i[["title"]]), ""), family = family))
  }
  list(n = nrow(read_bib(path, encoding = encoding)))
}

test_that("every real export reads with format = \"auto\" into its folder's format", {
  dir <- realworld_dir()
  skip_if_not(dir.exists(dir), "the real exports (../shared/realworld) are not here")
  folders <- c(bib = "bibtex", ris = "ris", ris_more = "ris", refworks = "refworks",
               medline = "medline", wos = "wos", scopus = "scopus_csv",
               endnote_xml = "endnote_xml", csljson = "csl_json")
  encodings <- c(latin9_encoded.bib = "latin9", gbk_encoded.bib = "GBK")
  seen <- 0L
  for (folder in names(folders)) {
    for (f in sort(list.files(file.path(dir, folder), full.names = TRUE))) {
      name <- basename(f)
      format <- folders[[folder]]
      # The Web of Science folder holds tab-delimited exports too, and one
      # PubMed export in the RIS folder is MEDLINE.
      if (format == "wos" && grepl("^(\xef\xbb\xbf)?PT\t", readLines(f, n = 1L, warn = FALSE),
                                   useBytes = TRUE)) {
        format <- "wos_tab"
      }
      if (name == "pubmed_medline_not_ris.ris") format <- "medline"
      enc <- if (name %in% names(encodings)) encodings[[name]] else "UTF-8"
      tab <- suppressWarnings(read_refs(f, encoding = enc))
      expect_identical(unique(tab$format), if (nrow(tab)) format else character(0),
                       label = name)
      want <- expected_records(f, format, enc)
      expect_identical(nrow(tab), as.integer(want$n), label = name)
      expect_valid_utf8_table(tab)
      expect_false(anyNA(tab$bibtype), label = name)
      if (!is.null(want$title)) {
        has <- !is.na(want$title)
        expect_true(all(startsWith(squish(tab$title[has]), squish(want$title[has]))), label = name)
        has <- !is.na(want$family)
        # The first name, or the first organisation in braces.
        first <- sub("^(\\{[^}]*\\}|.*?)( and .*)?$", "\\1", tab$author[has], perl = TRUE)
        expect_true(all(mapply(grepl, want$family[has], first, fixed = TRUE)), label = name)
        ok <- mapply(function(got, file_dois) {
          file_dois <- file_dois[!is.na(file_dois) & nzchar(file_dois)]
          if (!length(file_dois)) is.na(got) else got %in% file_dois
        }, tab$doi, want$dois)
        expect_true(all(ok), label = paste(name, "DOIs"))
      }
      seen <- seen + 1L
    }
  }
  expect_gte(seen, 74L)
})

# The tags each record of an RIS or RefWorks export carries with a value,
# found by simple means: RIS tag lines from TY to ER, RefWorks lines of a
# known tag from one RT line to the next.
record_tags <- function(lines, format) {
  refworks_tags <- c(
    "RT", "SR", "ID", "A1", "A2", "A3", "A4", "A5", "A6", "T1", "T2", "T3", "JF", "JO", "JA",
    "YR", "FD", "VO", "IS", "SP", "OP", "K1", "AB", "NO", "PB", "PP", "SN", "AD", "AV", "AN",
    "LA", "CL", "SF", "OT", "LK", "DO", "CN", "DB", "DS", "IP", "RD", "ST", "U1", "U2", "U3",
    "U4", "U5", "UL", "SL", "ED", "OL", "LL", "WT", "ER")
  pattern <- if (format == "ris") "^([A-Z][A-Z0-9])[ \t]*-[ \t]*\\S" else
    "^([A-Z][A-Z0-9])([ \t]+\\S|[\\x80-\\xff])"
  tag <- ifelse(grepl(pattern, lines, perl = TRUE, useBytes = TRUE), substr(lines, 1L, 2L), NA)
  if (format == "refworks") tag[!tag %in% refworks_tags] <- NA
  start <- grepl(if (format == "ris") "^TY[ \t]*-" else "^RT([ \t]|$|[\\x80-\\xff])", lines,
                 perl = TRUE, useBytes = TRUE)
  # An RIS record ends at ER; lines after it belong to none until the next TY.
  end <- format == "ris" & grepl("^ER[ \t]*(-|$)", lines, useBytes = TRUE)
  rec <- integer(length(lines))
  number <- cumsum(start)
  current <- 0L
  for (i in seq_along(lines)) {
    if (start[i]) current <- number[i]
    if (end[i]) current <- 0L
    rec[i] <- current
  }
  keep <- rec > 0L & !is.na(tag)
  lapply(split(tag[keep], factor(rec[keep], levels = seq_len(sum(start)))), unique)
}

test_that("every tag of every RIS and RefWorks record reaches a column", {
  # Where each tag may land: the entry's fields, else its own column.
  fields <- list(
    AU = "author", A1 = "author", A2 = "editor", TI = "title", T1 = "title",
    T2 = c("journal", "booktitle"), T3 = "series", JO = "journal", JF = c("journal", "booktitle"),
    JA = "journal", J2 = "journal", BT = c("title", "booktitle"), PY = "year", Y1 = "year",
    YR = "year", VL = "volume", VO = "volume", IS = "number", IP = "number", SP = "pages",
    EP = "pages", OP = "pages", ET = "edition", PB = c("publisher", "school", "institution"),
    CY = "address", PP = "address", SN = c("issn", "isbn"), DO = "doi", UR = "url",
    UL = "url", L1 = c("url", "file_field"), L2 = c("url", "file_field"),
    L4 = c("url", "file_field"), LK = c("url", "file_field"), KW = "keywords",
    K1 = "keywords", AB = "abstract", N2 = "abstract", N1 = "note", NO = "note",
    LA = "language", AN = c("pmid", "wos_id", "scopus_id"))
  own <- c(TY = "ref_type", RT = "ref_type", JA = "journal_abbrev", J2 = "journal_abbrev",
           DA = "date", FD = "date", AD = "affiliation", AN = "accession_number",
           DB = "database", DP = "database_provider", ST = "short_title", CN = "call_number",
           Y2 = "access_date", RD = "access_date", LB = "label")
  files <- c(realworld_files("ris"), realworld_files("ris_more"), realworld_files("refworks"))
  seen <- 0L
  for (f in files) {
    tab <- suppressWarnings(read_refs(f))
    format <- unique(tab$format)
    if (!identical(format, "ris") && !identical(format, "refworks")) next
    tags <- record_tags(file_lines(f), format)
    expect_identical(length(tags), nrow(tab), label = basename(f))
    for (r in seq_along(tags)) {
      for (tag in tags[[r]]) {
        # ED is the editor in RIS, the edition in RefWorks.
        home <- if (tag == "ED") c(ris = "editor", refworks = "edition")[[format]] else
          fields[[tag]]
        cols <- c(home, if (tag %in% names(own)) own[[tag]] else tolower(tag))
        got <- unlist(tab[r, intersect(cols, names(tab))], use.names = FALSE)
        expect_true(any(!is.na(got)),
                    label = sprintf("%s record %d tag %s", basename(f), r, tag))
      }
    }
    seen <- seen + 1L
  }
  expect_gte(seen, 30L)
})
