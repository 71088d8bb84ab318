# LaTeX in field values to Unicode text.

# Each case goes through read_bib(clean = TRUE) as a title and through
# latex_to_unicode(); the two must agree.
expect_latex_cases <- function(cases, field = "title", names = FALSE) {
  for (case in cases) {
    src <- paste0("@misc{k, ", field, " = {", case[[1]], "}}")
    got <- read_bib(text = src)[[field]]
    expect_identical(got, case[[2]], info = case[[1]])
    expect_identical(latex_to_unicode(case[[1]], names = names), case[[2]], info = case[[1]])
  }
}

test_that("accents in all their spellings give composed characters", {
  expect_latex_cases(list(
    c("\\\"u {\\\"u} \\\"{u} {\\\"{u}} \\\" u", "\u00fc \u00fc \u00fc \u00fc \u00fc"),
    c("{\\'{E}}douard {\\'E}mile", "\u00c9douard \u00c9mile"),
    c("\\c{c} \\c c \\v{s} \\v s \\H{o} \\k{a} \\=a \\.z \\u{g} \\r{a} \\d{s} \\b{k}",
      "\u00e7 \u00e7 \u0161 \u0161 \u0151 \u0105 \u0101 \u017c \u011f \u00e5 \u1e63 \u1e35"),
    c("\\`a \\^e \\~n \\'y \\\"I \\v{C} \\c{S} \\k{E}",
      "\u00e0 \u00ea \u00f1 \u00fd \u00cf \u010c \u015e \u0118"),
    # dotless i and j carry accents as i and j
    c("\\'\\i{} \\'{\\i} {\\\"\\i} \\^{\\j} \\v\\i{}", "\u00ed \u00ed \u00ef \u0135 \u01d0"),
    # no composed form: the letter and a combining mark
    c("\\={P}ot \\v{q} \\'{\u00e6}", "P\u0304ot q\u030c \u00e6\u0301"),
    c("\\t{oo}", "o\u0361o"),
    # an empty argument gives the accent alone
    c("\\\"{} \\~{}user \\^{}", "\u00a8 ~user ^")
  ))
})

test_that("letters, symbols, dashes and quotes give their characters", {
  expect_latex_cases(list(
    c("\\ss \\o \\O \\aa \\AA \\ae \\AE \\oe \\OE \\l \\L \\i \\j",
      "\u00df\u00f8\u00d8\u00e5\u00c5\u00e6\u00c6\u0153\u0152\u0142\u0141\u0131\u0237"),
    c("{\\AA}se {\\o}stergaard Stra{\\ss}e Gro\\ss{}e \\L{}\\'od\\'z",
      "\u00c5se \u00f8stergaard Stra\u00dfe Gro\u00dfe \u0141\u00f3d\u017a"),
    c("\\& \\% \\$ \\# \\_ \\{x\\}", "& % $ # _ {x}"),
    c("10~km a~b", "10\u00a0km a\u00a0b"),
    c("1--2 a---b a -- b ----", "1\u20132 a\u2014b a \u2013 b \u2014-"),
    c("Core\\textendash{}Shell Core\\textendash Shell a\\textemdash b",
      "Core\u2013Shell Core\u2013Shell a\u2014b"),
    c("``quoted'' it\\textquoteright s \\textquoteleft x\\textquoteright{} don't",
      "\u201cquoted\u201d it\u2019s \u2018x\u2019 don't"),
    c("\\copyright{} 2008 \\S 3 \\dots", "\u00a9 2008 \u00a73 \u2026"),
    c("The \\TeX{}book, \\LaTeX\\ users, \\TeX users, \\BibTeX",
      "The TeXbook, LaTeX users, TeX users, BibTeX"),
    # a backslash at the very end stands for nothing; "\\" is a line break
    c("a\\\\b ends \\", "a b ends")
  ))
})

