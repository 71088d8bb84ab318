# The best of `reps` runs of `expr`: elapsed seconds, CPU seconds (user and
# system, which is what counts on a machine shared with other work) and the
# value; sourced by the benchmark scripts.
time_it <- function(expr, reps = 5L) {
  e <- substitute(expr)
  env <- parent.frame()
  best <- Inf
  cpu <- Inf
  for (r in seq_len(reps)) {
    gc(FALSE)
    t <- system.time(value <- eval(e, env))
    best <- min(best, t[["elapsed"]])
    cpu <- min(cpu, t[["user.self"]] + t[["sys.self"]])
  }
  list(seconds = best, cpu = cpu, value = value)
}
