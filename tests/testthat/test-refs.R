# The expected text of one entry: fields given as name = field text, laid
# out with the " = " signs in one column.
entry <- function(type, key, ...) {
  f <- c(...)
  body <- ""
  if (length(f)) {
    w <- max(nchar(names(f), type = "bytes"))
    commas <- c(rep(",", length(f) - 1L), "")
    body <- paste0("  ", formatC(names(f), width = -w), " = ", f, commas, "\n",
                   collapse = "")
  }
  paste0("@", type, "{", key, ",\n", body, "}\n")
}

bom <- "\xef\xbb\xbf"

test_that("the worked examples are written byte for byte", {
  article <- c(
    "RT Journal Article",
    "A1 Lindqvist, Maja",
    "A1 Okafor, Chidi",
    "T1 The Geometry of Paper Folding & Its Uses",
    "JF Journal of Applied Origami",
    "YR 2021", "VO 14", "IS 3", "SP 201", "OP 219",
    "PB Folded Press", "SN 1234-5678",
    "DO doi:10.5555/jao.2021.014",
    "K1 geometry; paper folding",
    "K1 design_patterns",
    "AB Folding 50% of a sheet twice gives a quarter.",
    "LA English")
  expected <- paste0(
    "@article{lindqvist2021geometry,\n",
    "  author    = {Lindqvist, Maja and Okafor, Chidi},\n",
    "  title     = {{The Geometry of Paper Folding \\& Its Uses}},\n",
    "  journal   = {Journal of Applied Origami},\n",
    "  year      = 2021,\n",
    "  volume    = {14},\n",
    "  number    = {3},\n",
    "  pages     = {201--219},\n",
    "  publisher = {Folded Press},\n",
    "  issn      = {1234-5678},\n",
    "  doi       = {10.5555/jao.2021.014},\n",
    "  keywords  = {geometry, paper folding, design\\_patterns},\n",
    "  abstract  = {Folding 50\\% of a sheet twice gives a quarter.},\n",
    "  language  = {English}\n",
    "}\n")
  out <- to_bib(c(article, article))
  expect_identical(out[1], expected)
  expect_identical(out[2], sub("lindqvist2021geometry", "lindqvist2021geometrya",
                               expected, fixed = TRUE))
  expect_identical(Encoding(to_bib(c("RT Generic", "A1 M\u00fcller"))), "UTF-8")

  section <- c(
    "RT Book, Section",
    "A1 Jan van der Berg", "A2 Doe, Jane",
    "T1 On the Origin of Folds", "T2 Handbook of Folding",
    "FD Spring 2019", "SP e101", "PB Crease House", "PP Leiden",
    "SN 978-0-00-000000-0", "UL local-archive/item_7")
  expect_identical(to_bib(section), paste0(
    "@incollection{berg2019origin,\n",
    "  author    = {Jan van der Berg},\n",
    "  editor    = {Doe, Jane},\n",
    "  title     = {{On the Origin of Folds}},\n",
    "  booktitle = {Handbook of Folding},\n",
    "  year      = 2019,\n",
    "  pages     = {e101},\n",
    "  publisher = {Crease House},\n",
    "  address   = {Leiden},\n",
    "  isbn      = {978-0-00-000000-0},\n",
    "  url       = {local-archive/item_7}\n",
    "}\n"))
})

test_that("the RefWorks reader follows its line rules", {
  rec <- function(...) c("RT Journal Article", ...)
  cases <- list(
    list(character(0), character(0)),
    list(c(NA, "", "   ", "\t"), character(0)),
    list(c("A1 Smith", "T1 Lost", "YR 2020"), character(0)),
    list(c(paste0(bom, "RT Journal Article"), "YR 2020"),
         entry("article", "anon2020", year = "2020")),
    # The mark is dropped from the first element only, and not when it is NA.
    list(c("RT Book, Whole", paste0(bom, "RT Journal Article")), entry("book", "anon")),
    # (convert_refs() drops NA lines first, as read_refs() does, so there the
    # mark leads the text and is dropped.)
    list(c(NA, paste0(bom, "RT Journal Article")), character(0), native_only = TRUE),
    list(c("RT Book, Whole\r", "YR 2020\r\r"), entry("book", "anon2020", year = "2020")),
    list(rec("A1 Smith, J.", "   ", "and Jones"),
         entry("article", "smith", author = "{Smith, J. and Jones}")),
    list(rec("A1\tSmith"), entry("article", "smith", author = "{Smith}")),
    list(rec("A1   Smith  "), entry("article", "smith", author = "{Smith}")),
    list(rec("T1 Title", "A1Smith", "a1 Smith", "XY more"),
         entry("article", "anontitle", title = "{{Title A1Smith a1 Smith XY more}}")),
    # A valueless tag line becomes current and has nothing to extend.
    list(rec("T1 Title", "A1", "Smith", "A1   ", "Jones"),
         entry("article", "anontitle", title = "{{Title}}")),
    list(rec("T1 Title", "ER", "more", "ER x", "T1 Second"),
         entry("article", "anontitle", title = "{{Title}}")),
    # Lines after "RT" and before the first tag extend nothing.
    list(rec("orphan text", "T1 Title"), entry("article", "anontitle", title = "{{Title}}")),
    list(c("RT", "RT Report", "YR 1999"),
         c(entry("misc", "anon"), entry("techreport", "anon1999", year = "1999"))))
  expect_conversion_cases(cases)
})

