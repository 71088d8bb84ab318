# Every condition the package signals: its classes, the function it names,
# and the messages users read (pinned in _snaps/conditions.md).

# The condition `expr` signals first (an error or a warning), or NULL.
condition_of <- function(expr) {
  tryCatch(expr, error = identity, warning = identity)
}

# A new empty folder under the session's temporary directory, so that the
# snapshots name files by short relative paths whatever the machine.
temp_dir <- function() {
  dir <- tempfile("conditions")
  dir.create(dir)
  dir
}

# A small fit to call the methods of a fit on.
tiny_fit <- function() {
  m <- matrix(c(2, 1, 0, 1, 3, 1), 2, dimnames = list(c("d1", "d2"), c("a", "b", "c")))
  set.seed(1)
  fit_lda(m, k = 2, n_iter = 4, loglik_every = 2)
}

test_that("every error and warning is classed and names the exported function called", {
  fit <- tiny_fit()
  dir <- tempfile("conditions")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  exists <- file.path(dir, "exists.bib")
  writeLines("@misc{a, title = {A}}", exists)
  cases <- list(
    list(quote(read_bib(text = "@misc{a,}", clean = "x")), "morvanel_error_argument", "read_bib"),
    list(quote(read_bib(file.path(dir, "none.bib"))), "morvanel_error_file", "read_bib"),
    list(quote(read_bib(text = "@misc{a, title = {A")), "morvanel_warning_cut_short", "read_bib"),
    list(quote(read_bib(text = "TY  - JOUR\nER  -")), "morvanel_warning_no_records", "read_bib"),
    list(quote(read_refs(1)), "morvanel_error_argument", "read_refs"),
    list(quote(read_refs(text = "TY  - JOUR", format = "nope")), "morvanel_error_argument",
         "read_refs"),
    list(quote(read_refs(file.path(dir, "none.ris"))), "morvanel_error_file", "read_refs"),
    list(quote(convert_refs(text = "TY  - JOUR", encoding = NA)), "morvanel_error_argument",
         "convert_refs"),
    list(quote(write_bib(1, exists)), "morvanel_error_argument", "write_bib"),
    list(quote(write_bib("@misc{b,}", exists)), "morvanel_error_exists", "write_bib"),
    list(quote(write_ris(1, exists)), "morvanel_error_argument", "write_ris"),
    list(quote(fit_lda(matrix(1, 1, 1), k = 0)), "morvanel_error_argument", "fit_lda"),
    list(quote(predict(fit, newdata = list(0))), "morvanel_error_argument", "predict"),
    list(quote(perplexity(fit, newdata = "text", n_iter = -1)), "morvanel_error_argument",
         "perplexity"),
    list(quote(top_terms(1)), "morvanel_error_argument", "top_terms"),
    list(quote(augment(fit)), "morvanel_error_argument", "augment"),
    list(quote(cosine_sim(list(ids = list(1), weights = list()))), "morvanel_error_argument",
         "cosine_sim"),
    list(quote(nearest_neighbors(diag(2), k = -1)), "morvanel_error_argument",
         "nearest_neighbors"),
    list(quote(find_duplicates(data.frame(x = 1))), "morvanel_error_argument", "find_duplicates"),
    list(quote(merge_duplicates(data.frame(title = "a"), groups = 1:2)),
         "morvanel_error_argument", "merge_duplicates"),
    list(quote(split_names(1)), "morvanel_error_argument", "split_names")
  )
  for (case in cases) {
    cnd <- condition_of(eval(case[[1]]))
    label <- deparse(case[[1]])
    kind <- if (startsWith(case[[2]], "morvanel_error")) "morvanel_error" else "morvanel_warning"
    expect_s3_class(cnd, c(case[[2]], kind))
    expect_identical(conditionCall(cnd), call(case[[3]]), info = label)
  }
})

test_that("an error noticed deep inside names the function the user called", {
  inner <- function() read_bib(text = "@misc{a,}", clean = "x")
  outer <- function() lapply(1, function(i) inner())
  expect_identical(conditionCall(condition_of(outer())), quote(read_bib()))
  # An argument R evaluates for the user is the inner function's; a reader
  # that read_refs() runs for a file is read_refs()'s.
  nested <- condition_of(write_bib(read_bib(text = "@misc{a,}", clean = "x"), tempfile()))
  expect_identical(conditionCall(nested), quote(read_bib()))
  broken_xml <- tempfile(fileext = ".xml")
  writeLines("<xml><records><record><titles>", broken_xml)
  expect_identical(conditionCall(condition_of(read_refs(broken_xml))), quote(read_refs()))
  # Internal helpers called on their own name no function.
  expect_null(conditionCall(condition_of(morvanel:::check_flag(NA, "x"))))
})

