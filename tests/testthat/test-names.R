# Author and editor lists split into names.

# One row per case: the list, then the expected names as
# "family|given|von|suffix|literal" strings, empty parts for NA.
name_rows <- function(tab) {
  cell <- function(x) ifelse(is.na(x), "", x)
  paste(cell(tab$family), cell(tab$given), cell(tab$von), cell(tab$suffix), cell(tab$literal),
        sep = "|")
}

test_that("BibTeX's name grammar and the RIS, MEDLINE and WoS forms", {
  cases <- list(
    list("Jan van der Berg", "Berg|Jan|van der||"),
    list("van der Berg, Jan", "Berg|Jan|van der||"),
    list("Ludwig van Beethoven and van Beethoven, Ludwig AND Beethoven, L. van",
         c("Beethoven|Ludwig|van||", "Beethoven|Ludwig|van||", "Beethoven|L. van|||")),
    list("Charles Louis Xavier Joseph de la Vall{\\'e}e Poussin",
         "Vall\u00e9e Poussin|Charles Louis Xavier Joseph|de la||"),
    list("Smith, Jr., John and Smith, J., Jr. and John Smith III",
         c("Smith|John||Jr.|", "Smith|J.||Jr.|", "Smith|John||III|")),
    list("Smith JA and van der Berg J and SMITH JA and Li X",
         c("Smith|JA|||", "Berg|J|van der||", "SMITH|JA|||", "Li|X|||")),
    list("Smith, JA and Smith, John A. and C. Munteanu and I. T. Pop",
         c("Smith|JA|||", "Smith|John A.|||", "Munteanu|C.|||", "Pop|I. T.|||")),
    list("Madonna and {Ng} and {\\\"O}zt{\\\"u}rk",
         c("Madonna||||", "Ng||||", "\u00d6zt\u00fcrk||||")),
    # braces protect: a whole group of several words is one literal name
    list("{Barnes and Noble, Inc.} and {World Health Organization} and others",
         c("||||Barnes and Noble, Inc.", "||||World Health Organization", "||||others")),
    list("{den Hertog}, Dick and {Howard}, A.~D.~P.",
         c("den Hertog|Dick|||", "Howard|A. D. P.|||")),
    # raw LaTeX and cleaned text give the same names
    list("J{\\\"u}rgen M{\\\"{u}}ller and {\\AA}se {\\o}stergaard",
         c("M\u00fcller|J\u00fcrgen|||", "\u00f8stergaard|\u00c5se|||")),
    list("J\u00fcrgen M\u00fcller and \u00c5se \u00f8stergaard",
         c("M\u00fcller|J\u00fcrgen|||", "\u00f8stergaard|\u00c5se|||")),
    list("\u00c9mile de la Tour and \u0141ukasz \u017bak and \u738b, \u82b3",
         c("Tour|\u00c9mile|de la||", "\u017bak|\u0141ukasz|||", "\u738b|\u82b3|||")),
    # a lower-case first word starts the von part, as in BibTeX
    list("jean de la fontaine", "fontaine||jean de la||"),
    # "and" only at brace depth 0 and between spaces
    list("Anderson, Mandy and{} Sandy   and   Brand, Ann",
         c("Anderson|Mandy and Sandy|||", "Brand|Ann|||")),
    list("  and Smith, J. and  and ", "Smith|J.|||")
  )
  for (case in cases) {
    tab <- split_names(case[[1]])
    expect_identical(name_rows(tab), case[[2]], info = case[[1]])
    expect_identical(tab$position, seq_along(case[[2]]), info = case[[1]])
  }
})