test_that("font commands give their text and scripts give script digits", {
  expect_latex_cases(list(
    c("{DNA} in {\\em vivo} and \\emph{in vitro}", "DNA in vivo and in vitro"),
    c("\\textit{a} \\textbf{b} {\\it c\\/} {\\bf d} \\textsc{e} \\texttt{f} {\\tt g} \\mbox{h}",
      "a b c d e f g h"),
    c("\\textsuperscript{2} x\\textsubscript{12} In\\textsubscript{x}Ga",
      "\u00b2 x\u2081\u2082 InxGa"),
    c("\\url{http://x.org/~a_b} \\path|a~b--c| \\href{http://x.org}{the site}",
      "http://x.org/~a_b a~b--c the site")
  ))
})

test_that("simple math loses its dollars and gives symbols", {
  expect_latex_cases(list(
    c("50\\% of $\\alpha$-helices", "50% of \u03b1-helices"),
    c("$^{13}$C $H_2O$ 10$^{-3}$ $x^2$ $^\\circ$C $40^{\\circ}$",
      "\u00b9\u00b3C H\u2082O 10\u207b\u00b3 x\u00b2 \u00b0C 40\u00b0"),
    c("$\\pm$ $\\times$ $\\leq$ $\\geq$ $\\approx$ $\\sim$10 $\\infty$ $a \\to b$",
      "\u00b1 \u00d7 \u2264 \u2265 \u2248 \u223c10 \u221e a \u2192 b"),
    c("$\\Gamma\\Delta\\Omega$ $\\beta$ $\\mu$m \\alpha", "\u0393\u0394\u03a9 \u03b2 \u03bcm \u03b1"),
    c("$\\sqrt{s}$ = 13 TeV $p_\\mathrm{T}$", "\u221as = 13 TeV pT"),
    c("$$E = mc^2$$ and \\(x\\)", "E = mc\u00b2 and x"),
    # a dollar sign without a partner later on is a dollar sign
    c("costs $5 only", "costs $5 only"),
    c("$unterminated ^ {math}", "$unterminated ^ math")
  ))
})

test_that("unknown commands keep their name, apart from the next word", {
  expect_latex_cases(list(
    c("\\foo bar \\foo{bar} \\foo{a}{b}.", "\\foo bar \\foo bar \\foo a b."),
    c("\\unknownCommand", "\\unknownCommand"),
    c("x\\foo\\baz y", "x\\foo \\baz y")
  ))
})

test_that("real spellings from the bibliographies give the text a reader sees", {
  # Values as written in ../shared/realworld/bib: xampl.bib, beebe_tugboat.bib,
  # month_macros_abbrev_journals.bib and inspire_hepml.bib.
  expect_latex_cases(list(
    # xampl.bib
    c("{\\noopsort{1973b}}1973", "1973"),
    c("{\\noopsort{1973a}}{\\switchargs{--90}{1968}}", "\\switchargs \u201390 1968"),
    c("An {$O(n \\log n / \\! \\log\\log n)$} Sorting Algorithm",
      "An O(n log n / log log n) Sorting Algorithm"),
    # beebe_tugboat.bib
    c("{Textset, Inc.\\Dash A service for {\\TeX} use}",
      "Textset, Inc.\u2014A service for TeX use"),
    c("{{\\it texpic\\/}\\Dash Design and implementation}",
      "texpic\u2014Design and implementation"),
    c("{Barbara N. Beeton: \\acro{TUG} Board member}", "Barbara N. Beeton: TUG Board member"),
    c("{Practical \\TeX\\,2005, 14--17 June 2005}", "Practical TeX 2005, 14\u201317 June 2005"),
    c("{{\\it Les Cahiers {\\slnine GUT\\kern-.03em}enberg\\/}}",
      "Les Cahiers \\slnine GUTenberg"),
    # month_macros_abbrev_journals.bib
    c("Caract{\\'e}risation des {\\`a} la {{Si}}", "Caract\u00e9risation des \u00e0 la Si"),
    c("Core\\textendash{}Shell Structures", "Core\u2013Shell Structures"),
    c("Copyright \\textcopyright{} 2008 Wiley", "Copyright \u00a9 2008 Wiley"),
    c("{{In\\textsubscript{x}Ga}}{{{\\textsubscript{1-x}}}}{{N}}/{{GaN}}",
      "InxGa\u2081\u208bxN/GaN"),
    c("{{Al}}\\_\\{x\\}{{Ga}}\\_\\{1-\\vphantom\\}{{X}}\\vphantom\\{\\}{{N}}",
      "Al_{x}Ga_{1-X}N"),
    # inspire_hepml.bib
    c("{Search for $t\\bar{t}t\\bar{t}$ production at $\\sqrt{s}$ = 13 TeV}",
      "Search for tt\u0304tt\u0304 production at \u221as = 13 TeV"),
    c("{the Belle{\\textasciitilde}II calorimeter}", "the Belle~II calorimeter"),
    c("{Robust anomaly triggers with {\\textbackslash}textsc{DecADe}}",
      "Robust anomaly triggers with \\textscDecADe")
  ))
  expect_latex_cases(list(
    c("Ulrich {\\\"{U}}nderwood and Ned {\\~N}et and Paul {\\={P}}ot",
      "Ulrich \u00dcnderwood and Ned \u00d1et and Paul P\u0304ot"),
    c("Sa{\\'u}l and Jur{\\v{c}}i{\\'c}, M. and Gon{\\c{c}}alves, {\\O}. and {\\L}ukasz",
      "Sa\u00fal and Jur\u010di\u0107, M. and Gon\u00e7alves, \u00d8. and \u0141ukasz"),
    # ads_mnras_preamble.bib: author = {{Howard}, A.~D.~P.}
    c("{Howard}, A.~D.~P.", "Howard, A. D. P.")
  ), field = "author", names = TRUE)
})