test_that("the RIS reader follows its line rules", {
  cases <- list(
    list(c("TY  - JOUR", "AU  - Smith, J.", "AU  - Jones, K.", "PY  - 2020", "ER  -"),
         entry("article", "smith2020", author = "{Smith, J. and Jones, K.}", year = "2020")),
    list(c("TY - jour", "TY-Jour", "TY\t-\tJOURNAL", "TY  -"),
         c(entry("article", "anon"), entry("article", "anona"), entry("misc", "anonb"),
           entry("misc", "anonc"))),
    list(c(paste0(bom, "TY  - BOOK"), "BT  - Collected Essays", "TY  - EDBOOK",
           "BT  - Edited", "TY  - CHAP", "BT  - Handbook"),
         c(entry("book", "anoncollected", title = "{{Collected Essays}}"),
           entry("book", "anonedited", title = "{{Edited}}"),
           entry("incollection", "anon", booktitle = "{Handbook}"))),
    list(c("TY  - JOUR", "SP  - 12", "EP  - 15", "N2  - First part", "second part",
           "M3  - Something", "more text", "ER  - "),
         entry("article", "anon", pages = "{12--15}", abstract = "{First part second part}")),
    # Everything between "ER" and the next "TY" is ignored; a missing "ER"
    # loses nothing.
    list(c("junk", "AU  - Early", "TY  - THES", "AU  - Ray, A.", "ER  -", "AU  - Lost",
           "stray", "TY  - RPRT", "AU  - Lee, B.", "TY  - CONF", "AU  - Kim, C."),
         c(entry("phdthesis", "ray", author = "{Ray, A.}"),
           entry("techreport", "lee", author = "{Lee, B.}"),
           entry("inproceedings", "kim", author = "{Kim, C.}"))),
    # "Ty" is a tag without translation; a lower-case line continues.
    list(c("TY  - JOUR", "TI  - Title", "ty  - JOUR", "Ty  - JOUR", "after", "ER\r",
           "AU  - Lost"),
         entry("article", "anontitle", title = "{{Title ty  - JOUR}}")),
    list(c("TY  - JOUR", "TI  - Title", "AU  Smith", "ER"),
         entry("article", "anontitle", title = "{{Title AU  Smith}}")),
    list(c("TY  - JOUR", "ID  - 17", "continued", "TI  - T", "Y2  - 2001", "ER  -"),
         entry("article", "anont", title = "{{T}}")),
    list(c("TY  - MGZN", "TY  - NEWS", "TY  - EBOOK", "TY  - ECHAP", "TY  - CPAPER",
           "TY  - GEN"),
         c(entry("article", "anon"), entry("article", "anona"), entry("book", "anonb"),
           entry("incollection", "anonc"), entry("inproceedings", "anond"),
           entry("misc", "anone"))))
  expect_conversion_cases(cases)
  # RIS tags land under their RefWorks counterparts and share their lists.
  out <- to_bib(c("TY  - JOUR", "A1  - One", "AU  - Two", "ED  - Ed", "A2  - Ed2",
                  "T1  - Title", "TI  - Other", "J2  - Abbrev", "Y1  - 2011", "PY  - 2012",
                  "DA  - 2010/01/01", "VL  - 3", "IS  - 4", "ET  - 2nd", "CY  - Oslo",
                  "PB  - Pub", "SN  - 1111-2222", "DO  - 10.1/x", "UR  - http://u",
                  "L1  - file.pdf", "KW  - k1; k2", "KW  - k3", "N1  - Note",
                  "LA  - fi", "ER  -"))
  expect_identical(out, entry(
    "article", "one2011title", author = "{One and Two}", editor = "{Ed and Ed2}",
    title = "{{Title}}", journal = "{Abbrev}", year = "2011", volume = "{3}",
    number = "{4}", edition = "{2nd}", publisher = "{Pub}", address = "{Oslo}",
    issn = "{1111-2222}", doi = "{10.1/x}", url = "{http://u}",
    keywords = "{k1, k2, k3}", note = "{Note}", language = "{fi}"))
})

