# The value of `expr`, which must raise exactly one warning, matching the
# regular expression `pattern`.
warns <- function(expr, pattern) {
  messages <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    messages <<- c(messages, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  testthat::expect_length(messages, 1L)
  testthat::expect_match(messages, pattern)
  value
}
