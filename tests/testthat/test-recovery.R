# Damaged or unusual input: one broken entry, an exporter's own entry types,
# a file in another format, years BibTeX would lose, files in a legacy
# encoding, and links or tags that exporters write their own way. Each case
# pins the table or entries and the warning or error the user sees.

# Files of the real exports beside the repository; the tests skip without them.
real_files <- function(sub) {
  dir <- file.path(testthat::test_path(), "..", "..", "..", "shared", "realworld")
  skip_if_not(dir.exists(dir), "the real exports (../shared/realworld) are not here")
  sort(list.files(file.path(dir, sub), full.names = TRUE))
}

# A file's lines as bytes, split at line feeds, carriage returns dropped.
byte_lines <- function(path) {
  text <- rawToChar(readBin(path, "raw", file.size(path)))
  sub("\r$", "", strsplit(text, "\n", fixed = TRUE, useBytes = TRUE)[[1]], useBytes = TRUE)
}

# The text of a written entry with these fields, aligned as the writer does.
entry_text <- function(type, key, fields) {
  w <- max(nchar(names(fields)))
  paste0("@", type, "{", key, ",\n",
         paste0("  ", formatC(names(fields), width = -w), " = ", fields,
                c(rep(",", length(fields) - 1L), ""), "\n", collapse = ""), "}\n")
}

test_that("a broken entry ends where the next entry begins, and the user hears of it", {
  e <- function(.type, .key, ...) c(bibtype = .type, bibkey = .key, c(...))
  cut <- function(where, n = 1L) {
    paste0("^", if (n == 1L) "1 entry was" else paste(n, "entries were"),
           " cut short: a closing brace, parenthesis or quote is missing\\.\n. ",
           if (n == 1L) "It keeps" else "Each keeps",
           " only the fields read before the next entry or the end of the text\\.\n. At ",
           where, "\\.$")
  }
  cases <- list(
    # The entry's closing brace is missing: a head where a field name should be.
    list(c("@article{a1, title={One}, year={2001}",
           "@article{b1, title={Two}, year={2002}}",
           "@article{b2, title={Three}, year={2003}}"),
         list(e("article", "a1", title = "One", year = "2001"),
              e("article", "b1", title = "Two", year = "2002"),
              e("article", "b2", title = "Three", year = "2003")),
         "`text` line 1 \\(a1\\)"),
    # A braced value that never closes stops at the first entry line in it.
    list(c("@article{a1, title = {The {RNA world},", "",
           "  @article{b1, title={Two}}", "@article{b2, title={Three}}"),
         list(e("article", "a1", title = "The {RNA world},\n\n"),
              e("article", "b1", title = "Two"), e("article", "b2", title = "Three")),
         "`text` line 1 \\(a1\\)"),
    # A quoted value stops at an entry line even though a quote follows later.
    list(c("@misc{a1, note = \"open,", "@misc(b1, note = \"x\")", "@misc{b2, t = {y}}"),
         list(e("misc", "a1", note = "open,\n"), e("misc", "b1", note = "x"),
              e("misc", "b2", t = "y")),
         "`text` line 1 \\(a1\\)"),
    # The same after a concatenation, and inside an @string definition.
    list(c("@string{s = \"S", "@misc{b1, t = {T}}", "@misc{a1, t = {A} # \"B", "@misc{b2}"),
         list(e("misc", "b1", t = "T"), e("misc", "a1", t = "AB\n"), e("misc", "b2")),
         c("`text` line 1 \\(@string\\), `text` line 3 \\(a1\\)", 2L)),
    # Directives whose closing delimiter is missing end at the next entry line
    # too, whether in the name, after the value or in a skipped block.
    list(c("@string{a", "@misc{b1, t = {T}}"), list(e("misc", "b1", t = "T")),
         "`text` line 1 \\(@string\\)"),
    list(c("@string{a = {A}", "  @misc{b1, t = a}"), list(e("misc", "b1", t = "A")),
         "`text` line 1 \\(@string\\)"),
    list(c("@string{a = b # {B}", "@misc{b1, t = a}"), list(e("misc", "b1", t = "bB")),
         "`text` line 1 \\(@string\\)"),
    list(c("@comment{ open {", "@misc{b1, t = {T}}", "@misc{b2, t = {U}}"),
         list(e("misc", "b1", t = "T"), e("misc", "b2", t = "U")),
         "`text` line 1 \\(@comment\\)"),
    list(c("@comment(open", "@misc{b1, t = {T (1)}}"), list(e("misc", "b1", t = "T (1)")),
         "`text` line 1 \\(@comment\\)"),
    list(c("@misc{b1, t = {T}}", "@preamble{\"\\def\\x{y}\""),
         list(e("misc", "b1", t = "T")), "`text` line 2 \\(@preamble\\)"),
    # Closed directives keep their lines, an entry line among them included.
    list(c("@comment(see (1) @misc{a1, t = {T}})", "@string{a = {A},", "  b = {B}}",
           "@comment{", "@misc{x, y = z}", "}", "@misc{b1, t = a}"),
         list(e("misc", "a1", t = "T"), e("misc", "b1", t = "A")), NULL),
    # The head may have blanks around its type, as the scanner allows.
    list(c("@misc{a1, t = {x},", "@ MISC {b1, t = {y}}"),
         list(e("misc", "a1", t = "x"), e("misc", "b1", t = "y")), "`text` line 1 \\(a1\\)"),
    # A braced value that closes is never cut, whatever lines it holds.
    list(c("@misc{a1, abstract = {Code:", "@misc{x, y = z}", "ends here}}", "@misc{b1}"),
         list(e("misc", "a1", abstract = "Code:\n@misc{x, y = z}\nends here"), e("misc", "b1")),
         NULL),
    # An at sign in a value or a field name that starts no entry changes nothing.
    list(c("@misc{a1, email = {a@b.org}, t = \"x @y z\", @note = 1}"),
         list(e("misc", "a1", email = "a@b.org", t = "x @y z", `@note` = "1")), NULL)
  )
  for (case in cases) {
    # The table through text and files alike; the warning as `text` names it.
    expect_identical(suppressWarnings(raw_rows(case[[1]])), case[[2]],
                     info = paste(case[[1]], collapse = " | "))
    if (is.null(case[[3]])) {
      expect_silent(read_bib(text = case[[1]]))
    } else {
      warns(read_bib(text = case[[1]]), do.call(cut, as.list(case[[3]])))
    }
  }
})