test_that("one RIS type line anywhere makes the input RIS", {
  expect_identical(to_bib(c("RT Book, Whole", "T1 Ignored", "TY  - JOUR", "TI  - Read")),
                   entry("article", "anonread", title = "{{Read}}"))
  expect_identical(to_bib(c("neither format", "PMID- 1", "AU  - Smith J")), character(0))
  # Detection and the readers share one rule: only the full mark is dropped.
  expect_identical(to_bib(c("\xefXYTY  - JOUR", "TY  - BOOK")), entry("book", "anon"))
  expect_identical(to_bib(c("\xefXYTY  - JOUR")), character(0))
  # The routine takes each element as one line, line feeds and all.
  ris <- c(paste0(bom, "TY  - JOUR"), "AU  - Smith", "ER  -", "TY  - BOOK\r")
  expect_identical(to_bib(c(paste(ris[1:3], collapse = "\n"), NA, ris[4])),
                   c(entry("misc", "anon"), entry("book", "anona")))
  expect_identical(warns(convert_refs(text = c(paste(ris[1:3], collapse = "\n"), NA, ris[4])),
                         "cut short"),
                   to_bib(ris))
})

test_that("entry types come from the reference type by the first matching rule", {
  cases <- c("Journal Article" = "article", "JOURNAL ARTICLE" = "article",
             "Journal, Electronic" = "article", "Magazine Article" = "article",
             "Newspaper Article" = "article", "Book, Whole" = "book",
             "Book, Edited" = "book", "Book, Section" = "incollection",
             "Book,Section" = "book", "Book chapter" = "book",
             "Conference paper" = "inproceedings",
             "Book, Edited Conference Volume" = "book", "Dissertation/Thesis" = "phdthesis",
             "Thesis" = "phdthesis", "Technical report" = "techreport",
             "Web Page" = "misc", "Generic" = "misc", " " = "misc")
  out <- to_bib(paste("RT", names(cases)))
  expect_identical(sub("\\{.*", "", substring(out, 2)), unname(cases))
})

test_that("citation keys follow the surname, year and title-word rules", {
  key <- function(...) entry_keys(to_bib(c("RT Generic", ...)))
  cases <- list(
    list(c("A1 Smith, John"), "smith"),
    list(c("A1 John Smith"), "smith"),
    list(c("A1 van der Berg, Jan"), "vanderberg"),
    list(c("A1 Jan van der Berg"), "berg"),
    list(c("A1 Smith"), "smith"),
    list(c("A1 M\u00fcller, K."), "muller"),
    list(c("A1 O\u2019Brien, P."), "obrien"),
    list(c("A1 Jean-Luc, P."), "jeanluc"),
    list(c("A1 , Smith"), "anon"),
    list(c("A1 \u738b\u5c0f\u660e"), "anon"),
    list(c("A1 Tab\tSep"), "tabsep"),
    list(c("A2 Doe, Jane"), "doe"),
    list(c("A1 ;  ; Smith, J.; Jones, K."), "smith"),
    list(c("T1 The Art of War"), "anonart"),
    list(c("T1 A Study of Things"), "anonstudy"),
    list(c("T1 On the Origin"), "anonorigin"),
    list(c("T1 3D Printing"), "anon3d"),
    list(c("T1 COVID-19 and Health"), "anoncovid"),
    list(c("T1 L\u2019\u00c9tranger"), "anonletranger"),
    list(c("T1 Of And The"), "anon"),
    list(c("T1 x"), "anonx"),
    list(c("A1 Smith", "T1 Deep Learning", "YR 2020"), "smith2020deep"),
    list(c("A1 Smith", "YR c2019, 2nd ed."), "smith2019"),
    list(c("A1 Smith", "FD 2018/05/01"), "smith2018"),
    list(c("A1 Smith", "YR 20x19", "FD 2018"), "smith20x19"),
    list(c("A1 Smith", "T1 Deep", "YR forthcoming"), "smithforthcomingdeep"),
    list(c("A1 Smith", "T1 Deep", "YR 99"), "smith99deep"),
    list(c("A1 Smith", "T1 Deep", "YR n.d."), "smithn.d.deep"),
    # Bytes that would break the key in a reader are dropped from the year.
    list(c("A1 Smith", "T1 Deep", "YR n.d., 2nd ed."), "smithn.d.2nded.deep"),
    list(c("A1 Smith", "T1 Deep", "YR in press"), "smithinpressdeep"),
    list(c("A1 Smith", "YR {a}(b)\"c\"#d%e'f=g\\h~i@j"), "smithabcdefghi@j"),
    list(c("A1 Smith", "YR \u00e9t\u00e9"), "smitht"))
  for (case in cases) {
    expect_identical(key(case[[1]]), case[[2]], info = case[[1]])
  }
})

