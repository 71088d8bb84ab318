# Cited references: parsing the databases' forms, linking them to works,
# and the networks over a table that holds one paper from two databases.

test_that("reference strings of each database read into their fields", {
  cases <- list(
    list("Beauquier D, 2002, ANN PURE APPL LOGIC, V113, P13, DOI 10.1016/S0168-0072(01)00049-5",
         "wos", "Beauquier D", "2002", "ANN PURE APPL LOGIC", "113", "13",
         "10.1016/s0168-0072(01)00049-5", NA),
    list("Almeida F. C. de, 2019, RAEGA O ESPACO GEOGR, V46, P113, DOI [10.5380/raega.v46i3.67075, DOI 10.5380/RAEGA.V46I3.67076]",
         "wos", "Almeida F. C. de", "2019", "RAEGA O ESPACO GEOGR", "46", "113",
         "10.5380/raega.v46i3.67075", "10.5380/raega.v46i3.67076"),
    list("Alamanos A, 2021, HYDROLOGY-BASEL, V8, DOI 10.3390/hydrology8010040",
         "wos", "Alamanos A", "2021", "HYDROLOGY-BASEL", "8", NA, "10.3390/hydrology8010040", NA),
    list("Lehmann E.L., 1999, ELEMENTS LARGE SAMPL", "wos", "Lehmann E.L.", "1999",
         "ELEMENTS LARGE SAMPL", NA, NA, NA, NA),
    list("Smith J, 2020, PLOS ONE, V15, ARTN e0231234", "wos", "Smith J", "2020", "PLOS ONE",
         "15", "e0231234", NA, NA),
    list("Alt, Leonardo S., SolCMC: Solidity Compiler's Model Checker, Lecture Notes in Computer Science, 13371 LNCS, pp. 325-338, (2022)",
         "scopus", "Alt, Leonardo S.", "2022", "Lecture Notes in Computer Science", "13371",
         "325", NA, NA),
    list("Glässer, Uwe, Abstract communication model for distributed systems, IEEE Transactions on Software Engineering, 30, 7, pp. 458-472, (2004)",
         "scopus", "Glässer, Uwe", "2004", "IEEE Transactions on Software Engineering", "30",
         "458", NA, NA),
    list("Design and Validation Methods, (1995)", "scopus", NA, "1995", NA, NA, NA, NA,
         NA),
    list("WUNDER, S., The efficiency of payments for environmental services in tropical conservation (2007) Conservation Biology, 21 (1), pp. 48-58. , https://doi.org/10.1111/j.1523-1739.2006.00559.x",
         "scopus_old", "WUNDER, S.", "2007", "Conservation Biology", "21", "48",
         "10.1111/j.1523-1739.2006.00559.x", NA),
    list("Osuna, V.R., Börner, J., Priority areas for watershed service conservation (2014) Ecol. Processes, 3, p. 16",
         "scopus_old", "Osuna, V.R.", "2014", "Ecol. Processes", "3", "16", NA, NA),
    list("Owens, PN, Blake, WH, Fingerprinting the sources of soils (2016) Earth-Science Rev, 162, pp. 1-20",
         "scopus_old", "Owens, PN", "2016", "Earth-Science Rev", "162", "1", NA, NA),
    list("003-535-885-310-778", "lens", NA, NA, NA, NA, NA, NA, NA)
  )
  refs <- cited_references(data.frame(cr = vapply(cases, `[[`, "", 1L)))
  expect_identical(refs$row, seq_along(cases))
  fields <- c("form", "author", "year", "source", "volume", "page", "doi", "doi_alt")
  for (k in seq_along(cases)) {
    expected <- setNames(lapply(cases[[k]][-1], as.character), fields)
    expect_identical(as.list(refs[k, fields]), expected, label = cases[[k]][[1]])
  }
  expect_identical(refs$lens[12], "003-535-885-310-778")
})