test_that("split_names takes vectors and tables and returns the documented columns", {
  tab <- split_names(c("A, B and C, D", NA, "", "E, F"))
  expect_identical(names(tab), c("row", "position", "family", "given", "von", "suffix",
                                 "literal"))
  expect_identical(tab$row, c(1L, 1L, 4L))
  expect_identical(tab$position, c(1L, 2L, 1L))
  expect_identical(.row_names_info(tab, 0L), c(NA_integer_, -3L))
  empty <- split_names(character(0))
  expect_identical(dim(empty), c(0L, 7L))
  expect_type(empty$family, "character")

  bib <- read_bib(text = c("@misc{a, author = {{Centers for Disease Control and Prevention} and Smith, John}}",
                           "@misc{b, title = {No authors}}",
                           "@misc{c, editor = {M{\\\"u}ller, K.}, author = {Doe, J.}}"))
  by_table <- split_names(bib, "author")
  expect_identical(by_table$row, c(1L, 1L, 3L))
  expect_identical(by_table$literal, c("Centers for Disease Control and Prevention", NA, NA))
  expect_identical(split_names(bib, "editor")$family, "M\u00fcller")
  raw <- read_bib(text = "@misc{a, author = {{Centers for Disease Control and Prevention} and Smith, John}}",
                  clean = FALSE)
  expect_identical(name_rows(split_names(raw, "author")), name_rows(by_table)[1:2])

  bad <- list(
    list(quote(split_names(bib)), "`column` must name the column of `x` to split"),
    list(quote(split_names(bib, "nope")), "`column` must be a column of `x`; \"nope\" is not"),
    list(quote(split_names(bib, c("a", "b"))), "`column` must be a single column name"),
    list(quote(split_names("a", "author")), "`column` must be NULL when `x` is not a data frame"),
    list(quote(split_names(1:3)), "`x` must be a character vector of name lists or a data frame"),
    list(quote(split_names(data.frame(n = 1), "n")),
         "`column` must name a character column; \"n\" is not")
  )
  for (b in bad) {
    expect_error(eval(b[[1]]), b[[2]], fixed = TRUE, class = "morvanel_error_argument")
  }
})

test_that("RIS authors that read as organisations are braced whole and stay one name", {
  ris <- c("TY  - JOUR", "AU  - World Health Organization",
           "AU  - Centers for Disease Control and Prevention", "AU  - Jan van der Berg",
           "AU  - C. Munteanu", "AU  - Benton MJ", "AU  - Smith, J.", "TI  - T", "PY  - 2020",
           "ER  - ")
  entry <- convert_refs(text = ris)
  expect_match(entry, paste0("author = {{World Health Organization} and ",
                             "{Centers for Disease Control and Prevention} and ",
                             "Jan van der Berg and C. Munteanu and Benton MJ and Smith, J.}"),
               fixed = TRUE)
  names <- split_names(read_refs(text = ris), "author")
  expect_identical(name_rows(names),
                   c("||||World Health Organization",
                     "||||Centers for Disease Control and Prevention",
                     "Berg|Jan|van der||", "Munteanu|C.|||", "Benton|MJ|||", "Smith|J.|||"))
})

test_that("organisations among the authors of every format stay one name through convert_refs and write_bib", {
  ris <- c("TY  - JOUR", "AU  - World Health Organization", "AU  - Smith, John", "TI  - T",
           "PY  - 2020", "ER  - ")
  inputs <- list(
    ris = ris,
    wos = c("FN Clarivate Analytics Web of Science", "VR 1.0", "PT J", "AU Smith, J",
            "   World Health Organization", "AF Smith, John", "   World Health Organization",
            "TI T", "PY 2020", "ER", "EF"),
    scopus_csv = c("Authors,Author full names,Title,Year,Source title",
                   paste0("\"Smith J.; World Health Organization\",",
                          "\"Smith, John (1); World Health Organization (2)\",T,2020,J")),
    endnote_xml = paste0("<xml><records><record><ref-type name=\"Journal Article\">17</ref-type>",
                         "<contributors><authors><author>John Smith</author>",
                         "<author>World Health Organization</author></authors></contributors>",
                         "<titles><title>T</title></titles><dates><year>2020</year></dates>",
                         "</record></records></xml>"),
    csl_json = paste0("[{\"type\": \"article-journal\", \"title\": \"T\", \"author\": ",
                      "[{\"family\": \"Smith\", \"given\": \"John\"}, ",
                      "{\"family\": \"World Health Organization\"}], ",
                      "\"issued\": {\"date-parts\": [[2020]]}}]"))
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  for (format in names(inputs)) {
    tab <- read_refs(text = inputs[[format]])
    expect_identical(tab$format, format)
    expect_identical(sort(split_names(tab, "author")$literal), "World Health Organization",
                     info = format)
    # One file of RIS goes through the native conversion, other formats and
    # several files through the table writer.
    f <- file.path(dir, paste0(format, ".txt"))
    writeLines(inputs[[format]], f)
    for (entries in list(convert_refs(f), convert_refs(c(f, f)))) {
      expect_true(all(grepl("{World Health Organization}", entries, fixed = TRUE)), info = format)
    }
    out <- file.path(dir, paste0(format, ".bib"))
    write_bib(tab, out, keys = "make")
    back <- read_bib(out, clean = FALSE)
    expect_identical(sort(split_names(back, "author")$literal), "World Health Organization",
                     info = format)
  }
  expect_match(convert_refs(text = ris),
               "author = {{World Health Organization} and Smith, John}", fixed = TRUE)
})

