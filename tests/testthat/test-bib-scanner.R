test_that("entries, directives and recovery follow the scanning rules", {
  e <- function(type, key, ...) c(bibtype = type, bibkey = key, c(...))
  cases <- list(
    list("no at sign at all", list()),
    list("", list()),
    list("@ARTICLE {Smith2020 ,  TITLE = {A Title}, Year = 2020}",
         list(e("article", "Smith2020", title = "A Title", year = "2020"))),
    list("@book(key, title = {A (B) D})",
         list(e("book", "key", title = "A (B) D"))),
    list("@book(key, note = x) trailing", list(e("book", "key", note = "x"))),
    list("@misc{k, a = jan, b = Jan, c = JAN, d = {jan}, e = \"jan\", f = jan # { 1}}",
         list(e("misc", "k", a = "January", b = "January", c = "January",
                d = "jan", e = "jan", f = "January 1"))),
    list(c("@misc{a, publisher = ACM}", "@string{ACM = {ACM Press}}",
           "@misc{b, publisher = acm, p2 = ACM}"),
         list(e("misc", "a", publisher = "ACM"),
              e("misc", "b", publisher = "ACM Press", p2 = "ACM Press"))),
    list("@string{jan = {Janvier}} @misc{k, month = jan, m2 = feb}",
         list(e("misc", "k", month = "Janvier", m2 = "February"))),
    list("@STRING ( x = \"X\" # y , z = {Z}) @misc{k, a = x, b = z}",
         list(e("misc", "k", a = "Xy", b = "z"))),
    list("@string{noequals} @misc{k, a = noequals}", list(e("misc", "k", a = "noequals"))),
    list("@misc{k, title = \"The {RNA} World\", t2 = {The {RNA} World}}",
         list(e("misc", "k", title = "The {RNA} World", t2 = "The {RNA} World"))),
    list("@misc{k, q = \"a {\"} b\"}", list(e("misc", "k", q = "a {\"} b"))),
    list("@misc{k, q = \"a \\\" b\"}", list(e("misc", "k", q = "a \\"))),
    list("@misc{k, title = {A} # { } # {B}}", list(e("misc", "k", title = "A B"))),
    list("@misc{k, title = {A} {B}, x = 1}", list(e("misc", "k", title = "A"))),
    list("@misc{k, author = ,}", list(e("misc", "k", author = ""))),
    list("@misc{key, note}", list(e("misc", "key"))),
    list("@misc{k, note = x, note = y, NOTE = z}", list(e("misc", "k", note = "z"))),
    list("@comment{ @article{hidden, title = {x}} }", list()),
    list("@comment(see (1) @article{a, b = d})", list(e("article", "a", b = "d"))),
    list("@preamble{ \"\\newcommand{\\x}{y}\" } @misc{k}", list(e("misc", "k"))),
    list("@my-type{k, a = b}", list(e("my-type", "k", a = "b"))),
    list("meet @noon today @misc{k, a = b}", list(e("misc", "k", a = "b"))),
    list("@ 2020 @ {x} @misc {k}", list(e("misc", "k"))),
    list("@misc{k, note = a/b?x=1}", list(e("misc", "k", note = "a/b", `?x` = "1"))),
    list("@misc{, title = {X}}", list(e("misc", "", title = "X"))),
    list("@misc{title = {X}}", list(e("misc", "title = {X"))),
    list("@misc{k, a = 10 # x_y-z.w/v:u+t}", list(e("misc", "k", a = "10x_y-z.w/v:u+t"))),
    list("@misc{k, a = {x}y = 2}", list(e("misc", "k", a = "x", y = "2"))),
    list("@misc{k, a = é}", list(e("misc", "k", a = ""))),
    list("@misc{k, Na\u00efve = {caf\u00e9}}", list(setNames(c("misc", "k", "caf\u00e9"), c("bibtype", "bibkey", "na\u00efve"))))
  )
  for (case in cases) {
    # The warnings for damaged or empty input have tests of their own.
    expect_identical(suppressWarnings(raw_rows(case[[1]])), case[[2]],
                     info = paste(case[[1]], collapse = " | "))
  }
})

test_that("unterminated input keeps what was read, up to the end of the text", {
  cut <- "1 entry was cut short"
  expect_identical(warns(raw_rows("@article{key, title = {unterminated"), cut),
                   list(c(bibtype = "article", bibkey = "key", title = "unterminated\n")))
  expect_identical(warns(raw_rows("@article{key, title = \"open"), cut),
                   list(c(bibtype = "article", bibkey = "key", title = "open\n")))
  expect_identical(warns(raw_rows(c("@article{key, a = 1,", "b = x #")), cut),
                   list(c(bibtype = "article", bibkey = "key", a = "1", b = "x")))
  expect_identical(warns(raw_rows("@misc{k"), cut),
                   list(c(bibtype = "misc", bibkey = "k")))
  # A directive left open hides what follows on its line, and is told too.
  expect_identical(warns(raw_rows("@comment{ never closed @misc{k}"), "\\(@comment\\)\\.$"),
                   list())
  expect_identical(warns(raw_rows("@string{x = {y"), "\\(@string\\)\\.$"), list())
})

test_that("macros expand once, when the value is read", {
  rows <- raw_rows(c("@string{a = {A}}", "@string{b = a # {B}}",
                     "@misc{k1, v = b}", "@string{a = {Z}}", "@misc{k2, v = b, w = a}"))
  expect_identical(rows[[1]][["v"]], "AB")
  expect_identical(rows[[2]][c("v", "w")], c(v = "AB", w = "Z"))
  # the first definition of a directive is read, the rest skipped unread
  expect_identical(raw_rows("@string{p = {P}, q = {Q}} @misc{k, v = p # q}")[[1]][["v"]], "Pq")
})

test_that("deep nesting and long text scan without trouble", {
  deep <- paste0("@misc{k, t = ", strrep("{", 1e5), "x", strrep("}", 1e5), "}")
  v <- raw_rows(deep)[[1]][["t"]]
  expect_identical(nchar(v), 199999L)
  many <- rep("@misc{k, a = {1}}", 5000)
  expect_identical(nrow(read_bib(text = many)), 5000L)
})

test_that("braces and quotes are found wherever they fall in the text", {
  for (k in 0:17) {
    inner <- paste0(strrep("a", k), "{b\"}", strrep("c", 17 - k))
    src <- sprintf("@misc{k, q = \"%s\", b = {%s}, j = {x} # \"%s\" # y}",
                   inner, inner, inner)
    row <- raw_rows(src)[[1]]
    expect_identical(unname(row[c("q", "b", "j")]),
                     c(inner, inner, paste0("x", inner, "y")), info = k)
  }
})