test_that("fields split into their references, WoS BibTeX at the periods that end one", {
  wos_bib <- paste("Almeida F. C. de, 2019, RAEGA, V46, P113.",
                   "Fleishman E, 2000, ECOL APPL, V10, P569, DOI 10.1890/1051-0761(2000)010[0569:ANMFSO]2.0.CO;2.",
                   "Brooks K. N., 2012, HYDROLOGY MANAGEMENT, V4.")
  x <- data.frame(`cited-references` = c(wos_bib, NA, "A B, 2001, J X, V1, P2; C D, 2002, J Y, V3, P4"),
                  check.names = FALSE)
  refs <- cited_references(x)
  expect_identical(refs$row, c(1L, 1L, 1L, 3L, 3L))
  expect_identical(refs$author, c("Almeida F. C. de", "Fleishman E", "Brooks K. N.", "A B", "C D"))
  expect_identical(refs$doi[2], "10.1890/1051-0761(2000)010[0569:anmfso]2.0.co;2")
  expect_warning(cited_references(data.frame(cr = " ; ")), class = "morvanel_warning_no_references")
  expect_error(cited_references(data.frame(title = "x")), class = "morvanel_error_argument")
  expect_error(cited_references(data.frame(cr = "x"), column = "nope"),
               class = "morvanel_error_argument")
})

# One work written in the forms of both databases: abbreviated and full
# journal titles, accents and initials, page forms.
variant_refs <- function() {
  works <- data.frame(
    wos_author = c("Garcia-Lopez J", "Muller H", "Smith JA", "van der Berg P", "Kruskal WH"),
    scopus_author = c("García-López, José", "Müller, Hans", "Smith, J.A.", "van der Berg, Piet",
                      "Kruskal, W.H."),
    year = c("2001", "1999", "2010", "2015", "1952"),
    wos_source = c("J AM CHEM SOC", "P NATL ACAD SCI USA", "COMPUT GEOSCI-UK",
                   "LECT NOTES COMPUT SC", "J AM STAT ASSOC"),
    full_source = c("Journal of the American Chemical Society",
                    "Proceedings of the National Academy of Sciences of the United States of America",
                    "Computers & Geosciences", "Lecture Notes in Computer Science",
                    "Journal of the American Statistical Association"),
    iso_source = c("J. Am. Chem. Soc.", "Proc. Natl. Acad. Sci. U.S.A.", "Comput. Geosci.",
                   "Lect. Notes Comput. Sci.", "J. Am. Stat. Assoc."),
    volume = c("123", "96", "36", "9001", "47"), page = c("45", "1020", "7", "101", "583"),
    stringsAsFactors = FALSE)
  with(works, data.frame(
    work = rep(seq_len(nrow(works)), 4),
    cr = c(sprintf("%s, %s, %s, V%s, P%s", wos_author, year, wos_source, volume, page),
           sprintf("%s, A title, %s, %s, 2, pp. %s-%d, (%s)", scopus_author, full_source, volume,
                   page, as.integer(page) + 9L, year),
           sprintf("%s, A title (%s) %s, %s (2), pp. %s-%d", sub(",\\s*(.).*$", ", \\1.", scopus_author),
                   year, iso_source, volume, page, as.integer(page) + 9L),
           sprintf("%s, %s, %s, V%s, P%s", wos_author, year, wos_source, volume,
                   as.integer(page) + 1L)),
    same = rep(c(TRUE, TRUE, TRUE, FALSE), each = nrow(works)), stringsAsFactors = FALSE))
}

test_that("the forms of one work link to one key, another page to another", {
  v <- variant_refs()
  v$cr[v$work == 3 & !v$same] <- sub("V36", "V37", v$cr[v$work == 3 & !v$same])
  cit <- link_citations(data.frame(cr = v$cr)[0, , drop = FALSE], cited_references(data.frame(cr = v$cr)))
  work <- cit$refs$work
  for (w in unique(v$work)) {
    expect_length(unique(work[v$work == w & v$same]), 1L)
    expect_false(any(work[v$work == w & !v$same] %in% work[v$work == w & v$same]))
  }
  expect_length(unique(work[v$same]), length(unique(v$work)))
  joined <- cit$links[cit$links$rule == "author+year+volume+page", ]
  expect_true(all(grepl("^author=[A-Z]+ [A-Z]; year=[0-9]{4}; volume=([0-9]+)\\|\\1; page=([0-9]+)\\|\\2; source=",
                        joined$evidence)))
})

