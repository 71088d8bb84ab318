# The best elapsed time of `reps` runs of `expr`, with its value; sourced by
# the benchmark scripts.
time_it <- function(expr, reps = 5L) {
  e <- substitute(expr)
  env <- parent.frame()
  best <- Inf
  for (r in seq_len(reps)) {
    gc(FALSE)
    t <- system.time(value <- eval(e, env))[["elapsed"]]
    best <- min(best, t)
  }
  list(seconds = best, value = value)
}
