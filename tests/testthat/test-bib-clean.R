test_that("braces cleaning drops braces, unescapes specials and folds whitespace", {
  cases <- list(
    c("", ""),
    c("  \n\t ", ""),
    c("{}", ""),
    c("{ } {}", ""),
    c("The {RNA} World", "The RNA World"),
    c("{{Nested}} text", "Nested text"),
    c("50\\% of \\$x\\$ \\& more", "50% of $x$ & more"),
    c("A\\_B\\#1", "A_B#1"),
    c("\\{x\\}", "{x}"),
    c("\\textbf{bold}", "\\textbfbold"),
    c("caf\\'{e}", "caf\\'e"),
    c("ends in \\", "ends in \\"),
    c("\\\\%", "\\%"),
    c("\\\\\\%", "\\\\%"),
    c("a~b -- c---d", "a~b -- c---d"),
    c("line one\n    line two\n    line three", "line one line two line three"),
    c("a\tb", "a b"),
    c("\ta b\n", "a b"),
    c("x\r\ny\r", "x y"),
    c("a{ }b", "a b"),
    c("a\\ b", "a\\ b"),
    c("M\u00fcller \u738b", "M\u00fcller \u738b")
  )
  # clean and raw values of one field, through the whole routine
  for (case in cases) {
    src <- paste0("@misc{k, v = {", case[[1]], "}}")
    raw <- read_bib(text = src, clean = FALSE)$v
    expect_identical(raw, case[[1]], info = case[[1]])
    expect_identical(read_bib(text = src, clean = "braces")$v, case[[2]], info = case[[1]])
  }
})

test_that("cleaning never touches types and keys", {
  for (clean in list(TRUE, "braces")) {
    tab <- read_bib(text = "@MISC{ K\\_x , v = {\\_{a}}}", clean = clean)
    expect_identical(c(tab$bibtype, tab$bibkey, tab$v), c("misc", "K\\_x", "_a"))
  }
})
