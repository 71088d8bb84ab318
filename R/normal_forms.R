# The normal forms of the record table's columns (years, pages, DOIs, name
# lists) and the small helpers the readers share to reach them.


`%||%` <- function(a, b) if (is.null(a)) b else a

# `x` without white space at either end; only the strings that begin or end
# with one of `ends` are rewritten, by `trim`.
trim_ends <- function(x, ends = c(" ", "\n", "\t", "\r"), trim = trimws) {
  pad <- Reduce(`|`, lapply(ends, function(e) startsWith(x, e) | endsWith(x, e)))
  pad <- which(pad)
  if (length(pad)) x[pad] <- trim(x[pad])
  x
}

# `x` with NA for empty strings.
na_empty <- function(x) {
  x[!is.na(x) & !nzchar(x)] <- NA_character_
  x
}

# A column name for a source field: lower case, runs of other characters
# made one underscore.
column_name <- function(x) {
  x <- tolower(x)
  x <- gsub("[^a-z0-9]+", "_", x)
  gsub("^_+|_+$", "", x)
}

# A DOI without resolver prefix or "doi:".
bare_doi <- function(x) {
  x <- gsub("^\\s*(?:(?i:https?://(dx\\.)?doi\\.org/|doi:\\s*))?|\\s+$", "", x, perl = TRUE)
  na_empty(x)
}

# Page ranges written as BibTeX does: a single hyphen made "--".
bib_pages <- function(x) gsub("(?<!-)-(?!-)", "--", x, perl = TRUE)

# Page ranges in the normal form "12--19" from the ways entries write them:
# a hyphen or two with or without spaces around ("283 - 289"), or the en
# dash that LaTeX cleaning makes of "--". Three hyphens (an em dash) stay.
page_ranges <- function(x) {
  x <- gsub("(?<=[0-9A-Za-z])\\s*(?:\u2013|--?)\\s*(?=[0-9A-Za-z])", "--", x, perl = TRUE)
  bib_pages(x)
}

# "first--last", or the first page alone.
join_pages <- function(first, last) {
  ifelse(is.na(first), NA_character_, ifelse(is.na(last), first, paste0(first, "--", last)))
}

first_year <- function(x) {
  m <- regexpr("[0-9]{4}", x)
  out <- rep(NA_character_, length(x))
  hit <- !is.na(x) & m > 0L
  out[hit] <- substr(x[hit], m[hit], m[hit] + 3L)
  out
}

# Joins `values` by record `idx` (ascending, as record indexes of nodes in
# document order are) with `sep`, in one pass without an R loop over the
# records. Records without values are NA; length is max(idx) or `n`.
collapse_by <- function(idx, values, sep, n = if (length(idx)) max(idx) else 0L) {
  # Natively for UTF-8 text; strings in other encodings are left to paste0()
  # below, which translates them.
  out <- native_errors(.Call(`_morvanel_collapse_by_cpp`, idx, values, sep, n))
  if (!is.null(out)) return(out)
  out <- rep(NA_character_, n)
  keep <- !is.na(values) & nzchar(values)
  idx <- idx[keep]
  values <- values[keep]
  if (!length(values)) return(out)
  if (!anyDuplicated(idx)) {
    out[idx] <- values
    Encoding(out) <- "UTF-8"
    return(out)
  }
  last <- c(idx[-1L] != idx[-length(idx)], TRUE)
  ends <- ifelse(last, "\001", sep)
  whole <- paste0(paste0(values, ends), collapse = "")
  parts <- strsplit(whole, "\001", fixed = TRUE)[[1L]]
  out[idx[last]] <- parts
  Encoding(out) <- "UTF-8"
  out
}

# Names written "Family Initials" (Scopus, MEDLINE AU) as "Family, Initials".
family_initials <- function(x) {
  x <- brace_organisations(x)
  swap <- !is.na(x) & !grepl(",", x, fixed = TRUE) & !startsWith(x, "{")
  x[swap] <- sub("^(.*\\S) +([A-Z][A-Za-z.-]*)$", "\\1, \\2", x[swap], perl = TRUE)
  x
}

