# Duplicate detection: which pairs of records are one work, how groups are
# numbered and explained, and how merged rows take their values.

ref <- function(title, author = "Zekry, Dina and Frangos, Emil and Graf, C.", year = "2012",
                journal = "Diabetes & Metabolism", volume = "38", number = NA,
                pages = "149-155", doi = NA, bibtype = "article") {
  data.frame(title = title, author = author, year = year, journal = journal, volume = volume,
             number = number, pages = pages, doi = doi, bibtype = bibtype)
}

same_work <- function(a, b) {
  g <- find_duplicates(rbind(a, b))
  g[[1]] == g[[2]]
}

title <- "Diabetes, comorbidities and increased long-term mortality in older patients"
# "Diabetes mellitus and mortality of elderly patients in hospital", "Acute
# stroke in elderly patients": non-Latin letters are words like any other.
cyrillic <- c(
  "\u0421\u0430\u0445\u0430\u0440\u043d\u044b\u0439 \u0434\u0438\u0430\u0431\u0435\u0442 \u0438 \u0441\u043c\u0435\u0440\u0442\u043d\u043e\u0441\u0442\u044c \u043f\u043e\u0436\u0438\u043b\u044b\u0445 \u043f\u0430\u0446\u0438\u0435\u043d\u0442\u043e\u0432 \u0432 \u0441\u0442\u0430\u0446\u0438\u043e\u043d\u0430\u0440\u0435",
  "\u041e\u0441\u0442\u0440\u044b\u0439 \u0438\u043d\u0441\u0443\u043b\u044c\u0442 \u0443 \u043f\u043e\u0436\u0438\u043b\u044b\u0445 \u043f\u0430\u0446\u0438\u0435\u043d\u0442\u043e\u0432")