test_that("a DOI link never contradicts the DOIs, and an unsure page-less link is not made", {
  base <- "Smith J, 2001, J AM CHEM SOC, V123, P45"
  cr <- c(paste0(base, ", DOI 10.1000/a"), paste0(base, ", DOI 10.1000/b"), base,
          "Smith J, 2001, J AM CHEM SOC, V123", "Smith J, 2001, J AM CHEM SOC, V123, P99",
          "Doe A, 1999, NATURE, V3, P7, DOI 10.1000/A", "Lee K, 2005, SCIENCE, V9, P1, DOI 10.1000/b")
  refs <- cited_references(data.frame(cr = cr))
  cit <- link_citations(data.frame(cr = cr)[0, , drop = FALSE], refs)
  w <- cit$refs$work
  by_work <- tapply(refs$doi, w, function(d) length(unique(d[!is.na(d)])))
  expect_true(all(by_work <= 1))
  expect_identical(w[6], w[1])  # DOIs compare without case
  expect_identical(w[7], w[2])
  expect_false(w[1] == w[2])
  # Two works fit the reference without a page: it stays apart.
  expect_false(w[4] %in% w[-4])
  doi_links <- cit$links[cit$links$rule == "doi", ]
  expect_identical(refs$doi[doi_links$ref], refs$doi[doi_links$partner_ref])
})

# Three records: paper 1 read from WoS and from Scopus (merged into one row
# holding both reference lists), paper 2 and paper 3 from WoS.
merged_table <- function() {
  data.frame(
    author = c("Smith, John and Doe, Ann", "Doe, Ann", "Lee, Kim"),
    year = c("2010", "2012", "2015"), journal = c("Ecological Economics", "Nature", "Science"),
    volume = c("69", "3", "9"), pages = c("1202-1208", "7-9", "1-5"),
    doi = c(NA, NA, "10.1000/lee"), times_cited = c("40", "5", "1"),
    cited_references = c(
      "Wunder S, 2007, CONSERV BIOL, V21, P48; Engel S, 2008, ECOL ECON, V65, P663",
      "Wunder S, 2007, CONSERV BIOL, V21, P48; Engel S, 2008, ECOL ECON, V65, P663; Smith J, 2010, ECOL ECON, V69, P1202",
      "Smith J, 2010, ECOL ECON, V69, P1202; DOE A, 2012, NATURE, V3, P7"),
    references = c(paste("Wunder, S., The efficiency of payments (2007) Conservation Biology, 21 (1), pp. 48-58;",
                         "Engel, S., Pagiola, S., Designing payments (2008) Ecological Economics, 65, pp. 663-674"),
                   NA, NA),
    stringsAsFactors = FALSE)
}

test_that("a record holding two databases' references cites each work once", {
  x <- merged_table()
  cit <- link_citations(x)
  expect_identical(sum(cit$refs$repeated), 2L)
  wos_only <- link_citations(x, cited_references(x, "cited_references"))
  cc <- citation_network(cit, "cocitation")
  cc_wos <- citation_network(wos_only, "cocitation")
  expect_identical(dim(cc), dim(cc_wos))
  expect_equal(as.matrix(unname(cc)), as.matrix(unname(cc_wos)))
  coupling <- citation_network(cit, "coupling")
  expect_equal(unname(Matrix::diag(coupling)), c(2, 3, 2))
  expect_equal(coupling[1, 2], 2)
  expect_identical(edge_documents(cc, 1, 2), c(1L, 2L))
  expect_identical(edge_documents(coupling, 1, 2)$label,
                   c("Wunder S, 2007, CONSERV BIOL, V21, P48", "Engel S, 2008, ECOL ECON, V65, P663"))
})

test_that("merging keeps both databases' reference lists, and each work counts once", {
  wos <- "Wunder S, 2007, CONSERV BIOL, V21, P48; Engel S, 2008, ECOL ECON, V65, P663"
  scopus <- paste("Wunder, S., The efficiency of payments (2007) Conservation Biology, 21 (1),",
                  "pp. 48-58; Pagiola, S., Payments (2005) World Development, 33, pp. 237-253")
  x <- data.frame(title = c("Paper", "Paper"), cited_references = c(wos, scopus),
                  stringsAsFactors = FALSE)
  merged <- merge_duplicates(x, c(1L, 1L))
  expect_identical(merged$cited_references, paste(wos, scopus, sep = "; "))
  cit <- link_citations(merged)
  # Wunder is in both lists: one citation; Engel and Pagiola each in one.
  expect_identical(sum(!cit$refs$repeated), 3L)
  expect_identical(sort(cit$works$citations), c(1L, 1L, 1L))
  # The same list twice is kept once.
  expect_identical(merge_duplicates(x[c(1, 1), ], c(1L, 1L))$cited_references, wos)
})