# Names written "Given Family" (EndNote, sometimes) as "Family, Given";
# names holding a comma, or one word, are kept.
family_first <- function(x) {
  x <- brace_organisations(x)
  swap <- !is.na(x) & !grepl(",", x, fixed = TRUE) & grepl(" ", x, fixed = TRUE) &
    !startsWith(x, "{")
  x[swap] <- sub("^(.*\\S) +(\\S+)$", "\\2, \\1", x[swap], perl = TRUE)
  x
}

# Single names written without a comma that read as an organisation
# ("World Health Organization"), braced whole so that BibTeX and
# split_names() keep each one name.
brace_organisations <- function(x) native_errors(.Call(`_morvanel_brace_organisations_cpp`, x))

# Splits each element of `x` at `split` and joins the parts with `sep`
# after applying `f` to them, all records at once.
map_parts <- function(x, split, f, sep, perl = FALSE) {
  # The parts trimmed of the white space of Perl's \s (ASCII only): split
  # natively at a fixed separator in UTF-8 text, else by strsplit().
  parts <- if (!perl) native_errors(.Call(`_morvanel_split_trimmed_cpp`, x, split))
  if (is.null(parts)) {
    pieces <- strsplit(x, split, fixed = !perl, perl = perl)
    flat <- as.character(unlist(pieces, use.names = FALSE))
    flat <- trim_ends(flat, c(" ", "\t", "\n", "\v", "\f", "\r"),
                      function(p) gsub("^\\s+|\\s+$", "", p, perl = TRUE))
    parts <- list(flat, lengths(pieces))
  }
  out <- collapse_by(rep(seq_along(x), parts[[2L]]), f(parts[[1L]]), sep, n = length(x))
  out[is.na(x)] <- NA_character_
  out
}

# Renames the source columns by `map` (source name -> vocabulary name);
# every other column keeps its name made lower case. A vocabulary name
# given by two sources keeps the first one that has a value.
rename_columns <- function(cols, map) {
  src <- names(cols)
  new <- ifelse(src %in% names(map), map[src], column_name(src))
  new[is.na(new) | !nzchar(new)] <- "field"
  out <- list()
  for (i in seq_along(cols)) {
    name <- new[i]
    if (is.null(out[[name]])) {
      out[[name]] <- cols[[i]]
    } else {
      miss <- is.na(out[[name]])
      out[[name]][miss] <- cols[[i]][miss]
    }
  }
  out
}

# Entry types from free text, by the first pattern that matches.
bibtype_from <- function(x, rules, default = "misc") {
  # A table has few kinds of record: each is looked up once.
  kinds <- unique(x)
  if (length(kinds) < length(x)) return(bibtype_from(kinds, rules, default)[match(x, kinds)])
  out <- rep(default, length(x))
  done <- rep(FALSE, length(x))
  for (p in names(rules)) {
    hit <- !done & !is.na(x) & grepl(p, x, ignore.case = TRUE)
    out[hit] <- rules[[p]]
    done <- done | hit
  }
  out
}

type_rules <- c("book ?(section|chapter)|^chapter|entry|incollection" = "incollection",
                "conference|proceedings|paper-conference" = "inproceedings",
                "thesis|dissertation" = "phdthesis",
                "report" = "techreport",
                "book" = "book",
                "article|journal|review|letter|editorial|note|magazine|newspaper" = "article")

n_rows <- function(cols) if (length(cols)) length(cols[[1L]]) else 0L

# The steps the Web of Science and Scopus tables share: columns renamed by
# `map`, `author` from the full names else from the short ones (each list
# made "Family, Given and ..." by `full` and `short`), `pages` from the first
# and last page, and a bare DOI.
mapped_table <- function(cols, map, full, short) {
  t <- rename_columns(cols, map)
  n <- n_rows(cols)
  get <- function(name) t[[name]] %||% rep(NA_character_, n)
  author <- full(get("author_full"))
  need <- is.na(author) & !is.na(get("author_short"))
  author[need] <- short(get("author_short")[need])
  t$author <- author
  t$pages <- join_pages(get("start_page"), get("end_page"))
  t$doi <- bare_doi(get("doi"))
  t
}