test_that("damage is told once per call, a few places and then a count", {
  broken <- sprintf("@misc{k%d, t = {x}", 1:7)
  tab <- warns(read_bib(text = broken),
               paste0("^7 entries were cut short: .*\n. Each keeps only .*\n. At `text` line 1 ",
                      "\\(k1\\), `text` line 2 \\(k2\\), .*`text` line 5 \\(k5\\) and 2 more\\.$"))
  expect_identical(tab$bibkey, sprintf("k%d", 1:7))
  # Lines count within each file when several are read as one text, and an
  # element of `text` holding line feeds counts as the lines it holds.
  a <- tempfile(fileext = ".bib")
  b <- tempfile(fileext = ".bib")
  writeLines(c("% first", "@misc{a1, t = {x}}"), a)
  writeLines(c("", "", "@misc{b1, t = {x}", "@misc{b2, t = {y}}"), b)
  warns(read_bib(c(a, b)), sprintf("'%s' line 3 \\(b1\\)\\.$", b))
  warns(read_bib(text = c("% one\n% two", NA, "@misc{k, t = {x}")), "`text` line 3 \\(k\\)\\.$")
  # A very long key is shortened in the message.
  warns(read_bib(text = paste0("@misc{", strrep("k", 500))), "\\(k{37}\\.\\.\\.\\)\\.$")
})

test_that("entry types are read as exporters write them", {
  tab <- read_bib(text = c("@web_page{w, title = {W}}", "@Book_Section{s, title = {S}}",
                           "@online2{o, title = {O}}", "@my-type{m, title = {M}}",
                           "@STRING{x = {X}}", "@misc{k, title = x}",
                           "@comment{@misc{hidden}}", "@preamble{\"p\"}",
                           "@_web{no}", "@2020{no}"))
  expect_identical(tab$bibtype, c("web_page", "book_section", "online2", "my-type", "misc"))
  expect_identical(tab$title, c("W", "S", "O", "M", "X"))
})