test_that("records of one work exported by different databases are joined", {
  cases <- list(
    "case, punctuation and a trailing period" = list(
      ref(title), ref("DIABETES; COMORBIDITIES AND INCREASED LONG TERM MORTALITY IN OLDER PATIENTS.")),
    "a bracketed language note and initials for given names" = list(
      ref(title), ref(paste0(title, ". [Article in German]"), author = "Zekry, D. and Frangos, E.")),
    "a translated title in brackets" = list(ref(title), ref(paste0("[", title, "]"))),
    "HTML entities, LaTeX accents and braces" = list(
      ref("Gef\u00e4\u00dfchirurgie & Stroke in \u00d6sterreich"),
      ref("Gef{\\\"a}{\\ss}chirurgie &amp; {S}troke in \\\"{O}sterreich")),
    "Latin Extended-A letters and ligatures, in LaTeX and in Unicode" = list(
      ref("Stroke care in \u0141\u00f3d\u017a: the \u0152uvre of \u0132ssel hospitals"),
      ref("Stroke care in {\\L}{\\'o}d{\\'z}: the {\\OE}uvre of IJssel hospitals")),
    "a Greek letter in LaTeX math and in Unicode, a command nobody defined" = list(
      ref("$\\alpha$-synuclein in \\mycmd{Parkinson} disease"),
      ref("\u03b1-Synuclein in Parkinson disease")),
    "a title in Cyrillic, kept as its letters" = list(
      ref(cyrillic[[1]], volume = NA, pages = NA),
      ref(paste0(cyrillic[[1]], "."), volume = NA, pages = NA,
          author = "Zekry, D. and Frangos, E. and Graf, C.")),
    "an abbreviated journal and a shortened page range" = list(
      ref(title, journal = "Journal of Clinical Oncology", pages = "1297-1306"),
      ref(title, journal = "J Clin Oncol", pages = "1297-306")),
    "a journal with a subtitle and an electronic-resource note" = list(
      ref(title, journal = "PLoS ONE", pages = NA),
      ref(title, journal = "PLoS ONE [Electronic Resource]", pages = NA)),
    "online and print years with the same volume and pages" = list(
      ref(title, year = "2011"), ref(title, year = "2012")),
    "the same DOI under a shortened title" = list(
      ref(title, doi = "10.1016/j.diabet.2011.09.002"),
      ref("Diabetes, comorbidities and mortality", doi = "https://doi.org/10.1016/J.DIABET.2011.09.002")),
    "a typing error in the title" = list(
      ref(title), ref("Diabetes, comorbidities and increased long-term mortallity in older patients")),
    "a title translated otherwise, with the whole citation agreeing" = list(
      ref(title), ref("Mortality of elderly diabetic inpatients with comorbidity")),
    "a page range a spreadsheet turned into a date" = list(
      ref(title, pages = "5-13"), ref(title, pages = "13-May")),
    "family and given names swapped, and a particle dropped" = list(
      ref(title, author = "van der Graaf, Yolanda and Molijn, Anco"),
      ref(title, author = "Yolanda, Graaf and Anco, Molijn")),
    "a group author in place of the names" = list(
      ref(title), ref(title, author = "Group, ALTS Study")),
    "print pages against an online article number" = list(
      ref(title, pages = "e1234"), ref(title, pages = "969-972")),
    "numbers split from the letters around them, one title cut short" = list(
      ref("Persistent HPV16/18 infections and p16(INK4a) expression in cervical disease"),
      ref("Persistent HPV 16/18 infections and p16INK4a expression in cervical dis")),
    "a roman numeral against digits" = list(
      ref("Outcomes of type II diabetes in older patients: a cohort study"),
      ref("Outcomes of type 2 diabetes in older patients: a cohort study")),
    "a short title by the same authors, one record without pages" = list(
      ref("Corticosteroids for tuberculous pleurisy", pages = "CD001876", volume = NA),
      ref("Corticosteroids for tuberculous pleurisy", pages = NA, volume = NA)),
    "a journal abbreviated with its subtitle, authors missing" = list(
      ref(title, author = NA,
          journal = "Clinical Medicine Insights: Circulatory, Respiratory and Pulmonary Medicine"),
      ref(title, author = NA, journal = "Clin Med Insights Circ Respir Pulm Med")),
    "an abstract with a typing error and a garbled author list, on one page" = list(
      ref(title, pages = "A606", author = paste(
        "Barrett, D. and Conner, M. D. and Slovis, M. D. and Johnson, M. D. and Meranze, M. D.")),
      ref(sub("mortality", "mortallity", title), pages = "A606", author = paste(
        "Barrett, D. and Conner, M. and Slovis, C. and Johnson, D. and Meranze, S."))),
    "a short title with volume and page range, issue numbers of the export" = list(
      ref("Intrapleural therapy", number = "825"), ref("Intrapleural therapy", number = "826"))
  )
  for (name in names(cases)) {
    expect_true(same_work(cases[[name]][[1]], cases[[name]][[2]]), label = name)
  }
})

