# What each matching rule adds, sourced by bench/dedup.R (`Rscript
# bench/dedup.R rules`) after it has loaded the package and the helpers.
#
# 1. Joins and false joins of each rule on every labelled search and on the
#    generated hard cases (a false join is a recorded pair of two works).
# 2. Each search's false merges and sensitivity with each rule switched off
#    in turn, against all rules on.
# 3. Leave one search out: for each labelled search, the rules that join
#    nothing on the other searches are switched off (a rule only that search
#    calls for would be shaped to it), and the held-out search is scored.
# 4. The respiratory search held out for the issue numbers as well.
# 5. The hard cases' scores, kind by kind.

rule_searches <- function() {
  out <- list()
  for (name in c("stroke", "cytology_screening", "respiratory", "special_cases")) {
    s <- read_search(name)
    out[[name]] <- list(x = s$x, truth = s$truth)
  }
  cases <- hard_cases()
  out[["hard cases"]] <- list(x = cases, truth = cases$truth)
  out
}

rule_joins <- function(searches, rules) {
  rows <- lapply(names(searches), function(name) {
    s <- searches[[name]]
    p <- attr(morvanel:::dedup_run(s$x), "pairs")
    false <- s$truth[p$row1] != s$truth[p$row2]
    data.frame(search = name, rule = rules,
               joins = vapply(rules, function(r) sum(p$rule == r), 0),
               false_joins = vapply(rules, function(r) sum(p$rule == r & false), 0))
  })
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

# False merges and sensitivity of every search with `off` switched off.
search_scores <- function(searches, off = character()) {
  vapply(searches, function(s) {
    sc <- score_groups(as.integer(morvanel:::dedup_run(s$x, off)), s$truth)
    c(false_merges = sc[["false_merges"]], sensitivity = sc[["sensitivity"]])
  }, c(false_merges = 0, sensitivity = 0))
}

rules_off_table <- function(searches, rules) {
  base <- search_scores(searches)
  rows <- lapply(c("(none)", rules), function(r) {
    sc <- if (r == "(none)") base else search_scores(searches, r)
    data.frame(rule_off = r, search = colnames(sc), false_merges = sc["false_merges", ],
               sensitivity = sprintf("%.4f", sc["sensitivity", ]),
               change = sprintf("%+.4f", sc["sensitivity", ] - base["sensitivity", ]))
  })
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  base_fm <- base["false_merges", out$search]
  out[out$rule_off == "(none)" | out$change != "+0.0000" | out$false_merges != base_fm, ]
}

leave_one_out <- function(searches, joins) {
  labelled <- setdiff(names(searches), c("special_cases", "hard cases"))
  rows <- lapply(labelled, function(held) {
    others <- joins[joins$search %in% setdiff(labelled, held), ]
    used <- tapply(others$joins, others$rule, sum)
    off <- names(used)[used == 0]
    s <- searches[[held]]
    sc <- score_groups(as.integer(morvanel:::dedup_run(s$x, off)), s$truth)
    all <- score_groups(as.integer(morvanel:::dedup_run(s$x)), s$truth)
    data.frame(held_out = held, rules_off = paste(off, collapse = ", "),
               false_merges = sc[["false_merges"]], sensitivity = sprintf("%.4f", sc[["sensitivity"]]),
               all_rules = sprintf("%.4f", all[["sensitivity"]]),
               published = sprintf("%.4f", published$sensitivity[published$search == held]))
  })
  do.call(rbind, rows)
}

# The issue numbers were weighed after the respiratory search was seen: a
# differing issue keeps records apart, and a column of nearly all different
# numbers is read as the export's record numbers. Designed on the other
# searches alone, neither would exist where those searches do not call for
# them, so the respiratory search is scored (with the rules unused on the
# others off, as in the leave-one-out table) without the record-number check
# (the others have no such column) and without issue numbers at all.
issue_holdout <- function(searches, joins) {
  held <- "respiratory"
  others <- joins[joins$search %in% c("stroke", "cytology_screening"), ]
  used <- tapply(others$joins, others$rule, sum)
  unused <- names(used)[used == 0]
  s <- searches[[held]]
  variants <- list("as designed on all searches" = character(),
                   "rules unused on the others off" = unused,
                   "... and no record-number check" = c(unused, "record numbers"),
                   "... and no issue numbers at all" = c(unused, "issue"))
  rows <- lapply(names(variants), function(v) {
    sc <- score_groups(as.integer(morvanel:::dedup_run(s$x, variants[[v]])), s$truth)
    data.frame(held_out = held, variant = v, false_merges = sc[["false_merges"]],
               sensitivity = sprintf("%.4f", sc[["sensitivity"]]),
               published = sprintf("%.4f", published$sensitivity[published$search == held]))
  })
  do.call(rbind, rows)
}

local({
  if (!dir.exists(dedup_dir)) stop("the labelled searches (../shared/dedup) are not here")
  rules <- morvanel:::dedup_rule_names()
  searches <- rule_searches()
  joins <- rule_joins(searches, rules)
  cat("\nJoins of each rule, with false joins (pairs of two works) in brackets:\n")
  joins$cell <- sprintf("%d (%d)", joins$joins, joins$false_joins)
  wide <- reshape(joins[c("rule", "search", "cell")], idvar = "rule", timevar = "search",
                  direction = "wide")
  names(wide) <- sub("^cell[.]", "", names(wide))
  print(wide, row.names = FALSE)
  cat("\nEach rule switched off in turn (rows that change a figure):\n")
  print(rules_off_table(searches, rules), row.names = FALSE)
  cat("\nLeave one search out: rules that join nothing on the other searches are off:\n")
  print(leave_one_out(searches, joins), row.names = FALSE)
  cat("\nThe respiratory search held out for the issue numbers too:\n")
  print(issue_holdout(searches, joins), row.names = FALSE)
  cat("\nGenerated hard cases, 25 pairs of each kind:\n")
  cases <- searches[["hard cases"]]$x
  print(score_hard_cases(find_duplicates(cases), cases), row.names = FALSE)
})
