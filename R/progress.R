# Progress of long work, as cli progress bars. Shown unless
# options(morvanel.progress = FALSE); cli decides when a bar is worth
# drawing (after cli.progress_show_after seconds, 2 by default).
#
#   bar <- progress_bar(n, "Fitting topics")
#   for (i in seq_len(n)) { ...; progress_update(bar, i) }
#   progress_done(bar)
#
# The bar belongs to the frame that starts it and ends with that frame.

progress_enabled <- function() {
  isTRUE(getOption("morvanel.progress", TRUE))
}

# A bar of `total` steps named `label`, or NULL when progress is off.
progress_bar <- function(total, label, .envir = parent.frame()) {
  if (!progress_enabled()) return(NULL)
  cli::cli_progress_bar(name = label, total = total, clear = TRUE, .envir = .envir)
}

# Sets a bar to `done` steps; a NULL bar is ignored.
progress_update <- function(bar, done, .envir = parent.frame()) {
  if (!is.null(bar)) cli::cli_progress_update(id = bar, set = done, .envir = .envir)
  invisible(bar)
}

progress_done <- function(bar, .envir = parent.frame()) {
  if (!is.null(bar)) cli::cli_progress_done(id = bar, .envir = .envir)
  invisible(NULL)
}

# A function of the steps done that moves `bar` on, for native code to call
# as it works; NULL when `bar` is NULL, so that the native code calls
# nothing. cli draws an update only when its timer says one is due, which
# a short run may never see; so the first update after
# cli.progress_show_after seconds is drawn whatever the timer says, and
# the later ones as cli sees fit.
progress_callback <- function(bar, .envir = parent.frame()) {
  if (is.null(bar)) return(NULL)
  force(.envir)
  show_at <- Sys.time() + getOption("cli.progress_show_after", 2)
  shown <- FALSE
  function(done) {
    first <- !shown && Sys.time() >= show_at
    if (first) shown <<- TRUE
    cli::cli_progress_update(id = bar, set = done, force = first, .envir = .envir)
  }
}