test_that("different works that look alike stay apart", {
  cases <- list(
    "an erratum" = list(ref(title), ref(paste("Erratum:", title))),
    "a correction" = list(ref(title), ref(paste("Correction to", title))),
    "a reply" = list(ref(title), ref(paste("Reply to", title))),
    "a comment" = list(ref(title), ref(paste("Comment on", title))),
    "a retraction notice" = list(ref(title), ref(paste("Retraction notice:", title))),
    "the same title two years later" = list(ref(title), ref(title, year = "2014")),
    "the same title a year later in another venue" = list(
      ref(title, year = "2017", journal = "Stroke", volume = NA, pages = NA),
      ref(title, year = "2018", journal = "Americas Conference on Information Systems",
          volume = NA, pages = NA)),
    "a conference paper and the journal article" = list(
      ref(title, bibtype = "inproceedings", volume = NA, pages = NA),
      ref(title, volume = NA, pages = NA)),
    "different DOIs" = list(ref(title, doi = "10.1/a"), ref(title, doi = "10.1/b")),
    "parts of a series" = list(ref(paste(title, "FOCUS 1")), ref(paste(title, "FOCUS 2"))),
    "another volume" = list(ref(title, volume = "38"), ref(title, volume = "39")),
    "a conference abstract and the paper, other journal and pages" = list(
      ref(title, journal = "Canadian Journal of Neurological Sciences", pages = "S42"),
      ref(title, journal = "Stroke", pages = "e505")),
    "a short title reused by the same author" = list(
      ref("Stroke", volume = NA, pages = NA), ref("Stroke", volume = NA, pages = NA)),
    "other authors and other pages" = list(
      ref(title), ref(title, author = "Smith, John and Jones, K.", pages = "300-310")),
    "unrelated titles with the same identifier" = list(
      ref(title, doi = "10.1/a"), ref("Quantum chromodynamics on the lattice", doi = "10.1/a")),
    "a recurring section in two issues of a volume, authors unnamed" = list(
      ref("Addresses of officers, authors and others", author = "Anonymous", number = "2",
          pages = "2"),
      ref("Addresses of officers, authors and others", author = NA, number = "3", pages = "2")),
    "a short recurring title by the same author in two issues" = list(
      ref("Index of advertisers", author = "Smith, J.", number = "1", pages = NA),
      ref("Index of advertisers", author = "Smith, J.", number = "2", pages = NA)),
    "titles in Cyrillic that differ, whatever else agrees" = list(
      ref(cyrillic[[1]], pages = NA), ref(cyrillic[[2]], pages = NA)),
    "another part, numbered in digits" = list(
      ref(paste(title, "(part 2)")), ref(paste(title, "(part 3)")))
  )
  for (name in names(cases)) {
    expect_false(same_work(cases[[name]][[1]], cases[[name]][[2]]), label = name)
  }
})

test_that("groups are numbered by first appearance and every join is explained", {
  x <- rbind(ref(title), ref("A different work on stroke rehabilitation outcomes", pages = "7-9"),
             ref(paste0(title, ".")), ref("Yet another work on something else", pages = "1-5"),
             ref("A DIFFERENT WORK ON STROKE REHABILITATION OUTCOMES", pages = "7-9"))
  g <- find_duplicates(x)
  expect_identical(as.vector(g), c(1L, 2L, 1L, 3L, 2L))
  pairs <- attr(g, "pairs")
  expect_named(pairs, c("row1", "row2", "rule", "evidence"))
  expect_identical(pairs$row1, c(1L, 2L))
  expect_identical(pairs$row2, c(3L, 5L))
  expect_identical(pairs$rule, c("title+authors", "title+authors"))
  expect_identical(pairs$evidence[[1]],
                   "title=exact; year=same; authors=3/3; venue=agree; volume=agree; pages=agree")
  # A join against a difference says so.
  g <- find_duplicates(rbind(ref("Intrapleural therapy", number = "825"),
                             ref("Intrapleural therapy", number = "826")))
  expect_identical(attr(g, "pairs")$evidence,
                   paste0("title=exact; year=same; authors=3/3; venue=agree; volume=agree; ",
                          "issue=differ; pages=agree"))
})

test_that("a group never holds two records that contradict each other", {
  # The middle record, without a year, matches both; the other two are three
  # years apart, so at most one of them joins it.
  x <- rbind(ref(title, year = "2000"), ref(title, year = NA), ref(title, year = "2003"))
  g <- find_duplicates(x)
  expect_false(g[[1]] == g[[3]])
  expect_identical(nrow(attr(g, "pairs")), 1L)
})