test_that("repeated keys get letters, then numbers, in every order of arrival", {
  rec <- c("RT Journal Article", "A1 Smith", "YR 2020", "T1 Deep Learning")
  keys <- entry_keys(to_bib(rep(rec, 30)))
  expect_identical(keys, c("smith2020deep", paste0("smith2020deep", letters),
                           paste0("smith2020deep", 2:4)))
  # A key taken earlier by another record is skipped by the sequence, also
  # when the sequence resumes after it.
  other <- function(word) c("RT Generic", "A1 Smith", "YR 2020", paste("T1", word))
  keys <- entry_keys(to_bib(c(rec, other("deepb"), rec, rec, other("deepd"), rec, rec)))
  expect_identical(keys, c("smith2020deep", "smith2020deepb", "smith2020deepa",
                           "smith2020deepc", "smith2020deepd", "smith2020deepe",
                           "smith2020deepf"))
  big <- entry_keys(to_bib(c(rep(rec, 60), other("deep35"), rep(rec, 20))))
  expect_false(anyDuplicated(big) > 0)
  expect_identical(big[c(60, 61, 62, 81)],
                   c("smith2020deep34", "smith2020deep35", "smith2020deep36",
                     "smith2020deep55"))
  # Every call starts afresh.
  expect_identical(entry_keys(to_bib(rec)), "smith2020deep")
  expect_identical(entry_keys(to_bib(c("RT", "RT", "RT"))), c("anon", "anona", "anonb"))
})

