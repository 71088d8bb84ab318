# Citation keys: made by the one native key maker (table_keys_cpp, over the
# key rules of src/refs_keys.cpp), checked, and made unique.


# Keys by the rules of convert_refs() for the records of a reader's table
# `tab` (a list of `n`-long columns) that have none, unique within it; the
# keys it has (CSL-JSON's citation-key) are kept.
make_keys <- function(tab, n) {
  get <- function(name) tab[[name]] %||% rep(NA_character_, n)
  have <- get("bibkey")
  have[!is.na(have) & !nzchar(have)] <- NA_character_
  native_errors(.Call(`_morvanel_table_keys_cpp`, have, get("author"), get("editor"),
                      get("year"), get("title")))
}

# The keys of the rows of `x`, checked ("keep") or completed by the rules.
table_keys <- function(x, n, mode) {
  given <- table_column(x, "bibkey", n)
  given[!is.na(given) & !nzchar(given)] <- NA_character_
  if (mode == "make") given <- rep(NA_character_, n)
  bad <- which(!is.na(given) & grepl("[[:space:],{}()\"=#%]", given))
  # A key that a BibTeX reader cannot read back is made anew, unless every
  # key is to be kept.
  if (length(bad) && mode != "keep") {
    given[bad] <- NA_character_
  } else if (length(bad)) {
    abort_morvanel(sprintf(paste0("`x$bibkey` holds keys with spaces or delimiters (%s); ",
                                  "use keys = \"unique\" or \"make\" to make new ones"), row_list(bad)))
  }
  if (mode == "keep") {
    missing <- which(is.na(given))
    if (length(missing)) {
      abort_morvanel(sprintf(paste0("`x$bibkey` is missing in %s; use keys = \"unique\" ",
                                    "or \"make\" to make keys"), row_list(missing)))
    }
    check_unique_keys(given, "rows")
    return(given)
  }
  native_errors(.Call(`_morvanel_table_keys_cpp`, given, table_column(x, "author", n),
                      table_column(x, "editor", n), table_column(x, "year", n),
                      table_column(x, "title", n)))
}

# An error naming every key that repeats, with its rows (or entries).
check_unique_keys <- function(keys, what) {
  dup <- unique(keys[duplicated(keys)])
  if (!length(dup)) return(invisible(keys))
  shown <- utils::head(dup, 5L)
  where <- vapply(shown, function(k) sprintf("'%s' (%s)", k, row_list(which(keys == k), what)),
                  character(1), USE.NAMES = FALSE)
  abort_morvanel(sprintf("`x` repeats %d citation key%s: %s%s; use keys = \"unique\" to add suffixes",
                         length(dup), if (length(dup) > 1L) "s" else "",
                         paste(where, collapse = ", "), if (length(dup) > 5L) ", ..." else ""))
}

# Entries given as text: their keys checked, or repeats given suffixes.
entries_with_keys <- function(entries, mode) {
  if (mode == "make") {
    abort_morvanel(paste0("`keys = \"make\"` needs a data frame: entries given as text keep ",
                          "their keys (keys = \"unique\" adds suffixes to repeats)"))
  }
  m <- regexec("@[[:space:]]*([A-Za-z][^[:space:]{(]*)[[:space:]]*[{(][[:space:]]*([^,[:space:]{}()\"=]+)[[:space:]]*,",
               entries, perl = TRUE)
  parts <- regmatches(entries, m)
  has <- lengths(parts) == 3L
  types <- tolower(vapply(parts[has], `[[`, "", 2L))
  has[has] <- !types %in% c("string", "preamble", "comment")
  keys <- vapply(parts[has], `[[`, "", 3L)
  if (mode == "keep") {
    check_unique_keys(keys, "entries")
    return(entries)
  }
  na <- rep(NA_character_, length(keys))
  new <- native_errors(.Call(`_morvanel_table_keys_cpp`, keys, na, na, na, na))
  changed <- which(new != keys)
  if (length(changed)) {
    idx <- which(has)[changed]
    # The key's place in the entry: its match starts after the type and delimiter.
    starts <- vapply(m[idx], function(mm) mm[[3L]], integer(1))
    lens <- nchar(keys[changed])
    entries[idx] <- paste0(substr(entries[idx], 1L, starts - 1L), new[changed],
                           substring(entries[idx], starts + lens))
  }
  entries
}