test_that("columns are found by name in any case and may be missing", {
  x <- data.frame(TITLE = factor(c(title, toupper(title))), Year = c(2012, 2012),
                  Author = c("Zekry, D.", "Zekry, Dina"), ENTRYTYPE = "article")
  expect_identical(as.vector(find_duplicates(x)), c(1L, 1L))
  expect_identical(as.vector(find_duplicates(data.frame(doi = c("10.1/a", "10.1/A", NA)))),
                   c(1L, 1L, 2L))
  empty <- find_duplicates(ref(title)[0, ])
  expect_identical(as.vector(empty), integer(0))
  expect_identical(nrow(attr(empty, "pairs")), 0L)
  # booktitle stands in for a missing journal.
  x <- data.frame(title = title, author = "Deng, C.", year = 2017,
                  journal = c(NA, NA, "Stroke"),
                  booktitle = c("Americas Conference on Information Systems", NA, NA))
  expect_identical(as.vector(find_duplicates(x)), c(1L, 1L, 1L))
  # ... and for a blank one: two venues, a single author, so apart.
  x <- data.frame(title = title, author = "Deng, C.", year = 2017, journal = c("  ", NA),
                  booktitle = c("Americas Conference on Information Systems",
                                "International Stroke Conference"))
  expect_identical(as.vector(find_duplicates(x)), c(1L, 2L))
})

test_that("arguments of the wrong kind are refused, naming the argument", {
  expect_error(find_duplicates(list(title = "a")), "`x` must be a data frame of references",
               class = "morvanel_error_argument")
  expect_error(find_duplicates(data.frame(author = "Smith, J")),
               "`x` must have a `title`, `doi` or `pmid` column")
  x <- data.frame(id = 1:2)
  x$title <- list("a", "b")
  expect_error(find_duplicates(x), "`x$title` must be a vector of strings or numbers", fixed = TRUE)
  expect_error(merge_duplicates(ref(title), groups = c(1, 2)),
               "`groups` must hold one whole-number group id per row of `x`")
  expect_error(merge_duplicates(ref(title), groups = NA),
               "`groups` must hold one whole-number group id per row of `x`")
})

test_that("the native routine refuses fields it cannot read", {
  expect_error(dedup_native(list(title = 1), 1), "Field `title` must be a character vector.", fixed = TRUE)
  expect_error(dedup_native(list(title = "a", year = c("1", "2")), 1),
               "Every field must have one value per record.", fixed = TRUE)
  res <- dedup_native(list(doi = c("10.1/x", NA, "https://doi.org/10.1/X")), 3)
  expect_identical(res[[1]], c(1L, 2L, 1L))
})

test_that("hostile input: thousands of records under one title stay linear and exact", {
  n <- 5000
  x <- data.frame(title = "Stroke rehabilitation after the first year at home",
                  author = c("Smith, A.", "Jones, B.", "Garcia, C.", "Okafor, D.", "Lindqvist, E.",
                             "Tanaka, F.", "Novak, G.")[seq_len(n) %% 7 + 1],
                  year = 1990 + seq_len(n) %% 25, volume = NA, pages = NA)
  g <- find_duplicates(x)
  # Records agree with each other exactly when author and year agree.
  expect_identical(length(unique(g)), 175L)
  expect_true(all(tapply(paste(x$author, x$year), g, function(k) length(unique(k))) == 1L))
})

test_that("merging keeps the most complete value of each field", {
  x <- data.frame(
    bibkey = c("zekry2012a", "other2001", "zekry2012b", "zekry2012c"),
    title = c("Diabetes and mortality", "Another work entirely, on stroke",
              "Diabetes and mortality", "Diabetes and mortality"),
    author = c("Zekry, D. and Frangos, E.", "Smith, J.", "Zekry, Dina and Frangos, Emil", NA),
    journal = c("Diabetes Metab", "Stroke", "Diabetes & Metabolism", "Diabetes Metab"),
    pages = c("149-55", "1-2", "149-155", NA),
    note = c("Geriatrie", NA, "G\u00e9riatrie", ""),
    year = c(NA, 2001L, 2012L, 2012L),
    file = c("medline.nbib", "embase.ris", "embase.ris", "scopus.ris")
  )
  groups <- c(1L, 2L, 1L, 1L)
  m <- merge_duplicates(x, groups)
  expect_identical(nrow(m), 2L)
  expect_identical(m$author, c("Zekry, Dina and Frangos, Emil", "Smith, J."))
  expect_identical(m$journal, c("Diabetes & Metabolism", "Stroke"))
  expect_identical(m$pages, c("149-155", "1-2"))
  expect_identical(m$note, c("G\u00e9riatrie", NA))
  expect_identical(m$year, c(2012L, 2001L))
  expect_identical(m$merged_rows, c("1;3;4", "2"))
  expect_identical(m$merged_keys, c("zekry2012a;zekry2012b;zekry2012c", "other2001"))
  expect_identical(m$merged_files, c("medline.nbib;embase.ris;scopus.ris", "embase.ris"))
  # Group ids need not be numbered in order; the default finds them.
  expect_identical(merge_duplicates(x, c(7, 3, 7, 7))$merged_rows, c("1;3;4", "2"))
  expect_identical(nrow(merge_duplicates(ref(title)[c(1, 1), ])), 1L)
})