test_that("records are cited works: direct citations and local counts", {
  cit <- link_citations(merged_table())
  direct <- citation_network(cit, "direct")
  expect_equal(as.matrix(unname(direct)), rbind(c(0, 0, 0), c(1, 0, 0), c(1, 1, 0)))
  counts <- citation_counts(cit)
  expect_identical(counts$row, c(1L, 2L, 3L))
  expect_identical(counts$local, c(2L, 1L, 0L))
  expect_identical(counts$global, c(40, 5, 1))
  behind <- edge_documents(direct, 3, 1)
  expect_identical(behind$rule, "author+year+volume+page")
  expect_true(any(cit$links$partner_record %in% 1L | cit$links$record %in% 1L))
  top <- most_cited(cit, 2)
  expect_identical(top$citations, c(2L, 2L))
  expect_error(citation_network(cit, "nope"), class = "morvanel_error_argument")
  expect_error(citation_network(list()), class = "morvanel_error_argument")
  expect_error(edge_documents(direct, 9, 1), class = "morvanel_error_argument")
  expect_invisible(plot_citation_network(direct))
})

test_that("networks convert to igraph", {
  skip_if_not_installed("igraph")
  cit <- link_citations(merged_table())
  g <- as_igraph(citation_network(cit, "direct"))
  expect_true(igraph::is_directed(g))
  expect_identical(igraph::ecount(g), 3)
})

test_that("what exports do to DOIs and to titles before the source is undone", {
  cases <- list(
    list("Fearnside, P., Environmentalists split (2001) Environ. Conserv, 28, pp. 295-299. , doi:10.1017/ S0376892901000315",
         "10.1017/s0376892901000315", "Environ. Conserv", "28", "295"),
    list("Fearnside, P., Deforestation (2005) Conserv. Biol, 19, pp. 680-688. , doi:10.1111/j.1523- 1739.2005.00697.x",
         "10.1111/j.1523-1739.2005.00697.x", "Conserv. Biol", "19", "680"),
    list("Grieg-Gran, M., How can markets help (2005) World Dev, 33, pp. 1511-1527. , doi:10.1016/j. worlddev.2005.05.002",
         "10.1016/j.worlddev.2005.05.002", "World Dev", "33", "1511"),
    list("Stickler, C.M., Dependence of hydropower (2013) PNAS, 110, pp. 9601-9606. , https://doi.org/10.1073/pnas.1215331110/-/DCSupplemental",
         "10.1073/pnas.1215331110", "PNAS", "110", "9601"),
    list("Ahmadi, B., Revisiting drought (2019) Hydrol. Process., 33, pp. 1492-1505. , doi:10.1002/hyp.13417/",
         "10.1002/hyp.13417", "Hydrol. Process.", "33", "1492"),
    list("Betts, R., Effects of degradation (2008) Phil. Trans. R. Soc. B, 363, pp. 1873-1883. , doi:10.1098/rstb.2007.0027. 2008",
         "10.1098/rstb.2007.0027", "Phil. Trans. R. Soc. B", "363", "1873"),
    list("Walling, DE., Fingerprinting sediment (1999) Hydrol Process, 13, pp. 955-975. , https://doi.org/10.1002/(SICI)1099-1085(199905)13:7<955::AID-HYP784>3.0.CO;2-G",
         "10.1002/(sici)1099-1085(199905)13:7<955::aid-hyp784>3.0.co;2-g", "Hydrol Process", "13", "955"),
    list("Walling DE, 1999, HYDROL PROCESS, V13, P955, DOI 10.1002/(SICI)1099-1085(199905)13:7&lt;955::AID-HYP784&gt;3.0.CO;2-G",
         "10.1002/(sici)1099-1085(199905)13:7<955::aid-hyp784>3.0.co;2-g", "HYDROL PROCESS", "13", "955"),
    list("Norgaard, R.B., Ecosystem services (2010) From eye-opening metaphor to complexity blinder. Ecol Econ, 69 (6), pp. 1219-1227",
         NA, "Ecol Econ", "69", "1219"),
    list("Vadjunec, J., Rubber tapper citizens (2011) Emerging places, policies, and shifting rural-urban identities in Acre, Brazil. J Cult Geogr, 28 (1), pp. 73-98",
         NA, "J Cult Geogr", "28", "73"),
    list("Zanella, M., Why do farmers join (2014) Ecological Economics, , http://dx.doi.org/10.1016/j.ecolecon.2014.06.004, Accessed June 25, 2014",
         "10.1016/j.ecolecon.2014.06.004", "Ecological Economics", NA, NA),
    list("Hein, L., Ecosystems and human well-being (2005) Island Press, Washington DC",
         NA, "Island Press", NA, NA)
  )
  refs <- cited_references(data.frame(cr = paste(vapply(cases, `[[`, "", 1L), collapse = "; ")))
  expect_identical(nrow(refs), length(cases))
  for (k in seq_along(cases)) {
    expect_identical(unname(unlist(refs[k, c("doi", "source", "volume", "page")])),
                     unlist(lapply(cases[[k]][-1], as.character)), label = cases[[k]][[1]])
  }
  # The two spellings of a DOI in brackets, broken at a period, stay in one
  # WoS BibTeX reference.
  bib <- paste("PRADO R.B., 2019, CADERNOS CIENCIA TEC, V36, DOI [10.35977/0104-1096. cct2019.v36.26444,",
               "DOI 10.35977/0104-1096.CCT2019.V36.26444]. Ribeiro MC, 2009, BIOL CONSERV, V142, P1141.")
  refs <- cited_references(data.frame(`cited-references` = bib, check.names = FALSE))
  expect_identical(refs$author, c("PRADO R.B.", "Ribeiro MC"))
  expect_identical(refs$doi[1], "10.35977/0104-1096.cct2019.v36.26444")
})