test_that("input in another format warns with the format it looks like", {
  cases <- list(
    list(c("TY  - JOUR", "TI  - A title", "ER  -"), "RIS"),
    list(c("PMID- 30514039", "OWN - NLM", "TI  - A title"), "a PubMed export"),
    list(c("RT Journal Article", "A1 Smith, J."), "a RefWorks export"),
    list(c("FN Clarivate Analytics Web of Science", "VR 1.0", "PT J", "AU Smith, J"),
         "a Web of Science export"),
    list(c("Authors,Title,Year,Source title", "\"Smith J.\",A title,2020,J"),
         "a Scopus CSV export"),
    list(c("<?xml version=\"1.0\"?>", "<xml><records><record>"), "an EndNote XML export"),
    list(c("[", "  {\"id\": \"a\", \"type\": \"book\", \"title\": \"T\"}", "]"), "CSL-JSON")
  )
  for (case in cases) {
    pattern <- sprintf(
      "^`text` holds no BibTeX entries\\.\n. It looks like %s: use read_refs\\(\\)\\.$", case[[2]])
    expect_identical(dim(warns(read_bib(text = case[[1]]), pattern)), c(0L, 2L))
  }
  path <- tempfile(fileext = ".txt")
  writeLines(cases[[2]][[1]], path)
  warns(read_bib(path), sprintf("^File '%s' holds no BibTeX entries\\.\n. It looks like a PubMed", path))
  warns(read_bib(text = "plain words"), "No line starts an entry such as @article")
  # Blank input, and BibTeX that only defines strings, are no cause to warn.
  expect_silent(read_bib(text = c("", "  ", NA)))
  expect_silent(read_bib(text = c("% abbreviations", "@string{j = {J}}")))
})

test_that("a year is bare only when it is all digits", {
  years <- c("2001" = "2001", "n.d." = "{n.d.}", "forthcoming" = "{forthcoming}",
             "in press" = "{in press}", "Year" = "{Year}")
  ris <- unlist(lapply(names(years), function(y) c("TY  - JOUR", paste("PY  -", y), "ER  -")))
  out <- convert_refs(text = ris)
  expect_identical(out, sprintf("@article{%s,\n  year = %s\n}\n",
                                c("anon2001", "anonn.d.", "anonforthcoming", "anoninpress",
                                  "anonYear"), years))
  expect_identical(read_bib(text = out)$year, names(years))
})

test_that("a file that declares its coding is read in it; otherwise the error says what to try", {
  write_raw <- function(...) {
    path <- tempfile(fileext = ".bib")
    writeBin(c(...), path)
    path
  }
  txt <- charToRaw
  quoted <- c(txt("@misc{k, title = {"), as.raw(0x93), txt("Smart"), as.raw(0x94), txt("}}\n"))
  jabref <- write_raw(txt("% Encoding: windows-1252\n"), quoted)
  expect_identical(read_bib(jabref)$title, "\u201cSmart\u201d")
  emacs <- write_raw(txt("% -*- mode: bibtex; coding: latin-9-unix -*-\n@misc{k, t = {"),
                     as.raw(0xA4), txt("}}\n"))
  expect_identical(read_bib(emacs)$t, "\u20ac")
  # A valid UTF-8 file is read as UTF-8, whatever it declares.
  utf8 <- write_raw(txt("% Encoding: windows-1252\n@misc{k, t = {\u00e9}}\n"))
  expect_identical(read_bib(utf8)$t, "\u00e9")
  # An explicit encoding still wins.
  expect_identical(read_bib(jabref, encoding = "latin1")$title, "\u0093Smart\u0094")
  unknown <- write_raw(txt("% -*- coding: klingon -*-\n"), quoted)
  expect_error(read_bib(unknown),
               sprintf("^File '%s' is not valid UTF-8 and declares the encoding \"klingon\", which iconv\\(\\) does not know",
                       unknown))
  plain <- write_raw(quoted)
  expect_error(read_bib(plain), paste0(
    "^File '", plain, "' is not valid UTF-8 \\(first at line 1\\); give its encoding with the ",
    "`encoding` argument, for example encoding = \"windows-1252\", which most Western files ",
    "not in UTF-8 use \\(latin1 would turn their curly quotes and dashes into control ",
    "characters\\)\\.$"))
  expect_error(convert_refs(plain), "windows-1252")
})