test_that("fields are chosen, escaped and laid out by the rendering rules", {
  one <- function(type, ...) to_bib(c(paste("RT", type), ...))
  cases <- list(
    list(one("Generic"), "@misc{anon,\n}\n"),
    list(one("Generic", "YR 2020"), entry("misc", "anon2020", year = "2020")),
    # Only an all-digit year is bare; any other word would be read as a macro.
    list(one("Generic", "YR in press"),
         entry("misc", "anoninpress", year = "{in press}")),
    list(one("Generic", "YR forthcoming"),
         entry("misc", "anonforthcoming", year = "{forthcoming}")),
    list(one("Generic", "YR n.d."), entry("misc", "anonn.d.", year = "{n.d.}")),
    list(one("Generic", "YR 99"), entry("misc", "anon99", year = "99")),
    list(one("Generic", "YR Jan"), entry("misc", "anonJan", year = "{Jan}")),
    list(one("Generic", "YR 50% done"),
         entry("misc", "anon50done", year = "{50\\% done}")),
    list(one("Generic", "SP 123-130"), entry("misc", "anon", pages = "{123--130}")),
    list(one("Generic", "SP 123--130"), entry("misc", "anon", pages = "{123--130}")),
    list(one("Generic", "SP 123---130"), entry("misc", "anon", pages = "{123---130}")),
    list(one("Generic", "SP 12", "OP 12"), entry("misc", "anon", pages = "{12}")),
    list(one("Generic", "SP 12", "OP 15"), entry("misc", "anon", pages = "{12--15}")),
    list(one("Generic", "SP -5", "OP 12\u201314"),
         entry("misc", "anon", pages = "{--5--12\u201314}")),
    list(one("Generic", "OP 15"), entry("misc", "anon")),
    list(one("Generic", "DO DOI:10.1000/xyz"), entry("misc", "anon", doi = "{10.1000/xyz}")),
    list(one("Generic", "DO doi: 10.1000/xyz"), entry("misc", "anon", doi = "{10.1000/xyz}")),
    list(one("Generic", "DO https://doi.org/10.1/a_b"), entry("misc", "anon", doi = "{10.1/a_b}")),
    list(one("Generic", "DO http://dx.doi.org/10.1/a"), entry("misc", "anon", doi = "{10.1/a}")),
    list(one("Generic", "DO Doi:10.1000/xyz"), entry("misc", "anon", doi = "{Doi:10.1000/xyz}")),
    list(one("Generic", "DO doi:"), entry("misc", "anon", doi = "{}")),
    # The URL comes first; a link beside it is kept as the file.
    list(one("Generic", "LK http://x.org/?a=1&b=2_%", "UL other"),
         entry("misc", "anon", url = "{http://x.org/?a=1&b=2_%}")),
    list(one("Generic", "UL other"), entry("misc", "anon", url = "{other}")),
    list(one("Generic", "LK http://x.org/?a=1&b=2_%"),
         entry("misc", "anon", url = "{http://x.org/?a=1&b=2_%}")),
    list(one("Generic", "T1 100% of \\% #1 $x$", "NO a_b & c"),
         entry("misc", "anon100", title = "{{100\\% of \\% \\#1 \\$x\\$}}",
               note = "{a\\_b \\& c}")),
    list(one("Journal Article", "A1 Smith, J.; Jones, K."),
         one("Journal Article", "A1 Smith, J.", "A1 Jones, K.")),
    list(one("Journal Article", "JO Jo", "T2 T2", "JA Ja", "SN 1"),
         entry("article", "anon", journal = "{Jo}", issn = "{1}")),
    list(one("Journal Article", "JA Ja", "T2 T2"), entry("article", "anon", journal = "{T2}")),
    list(one("Conference Proceedings", "JF Jf"),
         entry("inproceedings", "anon", booktitle = "{Jf}")),
    list(one("Book, Whole", "T2 No", "T3 Series", "SN 978", "PB P"),
         entry("book", "anon", series = "{Series}", publisher = "{P}", isbn = "{978}")),
    list(one("Thesis", "T3 No", "PB Uni", "IP 7"),
         entry("phdthesis", "anon", number = "{7}", school = "{Uni}")),
    list(one("Report", "PB Agency", "ED 2nd"),
         entry("techreport", "anon", edition = "{2nd}", institution = "{Agency}")),
    list(one("Generic", "A1 M\u00fcller, K.", "A3 Not written", "U1 Nor this"),
         entry("misc", "muller", author = "{M\u00fcller, K.}")),
    list(one("Generic", "K1 a; b;; ", "K1 a"), entry("misc", "anon", keywords = "{a, b, a}")),
    list(one("Generic", "AB x", "LA y"), entry("misc", "anon", abstract = "{x}", language = "{y}")))
  for (i in seq_along(cases)) {
    expect_identical(cases[[i]][[1]], cases[[i]][[2]], info = i)
  }
})

test_that("unbalanced braces are balanced in every field", {
  out <- to_bib(c("RT Journal Article", "A1 Smith}, J.", "T1 A {stray title",
                  "JF }Closed{ twice{", "SP 1}", "DO 10.1/{x", "LK u}rl",
                  "K1 {a; b}", "AB The {RNA} World", "NO \\{x\\}"))
  expect_identical(out, entry(
    "article", "smithstray", author = "{Smith, J.}", title = "{{A {stray title}}}",
    journal = "{Closed{ twice{}}}", pages = "{1}", doi = "{10.1/{x}}", url = "{url}",
    keywords = "{{a, b}}", abstract = "{The {RNA} World}", note = "{\\{x\\}}"))
  # Entries read back whole, and the next entry is not swallowed.
  tab <- read_bib(text = to_bib(c("RT Generic", "T1 Open {", "RT Generic", "T1 Next")),
                  clean = FALSE)
  expect_identical(tab$bibkey, c("anonopen", "anonnext"))
  expect_identical(tab$title, c("{Open {}}", "{Next}"))
})

test_that("keys and values fold or pass non-ASCII text by their rules", {
  key <- function(surname) entry_keys(to_bib(c("RT Generic", paste("A1", surname))))
  cases <- c("M\u00fcller" = "muller", "\u00c6r\u00f8sk\u00f8bing" = "aeroskobing",
             "\u00de\u00f3rr" = "thorr", "Stra\u00dfe" = "strasse", "5\u00d73" = "53",
             "O\u2019Brien" = "obrien", "\u201cHi\u201d" = "hi",
             "\u00e6\u00f0\u00fe\u00ff\u00f7" = "aedthy", "Ab\u00a0\u00a7\u20ac\U0001F600" = "ab",
             "e\u0301x" = "ex")
  for (i in seq_along(cases)) {
    expect_identical(key(names(cases)[i]), unname(cases[i]), info = names(cases)[i])
  }
  # Bytes that are not UTF-8: a lead byte swallows what follows it.
  expect_identical(entry_keys(to_bib(c("RT Generic", "T1 \xe9 au lait"))), "anonu")
  expect_identical(entry_keys(to_bib(c("RT Generic", "A1 Ab\xc3", "RT Generic", "A1 Ab\xc3Cd"))),
                   c("ab", "abd"))
  expect_identical(entry_keys(to_bib(c("RT Generic", "A1 Ab\xe2\x80"))), "ab")
})