test_that("years one apart join only when author, volume, page and sources agree", {
  cr <- c("Wunder S, 2007, CONSERV BIOL, V21, P48",
          "Wunder, S., The efficiency of payments (2006) Conserv. Biol, 21, pp. 48-58",
          "Wunder S, 2005, CONSERV BIOL, V21, P48",
          "Wunder S, 2008, ECOL ECON, V21, P48",
          "Wunder S, 2006, CONSERV BIOL, V21, P49")
  x <- data.frame(cr = cr)
  cit <- link_citations(x[0, , drop = FALSE], cited_references(x))
  w <- cit$refs$work
  expect_identical(w[2], w[1])
  expect_false(any(w[3:5] %in% w[1]))
  joined <- cit$links[cit$links$rule == "author+volume+page, year apart", ]
  expect_identical(joined$evidence[joined$ref == 2],
                   "author=WUNDER S; year=2006|2007; volume=21|21; page=48|48; source=CONSERV BIOL~CONSERV BIOL")
})

test_that("a Lens table read as CSV links its records by Lens id", {
  x <- data.frame(
    lens_id = c("003-535-885-310-778", "011-222-333-444-55X", "020-000-000-000-001"),
    title = c("Citing", "Cited by both", "Cited by none"), format = "csv",
    cited_references = c("011-222-333-444-55X; 150-000-000-000-007",
                         "150-000-000-000-007", NA),
    stringsAsFactors = FALSE)
  refs <- cited_references(x)
  expect_identical(refs$row, c(1L, 1L, 2L))
  expect_identical(unique(refs$form), "lens")
  expect_identical(refs$lens, c("011-222-333-444-55X", "150-000-000-000-007",
                                "150-000-000-000-007"))
  cit <- link_citations(x, refs)
  expect_identical(cit$refs$work[2], cit$refs$work[3])
  expect_identical(cit$records$local, c(0L, 1L, 0L))
  expect_identical(cit$links$rule[cit$links$record %in% 2L], "lens")
  direct <- citation_network(cit, "direct")
  expect_equal(as.matrix(unname(direct)), rbind(c(0, 1, 0), c(0, 0, 0), c(0, 0, 0)))
})

test_that("a WoS placeholder source meets a book or thesis, never an article", {
  cr <- c("Bade H, 2012, THESIS",
          "Bade, H., (2012) Aid in a Rush: A Case Study of a Partnership, , MPhil thesis, University of Oslo",
          "Tucci C. E. M., 2006, AVALIACAO AMBIENTAL",
          "Tucci, C.E.M., Mendes, C.A., (2006) Avaliação Ambiental Integrada de Bacia Hidrográfica, , 2th ed.",
          "Lee K, 2010, THESIS",
          "Lee K, 2010, ECOL ECON, V69, P12")
  x <- data.frame(cr = cr)
  refs <- cited_references(x)
  expect_identical(refs$volume[4], NA_character_)
  w <- link_citations(x[0, , drop = FALSE], refs)$refs$work
  expect_identical(w[2], w[1])
  expect_identical(w[4], w[3])
  expect_false(w[5] == w[6])
})