test_that("a whole organisation name keeps its braces in name lists only", {
  src <- "{Centers for Disease Control and Prevention} and Smith, John and {den Hertog}, Dick"
  kept <- "{Centers for Disease Control and Prevention} and Smith, John and den Hertog, Dick"
  tab <- read_bib(text = paste0("@misc{k, author = {", src, "}, editor = {", src,
                                "}, title = {", src, "}}"))
  expect_identical(c(tab$author, tab$editor), c(kept, kept))
  expect_identical(tab$title, "Centers for Disease Control and Prevention and Smith, John and den Hertog, Dick")
  expect_identical(latex_to_unicode(src, names = TRUE), kept)
  # one-word groups and groups that are part of a name lose their braces
  expect_identical(latex_to_unicode("{Ng} and {{\\\"O}}zt{\\\"u}rk, A. and {World Bank}",
                                    names = TRUE),
                   "Ng and \u00d6zt\u00fcrk, A. and {World Bank}")
})

test_that("the three cleaning levels of read_bib and read_refs", {
  src <- "@misc{k, title = {{\\em In vivo} --- 50\\%}, url = {http://x.org/~a--b}}"
  expect_identical(unlist(read_bib(text = src)[, c("title", "url")]),
                   c(title = "In vivo \u2014 50%", url = "http://x.org/~a--b"))
  expect_identical(read_bib(text = src, clean = "braces")$title, "\\em In vivo --- 50%")
  expect_identical(read_bib(text = src, clean = FALSE)$title, "{\\em In vivo} --- 50\\%")
  # read_refs reads BibTeX as read_bib does, at each level.
  for (clean in list(TRUE, "braces", FALSE)) {
    expect_identical(read_refs(text = src, clean = clean)[c("title", "url")],
                     read_bib(text = src, clean = clean)[c("title", "url")], info = clean)
  }
  for (bad in list(NA, "yes", c(TRUE, FALSE), 1)) {
    expect_error(read_bib(text = src, clean = bad), "`clean` must be TRUE, FALSE or \"braces\"",
                 fixed = TRUE, class = "morvanel_error_argument")
    expect_error(read_refs(text = "TY  - JOUR\nER  -", clean = bad), "`clean` must be")
  }
  # RIS values are plain text: tildes, dashes and quotes stay as exported.
  ris <- c("TY  - JOUR", "AU  - World Health Organization", "AU  - Smith, J.",
           "TI  - About ~50% of cases -- a ''note''", "ER  - ")
  refs <- read_refs(text = ris)
  expect_identical(refs$title, "About ~50% of cases -- a ''note''")
  expect_identical(refs$author, "{World Health Organization} and Smith, J.")
  # `clean` is about LaTeX, which RIS does not hold.
  expect_identical(read_refs(text = ris, clean = "braces")$author, refs$author)
})