test_that("convert_refs, read_refs and write_bib read, convert and write", {
  ris <- c("TY  - JOUR", "AU  - Smith, J.", "TI  - Deep Learning", "PY  - 2020", "ER  - ")
  path <- tempfile(fileext = ".ris")
  on.exit(unlink(path))
  writeLines(ris, path)
  expect_identical(convert_refs(path), to_bib(ris))
  expect_identical(convert_refs(text = ris), to_bib(ris))
  expect_identical(convert_refs(text = paste(ris, collapse = "\r\n")), to_bib(ris))
  # Lines given as text in a marked encoding are read as UTF-8; the native
  # routine takes their bytes as they are.
  latin <- iconv(c("RT Generic", "A1 M\u00fcller"), "UTF-8", "latin1")
  expect_identical(convert_refs(text = latin), "@misc{muller,\n  author = {M\u00fcller}\n}\n")
  expect_identical(charToRaw(to_bib(latin)), charToRaw(paste0(
    "@misc{mller,\n  author = {M", rawToChar(as.raw(0xfc)), "ller}\n}\n")))
  bad <- paste0("A1 M", rawToChar(as.raw(0xfc)), "ller")
  expect_error(convert_refs(text = c("RT Generic", bad)), "not valid UTF-8",
               class = "morvanel_error_file")

  out <- tempfile(fileext = ".bib")
  on.exit(unlink(out), add = TRUE)
  expect_identical(withVisible(convert_refs(text = c(ris, ris), output = out))$visible, FALSE)
  expect_identical(readBin(out, "raw", 1e4),
                   charToRaw(paste0(paste(to_bib(c(ris, ris)), collapse = "\n"))))
  expect_error(convert_refs(text = ris, output = out), "`output` .* already exists")
  expect_error(write_bib("x", out), "`file` .* already exists")
  write_bib(c("@misc{a,\n}", "@misc{b,\n}\n"), out, overwrite = TRUE)
  expect_identical(rawToChar(readBin(out, "raw", 1e4)), "@misc{a,\n}\n\n@misc{b,\n}\n")

  tab <- read_refs(text = ris)
  expect_identical(tab$bibkey, "smith2020deep")
  expect_identical(tab$title, "Deep Learning")
  # RIS values are text, not LaTeX: there is nothing to clean.
  expect_identical(read_refs(text = ris, clean = FALSE)$title, "Deep Learning")
  expect_identical(nrow(read_refs(text = character(0))), 0L)
})

test_that("the R functions name the argument that is wrong", {
  expect_error(convert_refs(), "`file` is missing")
  expect_error(convert_refs("a.ris", text = "x"), "either `file` or `text`")
  expect_error(convert_refs(c("a", "b")), "Cannot read file .a.: it does not exist",
               class = "morvanel_error_file")
  expect_error(convert_refs(tempfile()), "does not exist")
  expect_error(convert_refs(text = list("x")), "`text`")
  expect_error(convert_refs(text = "x", output = 1), "`output` must be a single file path")
  expect_error(convert_refs(text = "x", encoding = NA), "`encoding`")
  expect_error(read_refs(text = "x", clean = NA), "`clean`")
  expect_error(write_bib(NA_character_, tempfile()), "`x` must be a data frame or a character vector")
  expect_error(write_bib("x", c("a", "b")), "`file` must be a single file path")
  expect_error(write_bib("x", tempfile(), overwrite = "yes"), "`overwrite`")
  # A directory is reported as one, with or without `overwrite`.
  for (overwrite in c(FALSE, TRUE)) {
    expect_error(write_bib("x", tempdir(), overwrite = overwrite),
                 "`file` must be a file path, and '.*' is a directory")
  }
  expect_error(convert_refs(text = "x", output = tempdir()), "`output` .* is a directory")
  expect_error(to_bib(NULL), "Not compatible with STRSXP: \\[type=NULL\\]")
  expect_identical(to_bib(1:3), character(0))
})