# The hand-labelled searches kept beside the repository (../shared/dedup).
dedup_dir <- function() {
  root <- normalizePath(file.path(testthat::test_path(), "..", ".."), mustWork = FALSE)
  file.path(root, "..", "shared", "dedup")
}

labelled_search <- function(name) read_labelled_search(file.path(dedup_dir(), name))

test_that("the labelled searches: no false merge, and most duplicates found", {
  skip_if_not(dir.exists(dedup_dir()), "the labelled searches (../shared/dedup) are not here")
  floor <- c(stroke = 0.9936, cytology_screening = 0.9922, respiratory = 0.9358)
  for (name in names(floor)) {
    s <- labelled_search(name)
    sc <- score_groups(find_duplicates(s$x), s$truth)
    expect_identical(sc[["false_merges"]], 0, label = paste(name, "false merges"))
    expect_gte(sc[["sensitivity"]], floor[[name]], label = paste(name, "sensitivity"))
  }
})

test_that("the labelled hard cases: same titles in other years or venues stay apart", {
  skip_if_not(dir.exists(dedup_dir()), "the labelled searches (../shared/dedup) are not here")
  s <- labelled_search("special_cases")
  g <- find_duplicates(s$x)
  id <- function(k) g[[which(s$x$ID == sprintf("id_%07d", k))]]
  expect_identical(id(1), id(2))
  expect_identical(id(5), id(6))
  # An introduction repeated the next year, a conference paper and the later
  # article, and the conference version of a journal paper.
  expect_false(id(3) == id(4))
  expect_false(id(9) == id(10))
  expect_false(id(12) == id(7))
  expect_false(id(12) == id(11))
})

