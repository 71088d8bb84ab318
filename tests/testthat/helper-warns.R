# The value of `expr`, which must warn, every warning matching the regular
# expression `pattern` (a read through several paths warns once for each).
warns <- function(expr, pattern) {
  messages <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    messages <<- c(messages, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  testthat::expect_gte(length(messages), 1L)
  for (m in messages) testthat::expect_match(m, pattern)
  value
}