test_that("a parser's warning about a file is classed and names the file; ours pass as they are", {
  run <- function(expr) morvanel:::parser_warnings("file 'a.csv' read as scopus_csv", expr)
  w <- condition_of(run(warning("Stopped early on line 3.")))
  expect_s3_class(w, c("morvanel_warning_parser", "morvanel_warning"))
  expect_identical(conditionMessage(w), "File 'a.csv' read as scopus_csv: Stopped early on line 3.")
  own <- condition_of(run(morvanel:::warn_morvanel("cut", "morvanel_warning_cut_short")))
  expect_s3_class(own, "morvanel_warning_cut_short")
  expect_false(inherits(own, "morvanel_warning_parser"))
  expect_identical(suppressWarnings(run(7)), 7)
})

test_that("a message is data: braces and backticks are shown as given", {
  msgs <- c("@article{key, title = {A}} has {no} end",
            "`x` must be one of \"{\", \"}\"",
            "entry {glue::glue('x')} is text")
  for (m in msgs) {
    e <- condition_of(morvanel:::abort_morvanel(m))
    w <- condition_of(morvanel:::warn_morvanel(m, "morvanel_warning_cut_short"))
    expected <- morvanel:::as_sentence(m)
    expect_identical(conditionMessage(e), expected)
    expect_identical(conditionMessage(w), expected)
  }
})

test_that("messages are made sentences: capital first word unless it is code, a full stop", {
  cases <- list(
    c("cannot read file 'a.bib'", "Cannot read file 'a.bib'."),
    c("`x` must be a data frame", "`x` must be a data frame."),
    c("read_refs() reads exports", "read_refs() reads exports."),
    c("x$ids must be a list", "x$ids must be a list."),
    c("Word id out of range.", "Word id out of range."),
    c("is it a file?", "Is it a file?")
  )
  for (case in cases) expect_identical(morvanel:::as_sentence(case[[1]]), case[[2]])
  bullets <- morvanel:::as_sentence(c("two problems", i = "see the docs"))
  expect_identical(bullets, c("Two problems.", i = "See the docs"))
})

test_that("errors of the native code keep their text and gain the class of their kind", {
  native <- function(routine, ...) {
    fn <- getNativeSymbolInfo(routine, "morvanel")
    list(raw = condition_of(.Call(fn, ...)),
         classed = condition_of(morvanel:::native_errors(.Call(fn, ...))))
  }
  cases <- list(
    list("_morvanel_cosine_sparse_cpp", list(list(3L), list(1), 3L), "morvanel_error_argument"),
    list("_morvanel_cosine_sparse_cpp", list(list(0L), list(1), -1L), "morvanel_error_argument"),
    list("_morvanel_cosine_sparse_cpp", list(list("a"), list(1), 3L), "morvanel_error_argument"),
    list("_morvanel_lda_gibbs_cpp", list(list(5L), 2L, 2L, 0.1, 0.1, 1L, 1L),
         "morvanel_error_argument"),
    list("_morvanel_bib_parse_cpp", list(NULL, TRUE), "morvanel_error_argument"),
    list("_morvanel_bib_parse_cpp", list("x", c(TRUE, FALSE)), "morvanel_error_argument"),
    list("_morvanel_tagged_read_cpp", list("x", "nope"), "morvanel_error_argument"),
    list("_morvanel_tagged_table_cpp", list(c("a", "b")), "morvanel_error_argument"),
    list("_morvanel_tagged_table_cpp", list(NA_character_), "morvanel_error_argument"),
    list("_morvanel_dedup_cpp", list(list(title = 1), 1, character(), 1L, NULL),
         "morvanel_error_argument")
  )
  for (case in cases) {
    got <- do.call(native, c(case[[1]], case[[2]]))
    expect_s3_class(got$raw, "C++Error")
    expect_s3_class(got$classed, c(case[[3]], "morvanel_error"))
    expect_identical(conditionMessage(got$classed), conditionMessage(got$raw), info = case[[1]])
  }
  expect_identical(morvanel:::native_error_classes[["std::length_error"]], "morvanel_error_limit")
  # An error of ours raised while the arguments are computed keeps its class.
  ours <- condition_of(morvanel:::native_errors(
    .Call(getNativeSymbolInfo("_morvanel_split_names_cpp", "morvanel"),
          morvanel:::abort_morvanel("`x` is wrong", "morvanel_error_file"))))
  expect_s3_class(ours, "morvanel_error_file")
  expect_false(inherits(ours, "morvanel_error_internal"))
  # A negative vocabulary says so, in the words of the routine, not of a container.
  expect_identical(conditionMessage(native("_morvanel_cosine_sparse_cpp", list(), list(), -1L)$raw),
                   "`vocab_size` must not be negative.")
})

