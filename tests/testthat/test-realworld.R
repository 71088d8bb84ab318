# Real exports written by other people and other tools, kept beside the
# repository (../shared/realworld) and never copied into it; the tests skip
# when the folder is absent.

realworld_dir <- function() {
  root <- normalizePath(file.path(testthat::test_path(), "..", ".."), mustWork = FALSE)
  file.path(root, "..", "shared", "realworld")
}

realworld_files <- function(sub) {
  dir <- realworld_dir()
  skip_if_not(dir.exists(dir), "the real exports (../shared/realworld) are not here")
  sort(list.files(file.path(dir, sub), full.names = TRUE))
}

# The file's lines as raw bytes, split at line feeds only, no encoding
# checked or converted: what the native routines get at worst.
raw_lines <- function(path) {
  bytes <- readBin(path, "raw", file.size(path))
  strsplit(rawToChar(bytes), "\n", fixed = TRUE, useBytes = TRUE)[[1]]
}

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
  expect_setequal(basename(files), c(names(rows), not_utf8))
  for (f in files[!basename(files) %in% not_utf8]) {
    tab <- read_bib(f)
    expect_identical(nrow(tab), rows[[basename(f)]], label = basename(f))
    expect_valid_utf8_table(tab)
    expect_identical(convert_refs(f), character(0))
    # The raw lines, carriage returns and all, give the same entries.
    raw <- .Call(morvanel:::`_morvanel_bib_parse_cpp`, raw_lines(f), FALSE)
    expect_identical(raw$bibkey, tab$bibkey, label = basename(f))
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
    tab <- read_bib(f, encoding = cases[[name]]$encoding)
    expect_identical(nrow(tab), 1L)
    expect_valid_utf8_table(tab)
    expect_true(grepl(cases[[name]]$key, tab$bibkey, fixed = TRUE))
    expect_identical(convert_refs(f, encoding = cases[[name]]$encoding), character(0))
    # The native reader takes the bytes as they are.
    raw <- .Call(morvanel:::`_morvanel_bib_parse_cpp`, raw_lines(f), TRUE)
    expect_identical(nrow(raw), 1L)
    expect_identical(iconv(raw$bibkey, cases[[name]]$encoding, "UTF-8"), tab$bibkey)
  }
})

test_that("every real RIS and RefWorks export converts to entries that read back", {
  ris <- realworld_files("ris")
  refworks <- realworld_files("refworks")
  # Entries per file: one per TY line (the MEDLINE file mislabelled .ris has
  # none), one per RefWorks file.
  counts <- c(cinahl_ebsco.ris = 9L, citavi.ris = 100L, endnote_all_reftypes.ris = 48L,
              endnote.ris = 10L, googlescholar.ris = 10L, lens_baseline.ris = 100L,
              mendeley.ris = 10L, psycinfo_ovid.ris = 10L, pubmed_medline_not_ris.ris = 0L,
              refworks_ris_export.ris = 10L, rispy_utf_chars.ris = 1L, scopus.ris = 10L,
              single_space_dash.ris = 1L, webofscience.ris = 10L, zotero.ris = 10L)
  expect_setequal(basename(ris), names(counts))
  counts <- c(counts, setNames(rep(1L, length(refworks)), basename(refworks)))
  for (f in c(ris, refworks)) {
    entries <- convert_refs(f)
    expect_identical(length(entries), counts[[basename(f)]], label = basename(f))
    expect_sound_entries(entries)
    expect_true(all(validUTF8(entries)))
    tab <- read_refs(f)
    expect_identical(nrow(tab), length(entries))
    expect_valid_utf8_table(tab)
    expect_identical(warns(read_bib(f), "holds no BibTeX entries; it looks like ")$bibkey,
                     character(0))
    # The raw lines, carriage returns and byte order marks kept, convert alike.
    expect_identical(.Call(morvanel:::`_morvanel_refworks_to_bib`, raw_lines(f)), entries,
                     label = basename(f))
  }
})

test_that("the text corpus goes through both readers without an entry", {
  f <- realworld_files("corpus")
  expect_identical(dim(warns(read_bib(f), "holds no BibTeX entries")), c(0L, 2L))
  expect_identical(convert_refs(f), character(0))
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