test_that("issue, entry type, venue wording, meeting year and subtitle are weighed as evidence", {
  paper <- "How consumers perceive trustworthiness of providers in the sharing economy"
  meeting <- function(year, venue = "Americas Conference on Information Systems", ...) {
    ref(paper, author = "Deng, Chaoqun and Ravichandran, Thiagarajan", year = year,
        journal = venue, volume = NA, pages = NA, bibtype = "inproceedings", ...)
  }
  column <- function(title, number, pages, ...) {
    ref(title, author = "Rai, Arun", year = "2019", journal = "MIS Quarterly", volume = "43",
        number = number, pages = pages, ...)
  }
  cases <- list(
    # A column recurs in every issue of a volume under the same title and editor.
    list("a recurring column in two issues", FALSE,
         column("Editor's comments", "1", "iii-v"), column("Editor's comments", "2", "iii-vi")),
    list("a recurring column on the same pages of two issues", FALSE,
         column("Editor's comments", "1", "1-4"), column("Editor's comments", "2", "1-4")),
    list("a long recurring editorial in two issues, other pages", FALSE,
         column("Issues and opinions on the future of research in information systems", "1",
                "1-6"),
         column("Issues and opinions on the future of research in information systems", "2",
                "301-306")),
    list("two issues under one DOI", TRUE,
         column("Editor's comments", "1", NA, doi = "10.25300/MISQ/2019/43.1"),
         column("Editor's comments", "2", NA, doi = "10.25300/misq/2019/43.1")),
    # One database types the paper as a journal article, another as proceedings.
    list("article against inproceedings under one DOI", TRUE,
         ref(title, doi = "10.1/x", bibtype = "article", pages = NA),
         ref(title, doi = "10.1/x", bibtype = "inproceedings", pages = NA)),
    list("article against inproceedings on the same page range", TRUE,
         ref(title, bibtype = "article"), ref(title, bibtype = "inproceedings", volume = NA)),
    list("proceedings named with and without the edition", TRUE,
         ref(title, journal = "Proceedings of the 5th European Conference on Social Media",
             volume = NA, bibtype = "inproceedings"),
         ref(title, journal = "European Conference on Social Media", volume = NA,
             bibtype = "inproceedings")),
    list("proceedings named by acronym, the same pages", TRUE,
         ref(title, journal = "ECSM 2018 Proceedings", volume = NA, bibtype = "inproceedings"),
         ref(title, journal = "European Conference on Social Media", volume = NA,
             bibtype = "inproceedings")),
    list("another meeting's proceedings on other pages", FALSE,
         ref(title, journal = "European Conference on Information Systems", volume = NA,
             pages = "10-20", bibtype = "inproceedings"),
         ref(title, journal = "Americas Conference on Information Systems", volume = NA,
             pages = "30-40", bibtype = "inproceedings")),
    # Proceedings are dated by the meeting or by the publication.
    list("one meeting's paper dated a year apart, without pages", TRUE,
         meeting("2017"), meeting("2018", venue = "Proceedings of the Americas Conference on Information Systems")),
    list("the meeting's paper and the journal version a year later", FALSE,
         meeting("2003"),
         ref(paper, author = "Deng, Chaoqun and Ravichandran, Thiagarajan", year = "2004",
             journal = "Journal of Global Information Technology Management", volume = NA,
             pages = NA)),
    list("papers of the same title at two meetings a year apart", FALSE,
         meeting("2017"), meeting("2018", venue = "European Conference on Information Systems")),
    list("a track's introduction in two years", FALSE,
         ref("Introduction to the minitrack on crowdsourcing and the digital workforce",
             author = "Deng, Xuefei and Taylor, Joseph", year = "2021",
             journal = "Hawaii International Conference on System Sciences", volume = NA,
             pages = NA, bibtype = "inproceedings"),
         ref("Introduction to the minitrack on crowdsourcing and the digital workforce",
             author = "Deng, Xuefei and Taylor, Joseph", year = "2022",
             journal = "Hawaii International Conference on System Sciences", volume = NA,
             pages = NA, bibtype = "inproceedings")),
    list("one meeting's paper two years apart", FALSE, meeting("2016"), meeting("2018")),
    # A database drops the subtitle.
    list("a title without its subtitle, the same pages, one DOI", TRUE,
         ref(paste0(title, ": a cohort study of 400 patients in Geneva"), doi = "10.1/z",
             journal = "Diabetes Metab"),
         ref(title)),
    list("a title without its subtitle, other pages", FALSE,
         ref(paste0(title, ": a cohort study of 400 patients in Geneva"), pages = "200-210"),
         ref(title))
  )
  for (case in cases) {
    expect_identical(same_work(case[[3]], case[[4]]), case[[2]], label = case[[1]])
  }
})

test_that("a subtitle starts at a colon, a question mark or a spaced dash, not at a hyphen", {
  cuts <- c(": " = TRUE, "? " = TRUE, " - " = TRUE, " \u2013 " = TRUE, " \u2014 " = TRUE,
            "-" = FALSE, " -- " = FALSE, "; " = FALSE)
  for (sep in names(cuts)) {
    x <- rbind(ref(paste0(title, sep, "a cohort study of 400 patients in Geneva"),
                   pages = "200-210"),
               ref(title))
    near <- attr(find_duplicates(x), "near_misses")
    # Other pages keep the two apart; the main title alone makes them close.
    expect_identical(grepl("main title=agree", near$evidence), if (cuts[[sep]]) TRUE else logical(),
                     label = sep)
  }
})