test_that("the author lists of every real export split without losing a name", {
  dir <- realworld_dir()
  skip_if_not(dir.exists(dir), "the real exports (../shared/realworld) are not here")
  files <- list.files(dir, recursive = TRUE, full.names = TRUE)
  files <- files[!grepl("MANIFEST|/corpus/", files)]
  encodings <- c(latin9_encoded.bib = "latin9", gbk_encoded.bib = "GBK")
  # The names of each list, split at " and " outside braces, found with
  # brace groups masked.
  names_of <- function(x) {
    masked <- x
    repeat {
      m <- gregexpr("\\{[^{}]*\\}", masked)
      if (all(unlist(m) == -1L)) break
      regmatches(masked, m) <- lapply(regmatches(masked, m), function(g) strrep("x", nchar(g)))
    }
    at <- gregexpr("[[:space:]]+and[[:space:]]+", masked, ignore.case = TRUE)
    mapply(function(s, a) {
      if (a[1] == -1L) return(trimws(s))
      trimws(substring(s, c(1L, a + attr(a, "match.length")), c(a - 1L, nchar(s))))
    }, x, at, SIMPLIFY = FALSE, USE.NAMES = FALSE)
  }
  # The words of a name, in order of sorting; a tie or no-break space
  # separates words as a space does.
  words <- function(x) {
    vapply(strsplit(gsub("[{},~\u00a0]", " ", x), "[[:space:]]+"),
           function(w) paste(sort(w[nzchar(w)]), collapse = " "), "")
  }
  for (f in files) {
    enc <- if (basename(f) %in% names(encodings)) encodings[[basename(f)]] else "UTF-8"
    tab <- suppressWarnings(read_refs(f, encoding = enc))
    for (column in intersect(c("author", "editor"), names(tab))) {
      lists <- tab[[column]]
      has <- !is.na(lists) & grepl("[^[:space:]]", lists)
      names <- split_names(tab, column)
      expected <- names_of(lists[has])
      label <- paste(basename(f), column)
      expect_identical(names$row, rep(which(has), lengths(expected)), label = label)
      expect_identical(names$position, sequence(lengths(expected)), label = label)
      parts <- as.matrix(names[c("given", "von", "family", "suffix", "literal")])
      expect_true(all(!is.na(names$family) | !is.na(names$literal)), label = label)
      expect_false(any(grepl("[{}]", parts)), label = label)
      # Every word of every name lands in one of its parts. LaTeX left in
      # a cleaned BibTeX name is converted again, so those are skipped.
      parts[is.na(parts)] <- ""
      got <- words(apply(parts, 1L, paste, collapse = " "))
      want <- words(unlist(expected))
      plain <- !grepl("\\\\", unlist(expected))
      expect_identical(got[plain], want[plain], label = label)
    }
  }
})

test_that("hostile name lists split in linear time", {
  n <- hostile_size(100000)
  cases <- c(repeated("{", n), repeated("a and ", n), repeated(",", n), repeated("{\\\"", n),
             repeated("van ", n), repeated(" and", n), repeated("~", n), repeated("\\", n))
  for (x in cases) {
    tab <- split_names(x)
    cells <- unlist(tab[3:7], use.names = FALSE)
    expect_true(all(validUTF8(cells[!is.na(cells)])))
  }
  expect_identical(nrow(split_names(repeated("Smith, J. and ", n))), as.integer(n))
})