test_that("every record of the shipped samples converts and reads back", {
  for (name in c("sample.ris", "sample-refworks.txt")) {
    path <- system.file("extdata", name, package = "morvanel")
    skip_if(path == "", "sample files not installed")
    entries <- convert_refs(path)
    lines <- readLines(path, encoding = "UTF-8")
    n <- sum(grepl(if (grepl("ris$", name)) "^TY  - " else "^RT ", lines))
    expect_length(entries, n)
    tab <- read_bib(text = entries)
    expect_identical(nrow(tab), n)
    expect_identical(tab$bibkey, entry_keys(entries))
    expect_false(anyDuplicated(tab$bibkey) > 0)
    expect_true(all(grepl("^[!-~]+$", tab$bibkey)))
    one_each <- vapply(entries, function(e) nrow(read_bib(text = e)), integer(1))
    expect_true(all(one_each == 1L))
  }
})

# Hostile input to the converter. The large cases shrink under valgrind.

test_that("written entries are balanced whatever the braces of the input", {
  n <- hostile_size(100000)
  open <- repeated("{", n)
  close <- repeated("}", n)
  # Written entries are balanced: open braces are closed, stray ones dropped.
  ris <- list(
    list(title = paste0(open, "x"), key = "anonx", field = paste0("{{", open, "x", close, "}}")),
    list(title = paste0(close, "x"), key = "anonx", field = "{{x}}"),
    # "a" is a stop word, so "b" names the key.
    list(title = paste0("a}", open, "b"), key = "anonb",
         field = paste0("{{a", open, "b", close, "}}"))
  )
  for (case in ris) {
    lines <- c("TY  - JOUR", paste0("TI  - ", case$title), "ER  -")
    out <- to_bib(lines)
    expect_true(identical(out, paste0("@article{", case$key, ",\n  title = ", case$field, "\n}\n")))
    expect_sound_entries(out)
    # The table writer writes the title so that it reads back as it was.
    expect_identical(read_bib(text = convert_refs(text = lines))$title,
                     read_refs(text = lines)$title)
  }
})

test_that("an RIS export cut off inside its last record keeps that record", {
  size <- hostile_size(10e6)
  # An RIS export cut off inside its last record keeps that record.
  recs <- as.integer(hostile_size(20000))
  ris <- c(rep(c("TY  - JOUR", "TI  - Paper", "ER  -"), recs),
           "TY  - BOOK", "TI  - Last", "AB  - cut off", repeated("x ", size / 2))
  out <- warns(convert_refs(text = ris), "cut short")
  expect_identical(length(out), recs + 1L)
  expect_identical(entry_keys(out[recs + 1L]), "anonlast")
  expect_equal(nchar(out[recs + 1L], "bytes"),
                   nchar("@book{anonlast,\n  title    = {{Last}},\n  abstract = {cut off ", "bytes")
                   + size - 1 + nchar("}\n}\n", "bytes"))
})

test_that("a single very long line is converted whole", {
  n <- hostile_size(50e6)
  x <- repeated("x", n)
  ris <- convert_refs(text = c("TY  - JOUR", paste0("AB  - ", x), "ER  -"))
  expect_true(identical(ris, paste0("@article{anon,\n  abstract = {", x, "}\n}\n")))
  rm(ris)
  # A reference type of any length is only searched for the type names.
  expect_identical(convert_refs(text = paste0("RT ", x)), "@misc{anon,\n}\n")
})

test_that("every byte value but the line feed passes through written entries", {
  all_bytes <- 1:255
  # RIS: the title keeps every byte but the line feed, with # $ % & _
  # escaped; the first title word is the digits.
  title <- setdiff(all_bytes, 0x0A)
  out <- to_bib(c("TY  - JOUR", paste0("TI  - ", u8(title)), "ER  -"))
  expect_equal(bytes_of(out), c(
    bytes_of("@article{anon0123456789,\n  title = {{"), escaped_bytes(title),
    bytes_of("}}\n}\n")))
  expect_sound_entries(out)

  # RefWorks: the names split at the semicolon; no ASCII letter or digit
  # comes before the comma of the first name, so the key is "anon".
  rw <- to_bib(c("RT Generic", paste0("A1 ", u8(title))))
  semi <- which(title == 0x3B)
  expect_equal(bytes_of(rw), c(
    bytes_of("@misc{anon,\n  author = {"), escaped_bytes(title[seq_len(semi - 1L)]),
    bytes_of(" and "), escaped_bytes(title[-seq_len(semi)]), bytes_of("}\n}\n")))
  expect_sound_entries(rw)
})