test_that("close pairs kept apart are returned with what held them apart", {
  x <- rbind(ref("Editor's comments", author = "Rai, Arun", volume = "43", number = "1",
                 pages = "iii-v"),
             ref("Editor's comments", author = "Rai, Arun", volume = "43", number = "2",
                 pages = "iii-vi"),
             ref(title), ref(title, year = "2015"), ref(paste0(title, ".")))
  g <- find_duplicates(x)
  near <- attr(g, "near_misses")
  expect_named(near, c("row1", "row2", "evidence", "reason"))
  expect_identical(near$row1, c(1L, 3L, 4L))
  expect_identical(near$row2, c(2L, 4L, 5L))
  expect_identical(near$reason, c("issue differ", "years apart", "years apart"))
  # Rows that ended up in one group are no near miss, and every near miss
  # names two groups.
  expect_true(all(g[near$row1] != g[near$row2]))
  expect_match(near$evidence[[1]], "issue=differ", fixed = TRUE)
})

test_that("generated hard cases: look-alike works stay apart, variant exports are joined", {
  cases <- hard_cases()
  scores <- score_hard_cases(find_duplicates(cases), cases)
  expect_setequal(scores$kind, names(hard_case_kinds))
  for (k in seq_len(nrow(scores))) {
    expect_identical(scores$false_merges[[k]], 0, label = scores$kind[[k]])
    if (scores$same[[k]]) expect_identical(scores$sensitivity[[k]], 1, label = scores$kind[[k]])
  }
})

test_that("the groups, pairs and near misses do not depend on the number of threads", {
  cases <- hard_cases(per_kind = 40)
  one <- find_duplicates(cases, threads = 1)
  expect_identical(find_duplicates(cases, threads = 2), one)
  expect_identical(find_duplicates(cases, threads = 3), one)
  expect_error(find_duplicates(cases, threads = 0), class = "morvanel_error_argument")
  # Rows drawn again and again: records read in several chunks, blocks too
  # large to compare every pair, groups that contradict one another.
  set.seed(3)
  many <- cases[sample(nrow(cases), 35000, replace = TRUE), ]
  expect_identical(find_duplicates(many, threads = 2), find_duplicates(many, threads = 1))
  # A column R makes strings of only when read (years as numbers) is read
  # through R, the plain ones on the threads: the same result either way.
  years <- suppressWarnings(as.numeric(cases$year))
  lazy <- transform(cases, year = years)
  plain <- transform(cases, year = vapply(years, as.character, ""))
  expect_gt(sum(!is.na(years)), nrow(cases) / 2)
  expect_identical(find_duplicates(lazy, threads = 2), find_duplicates(plain, threads = 2))
})

test_that("large inputs show progress unless silenced, and the groups do not change", {
  cases <- hard_cases()
  run <- function(progress, from) {
    old <- options(morvanel.progress = progress, cli.progress_show_after = 0)
    on.exit(options(old))
    out <- testthat::capture_messages(
      g <- morvanel:::dedup_run(cases, threads = 2L, progress_from = from))
    list(g = g, out = out)
  }
  on <- run(TRUE, 0)
  expect_true(any(grepl("Finding duplicates", on$out, fixed = TRUE)))
  for (quiet in list(run(FALSE, 0), run(TRUE, nrow(cases) + 1))) {
    expect_identical(quiet$out, character(0))
    expect_identical(quiet$g, on$g)
  }
  # The native routine tells its steps in rising order, ending at the last,
  # and an error raised by the callback ends the run.
  native <- function(progress) {
    .Call(morvanel:::`_morvanel_dedup_cpp`, morvanel:::dedup_fields(cases), nrow(cases),
          character(), 2L, progress)
  }
  steps <- numeric()
  native(function(done) steps <<- c(steps, done))
  expect_false(is.unsorted(steps, strictly = TRUE))
  expect_identical(steps[[length(steps)]], 100)
  expect_error(native(function(done) if (done > 50) stop("halt")), "halt", fixed = TRUE)
})