test_that("latex_to_unicode checks its arguments and keeps NA and names", {
  expect_identical(latex_to_unicode(c(a = "\\o", b = NA)), c(a = "\u00f8", b = NA))
  expect_identical(latex_to_unicode(character(0)), character(0))
  expect_identical(latex_to_unicode(NA), NA_character_)
  expect_error(latex_to_unicode(1), "`x` must be a character vector",
               class = "morvanel_error_argument")
  expect_error(latex_to_unicode("a", names = NA), "`names` must be TRUE or FALSE")
})

test_that("hostile LaTeX converts in linear time to valid UTF-8", {
  n <- hostile_size(200000)
  cases <- c(
    repeated("{", n), repeated("}", n), repeated("{\\\"", n), repeated("\\\"{", n),
    paste0("\\", repeated("a", n)), repeated("$", n), paste0("$", repeated("^{", n)),
    repeated("\\url{", n), repeated("\\noopsort{", n), repeated("---", n),
    repeated("\\foo{", n), repeated("\\char", n), repeated("\\kern-", n),
    repeated("\\t{", n), repeated("\\'\\", n), repeated("~", n)
  )
  for (x in cases) {
    out <- latex_to_unicode(x)
    expect_true(validUTF8(out))
    expect_false(grepl("\\\\(?![A-Za-z])", out, perl = TRUE))
    names_out <- latex_to_unicode(paste(x, "and", x), names = TRUE)
    expect_true(validUTF8(names_out))
  }
  # A malformed lead byte takes no tab or brace along as part of a character.
  for (x in c(u8(c(0x24, 0x5E, 0x7B, 0xEF, 0x09, 0x41, 0x7D, 0x24)),
              u8(c(0x5C, 0x22, 0xEF, 0x09, 0x7D)), u8(c(0x5C, 0x63, 0x68, 0x61, 0x72, 0x60, 0xEF, 0x0A)))) {
    expect_false(grepl("[\t\n]", latex_to_unicode(x), useBytes = TRUE))
  }
  # every byte of valid UTF-8 passes or converts to valid UTF-8
  all_ascii <- u8(c(1:127))
  expect_true(validUTF8(latex_to_unicode(paste0(all_ascii, "\u00e9\u738b", all_ascii))))
})

# Tokens and counts of a corpus, for comparing two sources of the same papers.
corpus_tokens <- function(text) {
  m <- doc_term_matrix(text, min_count = 1, stopwords = FALSE)
  list(terms = colnames(m), counts = as.matrix(m))
}

test_that("the same papers give the same tokens and names from BibTeX as from RIS", {
  bib <- read_bib(test_path("fixtures", "same-papers-latex.bib"))
  ris <- read_refs(test_path("fixtures", "same-papers-unicode.ris"))
  for (field in c("abstract", "title")) {
    expect_identical(corpus_tokens(bib[[field]]), corpus_tokens(ris[[field]]), label = field)
  }
  parts <- c("row", "position", "family", "given")
  expect_identical(split_names(bib, "author")[parts], split_names(ris, "author")[parts])
  # Cleaning braces alone leaves command names that become words.
  braces <- read_bib(test_path("fixtures", "same-papers-latex.bib"), clean = "braces")
  expect_true(all(c("textsubscriptxga", "textendashshell") %in%
                    corpus_tokens(braces$abstract)$terms))
})

test_that("the vignette's RIS papers give the same tokens read as RIS and as BibTeX", {
  ris_file <- system.file("extdata", "sample.ris", package = "morvanel")
  from_ris <- read_refs(ris_file)
  from_bib <- read_bib(text = convert_refs(ris_file))
  for (field in c("abstract", "title")) {
    expect_identical(corpus_tokens(from_bib[[field]]), corpus_tokens(from_ris[[field]]),
                     label = field)
  }
  # The vignette's BibTeX papers: every LaTeX command is converted.
  bib <- read_bib(system.file("extdata", "sample.bib", package = "morvanel"))
  cells <- unlist(bib[setdiff(names(bib), c("bibtype", "bibkey"))], use.names = FALSE)
  expect_false(any(grepl("\\", cells, fixed = TRUE)))
})