test_that("invalid UTF-8 passes through values and folds into keys by lead bytes", {
  cases <- invalid_utf8_names
  for (case in cases) {
    name <- u8(case[[1]])
    out <- to_bib(c("TY  - JOUR", paste0("AU  - ", name), "ER  -"))
    expect_identical(entry_keys(out), case[[2]])
    expect_equal(bytes_of(out), c(bytes_of("@article{"), bytes_of(case[[2]]),
                                      bytes_of(",\n  author = {"), case[[1]],
                                      bytes_of("}\n}\n")))
    expect_sound_entries(out)
  }
  # Latin-1 "café" read as UTF-8: 0xE9 takes the space and the "a" with it.
  latin1 <- to_bib(c("TY  - JOUR", paste0("TI  - ", u8(c(0x63, 0x61, 0x66, 0xE9)),
                                                         " au lait"), "ER  -"))
  expect_identical(entry_keys(latin1), "anoncaf")
})

test_that("lone carriage returns and CR CR LF end lines in export files", {
  path <- tempfile()
  on.exit(unlink(path))
  cases <- list(
    list(bytes = "TY  - JOUR\rTI  - Lone\rER  -\r", read = function(p) convert_refs(p),
         check = function(x) expect_identical(x, "@article{anonlone,\n  title = {{Lone}}\n}\n")),
    # CR CR LF, as some exporters end abstract lines: two line ends.
    list(bytes = "TY  - JOUR\r\r\nAB  - first\r\r\nsecond\r\r\nER  -\r\r\n",
         read = function(p) convert_refs(p),
         check = function(x) expect_identical(x, "@article{anon,\n  abstract = {first second}\n}\n")),
    list(bytes = "RT Report\rT1 Lone\rPB Institute\r", read = function(p) convert_refs(p),
         check = function(x) expect_identical(x, paste0(
           "@techreport{anonlone,\n  title       = {{Lone}},\n",
           "  institution = {Institute}\n}\n")))
  )
  for (case in cases) {
    writeBin(charToRaw(case$bytes), path)
    case$check(case$read(path))
  }
})

test_that("runs of end-of-record lines and repeated keys stay linear and distinct", {
  n <- hostile_size(10000)
  cases <- list(
    list(lines = rep("ER  -", n), keys = character(0)),
    list(lines = c("TY  - JOUR", rep("ER  -", n)), keys = "anon"),
    list(lines = c(rep("ER", n), "TY  - JOUR"), keys = "anon"),
    list(lines = rep(c("TY  - JOUR", "ER  -"), n),
         keys = c("anon", paste0("anon", letters), paste0("anon", seq_len(n - 27) + 1)))
  )
  for (case in cases) {
    # Cut records and files without records are warned of; the keys are the point here.
    out <- suppressWarnings(convert_refs(text = case$lines))
    expect_identical(entry_keys(out), case$keys)
  }

  m <- hostile_size(100000)
  base <- "smith2020deep"
  expected <- c(base, paste0(base, letters), paste0(base, seq_len(m - 27) + 1))
  ris <- rep(c("TY  - JOUR", "AU  - Smith", "PY  - 2020", "TI  - Deep", "ER  -"), m)
  out <- convert_refs(text = ris)
  expect_identical(entry_keys(out), expected)
  expect_identical(unique(sub("\\{[^,]*,", "{,", out)),
                   "@article{,\n  author = {Smith},\n  title  = {{Deep}},\n  year   = 2020\n}\n")
  rw <- convert_refs(text = rep(c("RT Journal Article", "A1 Smith", "T1 Deep", "YR 2020"), m))
  expect_identical(entry_keys(rw), expected)
  expect_identical(read_bib(text = out)$bibkey, expected)

  # A natural key that equals an earlier suffixed one is suffixed in turn.
  mixed <- convert_refs(text = c(
    "RT Journal Article", "A1 Smith", "T1 Deep", "YR 2020",
    "RT Journal Article", "A1 Smith", "T1 Deep", "YR 2020",
    "RT Journal Article", "A1 Smith", "T1 Deepa", "YR 2020",
    "RT Journal Article", "A1 Smith", "T1 Deep", "YR 2020",
    "RT Journal Article", "A1 Smith", "T1 Deepb", "YR 2020"))
  expect_identical(entry_keys(mixed), paste0(base, c("", "a", "aa", "b", "ba")))
})