test_that("url takes the first link and never a file field; run-on tags are read", {
  ris <- function(...) c("TY  - JOUR", ..., "ER  -")
  # The conversion: RIS UR and L1 are links in input order; the first wins.
  cases <- list(
    list(ris("L1  - internal-pdf://a.pdf", "UR  - https://doi.org/x"),
         c(url = "{internal-pdf://a.pdf}")),
    list(ris("UR  - https://a.org", "L1  - a.pdf"), c(url = "{https://a.org}")),
    list(ris("L2  - https://b.org/full", "L4  - c.png", "SN  - 1"), c(issn = "{1}")),
    list(ris("UR  - https://a.org", "UR  - https://b.org"), c(url = "{https://a.org}")),
    # RefWorks: LK before UL, and the other link is not written.
    list(c("RT Journal Article", "UL https://u.org", "LK https://kns.cnki.net/x"),
         c(url = "{https://kns.cnki.net/x}"))
  )
  for (case in cases) {
    expect_identical(to_bib(case[[1]]), entry_text("article", "anon", case[[2]]))
  }
  # The table: the web link is the url, a file link beside it `file_field`,
  # and a link the url does not take keeps a column of its tag.
  tab <- read_refs(text = ris("L1  - internal-pdf://a.pdf", "UR  - https://doi.org/x",
                              "L2  - https://b.org/full"))
  expect_identical(c(tab$url, tab$file_field, tab$l2),
                   c("https://doi.org/x", "internal-pdf://a.pdf", "https://b.org/full"))
  expect_identical(read_refs(text = ris("L4  - fig.png"))$url, "fig.png")
  tab <- read_refs(text = c("RT Journal Article", "UL https://u.org", "LK https://kns.cnki.net/x"))
  expect_identical(c(tab$url, tab$ul), c("https://kns.cnki.net/x", "https://u.org"))
  expect_null(tab$file_field)
  tab <- read_refs(text = c("RT Journal Article", "A1\u6797\u884c\u4f17", "T1\u9ec4\u74dc",
                            "XY\u4e2d\u6587", "K1\u4e2d", "a1\u4e2d"))
  expect_identical(tab$author, "\u6797\u884c\u4f17")
  # An unknown or lower-case tag run into text stays a continuation line.
  expect_identical(tab$title, "\u9ec4\u74dc XY\u4e2d\u6587")
  expect_identical(tab$keywords, "\u4e2d a1\u4e2d")
})

test_that("real exports keep what the faults lost", {
  bib <- real_files("bib")
  mendeley <- read_bib(bib[basename(bib) == "mendeley_export.bib"])
  expect_identical(nrow(mendeley), 512L)
  expect_true(all(c("web_page", "book_section") %in% mendeley$bibtype))

  # Every RefWorks record with an author line, a space after its tag or not,
  # keeps an author.
  for (f in real_files("refworks")) {
    lines <- byte_lines(f)
    record <- cumsum(grepl("^(\xef\xbb\xbf)?RT[ \t]", lines, useBytes = TRUE))
    has_author <- vapply(split(lines, record)[as.character(unique(record[record > 0]))],
                         function(l) any(grepl("^A1([ \t]+[^ \t]|[\x80-\xff])", l,
                                               useBytes = TRUE)), logical(1))
    tab <- read_refs(f)
    author <- if (is.null(tab$author)) rep(NA_character_, nrow(tab)) else tab$author
    expect_identical(!is.na(author), unname(has_author), label = basename(f))
  }
  cnki <- real_files("refworks")
  authors <- c(cnki_04_thesis_nospace_tag.txt = "\u6797\u884c\u4f17",
               cnki_05_thesis_b.txt = "\u865e\u9526\u6d2a",
               cnki_06_conference_nospace_tag.txt = "\u6731\u5ef6\u5e73")
  for (name in names(authors)) {
    expect_identical(read_refs(cnki[basename(cnki) == name])$author, authors[[name]])
  }

  # Every RIS record with a UR line takes its url from the first of them.
  for (f in real_files("ris")) {
    lines <- byte_lines(f)
    record <- cumsum(grepl("^(\xef\xbb\xbf)?TY\\s*-", lines, useBytes = TRUE))
    if (!any(record > 0)) next
    first_ur <- vapply(split(lines, record)[as.character(unique(record[record > 0]))],
                       function(l) {
                         ur <- grep("^UR\\s*-", l, value = TRUE, useBytes = TRUE)
                         if (length(ur)) trimws(sub("^UR\\s*-", "", ur[[1]])) else NA_character_
                       }, character(1))
    tab <- read_refs(f, clean = FALSE)
    has <- !is.na(first_ur)
    if (!any(has)) next
    unbraced <- function(x) gsub("[{}]", "", x)
    expect_true(all(startsWith(unbraced(tab$url[has]), unbraced(first_ur[has]))),
                label = basename(f))
  }
  ris <- real_files("ris")
  castoe <- read_refs(ris[basename(ris) == "single_space_dash.ris"])
  expect_identical(castoe$url, "http://dx.doi.org/10.1111/j.1755-0998.2009.02750.x")
  expect_match(castoe$file_field, "^internal-pdf://2009 Castoe")
})