test_that("messages users read from the readers", {
  old <- setwd(temp_dir())
  on.exit(setwd(old), add = TRUE)
  writeLines(c("Some notes", "on no format at all"), "notes.txt")
  writeLines("<xml><records><record><titles>", "broken.xml")
  expect_snapshot(error = TRUE, read_bib("none.bib"))
  expect_snapshot(error = TRUE, read_bib(text = "@misc{a,}", clean = "x"))
  expect_snapshot(error = TRUE, read_bib(text = "@misc{a,}", encoding = "no-such-encoding"))
  expect_snapshot(x <- read_bib(text = c("@misc{a, title = {A", "@misc{b, title = {B")))
  expect_snapshot(x <- read_bib(text = "TY  - JOUR\nER  -"))
  expect_snapshot(x <- read_bib(text = "just words"))
  expect_snapshot(error = TRUE, read_refs(1))
  expect_snapshot(error = TRUE, read_refs("notes.txt"))
  # The parser's own words depend on the version of libxml2.
  expect_snapshot(error = TRUE, read_refs("broken.xml", format = "endnote_xml"),
                  transform = function(x) sub("(as endnote_xml: ).*", "\\1<parser message>", x))
  expect_snapshot(error = TRUE, read_refs(text = "TY  - JOUR", format = "nope"))
  expect_snapshot(error = TRUE, convert_refs(text = "TY  - JOUR", output = NA))
})

test_that("messages users read from the writers", {
  old <- setwd(temp_dir())
  on.exit(setwd(old), add = TRUE)
  writeLines("@misc{old, title = {Old}}", "old.bib")
  expect_snapshot(error = TRUE, write_bib(1, "new.bib"))
  expect_snapshot(error = TRUE, write_bib("@misc{a, title = {A}}", "old.bib"))
  expect_snapshot(error = TRUE, write_bib(data.frame(bibtype = "misc", bibkey = c("a", "a")),
                                          "new.bib"))
  expect_snapshot(error = TRUE, write_bib(data.frame(bibtype = "misc", bibkey = "a"), "."))
  expect_snapshot(error = TRUE, write_ris(list(), "new.ris"))
})

test_that("messages users read from topic models and similarity", {
  fit <- tiny_fit()
  expect_snapshot(error = TRUE, fit_lda(matrix(1, 1, 1), k = 0))
  expect_snapshot(error = TRUE, fit_lda(matrix(-1, 2, 2), k = 2))
  expect_snapshot(error = TRUE, predict(fit, newdata = list(0)))
  expect_snapshot(error = TRUE, predict(fit, newdata = 1:3))
  expect_snapshot(error = TRUE, top_terms(fit, n = "a"))
  expect_snapshot(error = TRUE, cosine_sim(list(ids = list(1:2), weights = list(1))))
  expect_snapshot(error = TRUE, cosine_sim("a"))
  expect_snapshot(error = TRUE, nearest_neighbors(diag(2), k = -1))
  expect_snapshot(error = TRUE, nearest_neighbors(diag(2), y = list(ids = list(1), weights = list(1))))
})

test_that("messages users read from duplicate detection", {
  expect_snapshot(error = TRUE, find_duplicates(1))
  expect_snapshot(error = TRUE, find_duplicates(data.frame(x = 1)))
  expect_snapshot(error = TRUE, find_duplicates(data.frame(title = I(list(1)))))
  expect_snapshot(error = TRUE, merge_duplicates(data.frame(title = "a"), groups = 1:2))
})
