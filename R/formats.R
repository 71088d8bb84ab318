# The export formats read_refs() knows: telling them apart by content, and
# reading each into a table of the one column vocabulary.

ref_formats <- c("bibtex", "ris", "refworks", "medline", "wos", "wos_tab",
                 "scopus_csv", "endnote_xml", "csl_json")

# Columns every table has, in this order, whatever the formats read.
core_columns <- c("bibtype", "bibkey", "author", "title", "journal", "year", "volume",
                  "number", "pages", "doi", "abstract", "keywords", "issn", "publisher",
                  "url", "language", "pmid", "pmcid", "wos_id", "scopus_id")

# ---- Detection ---------------------------------------------------------------

# The format of an export from its text (one string, lines split by LF, as
# read_text() gives it), or NA. Only the first lines are looked at, unless
# they show nothing.
detect_format <- function(text) {
  head <- substr(text, 1L, 65536L)
  found <- detect_format_lines(strsplit(head, "\n", fixed = TRUE)[[1L]])
  if (is.na(found) && nchar(head, type = "bytes") < nchar(text, type = "bytes")) {
    found <- detect_format_lines(strsplit(text, "\n", fixed = TRUE)[[1L]])
  }
  found
}

detect_format_lines <- function(lines) {
  if (!length(lines)) return(NA_character_)
  lines[1L] <- sub("^\ufeff", "", lines[1L], useBytes = TRUE)
  lines[1L] <- sub("^\xef\xbb\xbf", "", lines[1L], useBytes = TRUE)
  filled <- which(grepl("[^ \t\r]", lines, useBytes = TRUE))
  if (!length(filled)) return(NA_character_)
  first <- sub("\r$", "", lines[filled[1L]], useBytes = TRUE)
  if (grepl("^[ \t]*[[{]", first, useBytes = TRUE)) return("csl_json")
  if (grepl("^[ \t]*<", first, useBytes = TRUE)) {
    if (any(grepl("<record[ >]", lines, useBytes = TRUE))) return("endnote_xml")
    return(NA_character_)
  }
  # Tagged formats and BibTeX: the format whose telling line comes first.
  signs <- c(
    ris = "^TY[ \t]*-",
    medline = "^(PMID- ?[0-9]|OWN - )",
    wos = "^PT [A-Z][ \t\r]*$",
    refworks = "^(RT [^ ]|Refworks Export Tagged Format)",
    bibtex = "^[ \t]*@[A-Za-z]+[ \t]*[{(]")
  at <- vapply(signs, function(p) {
    hit <- which(grepl(p, lines, useBytes = TRUE, ignore.case = p == signs[["bibtex"]]))
    if (length(hit)) hit[1L] else NA_integer_
  }, integer(1))
  # A header line says a table, unless the lines below it are records of
  # another format (a .bib file that starts with a line of words and commas).
  if (all(is.na(at))) {
    fields <- strsplit(first, "\t", fixed = TRUE)[[1L]]
    if (length(fields) > 2L && fields[1L] == "PT" && any(fields %in% c("UT", "TI", "AU"))) {
      return("wos_tab")
    }
    cols <- gsub("^[ \"]+|[ \"]+$", "", strsplit(first, ",", fixed = TRUE)[[1L]])
    if ("Title" %in% cols && any(c("Source title", "EID", "Authors") %in% cols)) {
      return("scopus_csv")
    }
  }
  if (grepl("^(FN|VR) ", first, useBytes = TRUE)) return("wos")
  if (all(is.na(at))) return(NA_character_)
  names(at)[which.min(at)]
}

# Refuses to read `text` as `format` when it plainly is another format.
check_forced_format <- function(text, format, path) {
  found <- detect_format(text)
  same <- list(ris = c("ris", "refworks"), refworks = c("ris", "refworks"))
  if (is.na(found) || found %in% (same[[format]] %||% format)) return(invisible(format))
  abort_morvanel(sprintf(paste0("file '%s' cannot be read as %s: it looks like %s; ",
                                "use format = \"auto\" or format = \"%s\""),
                         path, format, format_label(found), found), "morvanel_error_format")
}

# ---- Reading one file ----------------------------------------------------------

# One file (or the `text` lines) as a data frame of the vocabulary, with
# columns `file` and `format` last.
read_one_ref_file <- function(path, text, format, clean, encoding, rest = TRUE) {
  if (is.null(text)) {
    text <- read_text(path, encoding, mark = FALSE)
  }
  if (!grepl("[^ \t\r\n]", text, useBytes = TRUE)) return(NULL)
  if (format == "auto") {
    format <- detect_format(text)
    if (is.na(format)) {
      abort_morvanel(sprintf("cannot tell the format of file '%s'; tried %s", path,
                             paste(ref_formats, collapse = ", ")), "morvanel_error_file")
    }
  } else {
    check_forced_format(text, format, path)
  }
  tab <- tryCatch(parser_warnings(sprintf("file '%s' read as %s", path, format), switch(format,
    bibtex = read_bib_text(text, clean, where = path),
    ris = , refworks = tagged_bib_table(text, clean, rest, path),
    medline = medline_table(tagged_read(text, "medline", path)),
    wos = wos_table(tagged_read(text, "wos", path), tagged = TRUE),
    wos_tab = wos_table(read_delim(wos_tab_rows(text, path), "\t"), tagged = FALSE),
    scopus_csv = scopus_table(read_csv_checked(text, path)),
    endnote_xml = endnote_table(text, path),
    csl_json = csl_table(text, path))),
    error = function(e) {
      if (inherits(e, "morvanel_error") && !inherits(e, "morvanel_error_format")) {
        rlang::cnd_signal(e)
      }
      abort_morvanel(sprintf("file '%s' cannot be read as %s: %s", path, format,
                             conditionMessage(e)),
                     c("morvanel_error_format", "morvanel_error_file"))
    })
  n <- n_rows(tab)
  if (!format %in% c("bibtex", "ris", "refworks") && n > 0L) {
    tab$bibkey <- make_keys(tab, n)
  }
  if (n == 0L) {
    warn_morvanel(sprintf("file '%s' looks like %s but holds no records", path, format),
                  "morvanel_warning_no_records")
  }
  # A field of the export named like a column of ours keeps its value.
  for (own in intersect(c("file", "format"), names(tab))) {
    tab[[paste0(own, "_field")]] <- tab[[own]]
  }
  tab[["file"]] <- rep(path, n)
  tab[["format"]] <- rep(format, n)
  tab
}

# Keys by the rules of convert_refs() for records that have none, unique
# within the file.
make_keys <- function(tab, n) {
  get <- function(name) tab[[name]] %||% rep(NA_character_, n)
  first <- sub(" and .*$", "", get("author"), perl = TRUE)
  first <- gsub("^\\{|\\}$", "", first, perl = TRUE)
  keys <- native_errors(.Call(`_morvanel_citation_keys_cpp`, first, get("year"), get("title")))
  have <- get("bibkey")
  ifelse(is.na(have), keys, have)
}

# BibTeX text as table columns, cleaned as read_bib(clean = ) cleans; with
# `latex = FALSE` (values converted from plain-text exports) TRUE cleans
# braces and escapes but keeps organisations braced in name lists.
# With `where` (the path, or "<text>"), entries cut short are warned of as
# read_bib() warns of them.
read_bib_text <- function(text, clean, latex = TRUE, where = NULL) {
  tab <- parse_bib(text, identical(clean, "braces"),
                   if (is.null(where)) "the BibTeX text" else sprintf("file '%s'", where))
  cut <- attr(tab, "cut_short")
  if (!is.null(cut)) {
    attr(tab, "cut_short") <- NULL
    if (!is.null(where)) warn_cut_short(cut, if (where != "<text>") where, text)
  }
  if (isTRUE(clean)) tab <- clean_fields(tab, latex)
  as.list(tab)
}

# A CSV or tab-separated export as a list of character columns, empty cells
# NA. The Web of Science tab export quotes nothing and ends each row with a
# tab, which makes one nameless column.
read_delim <- function(text, sep) {
  # fread() takes a string holding a line feed as the data itself.
  # (fread() drops a byte order mark itself.)
  if (!grepl("\n", text, fixed = TRUE)) text <- paste0(text, "\n")
  dt <- data.table::fread(text = text, sep = sep, quote = if (sep == "\t") "" else "\"",
                          colClasses = "character", na.strings = "", encoding = "UTF-8",
                          header = TRUE, fill = TRUE, showProgress = FALSE,
                          strip.white = TRUE, check.names = FALSE)
  cols <- as.list(dt)
  keep <- nzchar(names(cols)) & !grepl("^V[0-9]+$", names(cols))
  cols <- cols[keep]
  lapply(cols, function(x) {
    # fread() keeps the doubled quotes of a quoted cell, and an empty quoted
    # cell is "", not NA.
    if (sep != "\t") x <- gsub("\"\"", "\"", x, fixed = TRUE)
    x <- na_empty(x)
    Encoding(x) <- "UTF-8"
    x
  })
}

# The rows of a Web of Science tab export, each record on one line. The
# export quotes nothing, so a line break inside a value splits its record:
# a line with too few fields is joined with the lines after it while
# together they have no more fields than a row. A row still of the wrong
# length is warned of, with its line.
wos_tab_rows <- function(text, path) {
  lines <- strsplit(text, "\n", fixed = TRUE, useBytes = TRUE)[[1L]]
  tabs <- nchar(lines, "bytes") - nchar(gsub("\t", "", lines, fixed = TRUE, useBytes = TRUE),
                                        "bytes")
  # The header has no tab at its end; the rows may have one.
  most <- tabs[[1L]] + 1L
  rows <- which(nzchar(lines))[-1L]
  joined <- integer()
  keep <- rep(TRUE, length(lines))
  for (i in rows[tabs[rows] < tabs[[1L]]]) {
    if (!keep[[i]]) next
    j <- i
    while (j < length(lines) && tabs[[i]] < tabs[[1L]] && tabs[[i]] + tabs[[j + 1L]] <= most) {
      j <- j + 1L
      lines[[i]] <- paste(lines[[i]], lines[[j]])
      tabs[[i]] <- tabs[[i]] + tabs[[j]]
      keep[[j]] <- FALSE
    }
    if (j > i) joined <- c(joined, i)
  }
  if (length(joined)) {
    warn_morvanel(sprintf(paste0("file '%s': %d record%s split over several lines by a line ",
                                 "break inside a value, joined again: %s"),
                          path, length(joined), if (length(joined) > 1L) "s were" else " was",
                          row_list(joined, "lines")), "morvanel_warning_split_record")
  }
  wrong <- rows[keep[rows] & tabs[rows] != tabs[[1L]] & tabs[rows] != most]
  if (length(wrong)) {
    warn_morvanel(sprintf(paste0("file '%s': %d row%s not the %d fields of the header, ",
                                 "so values may stand in the wrong columns: %s"),
                          path, length(wrong), if (length(wrong) > 1L) "s have" else " has",
                          tabs[[1L]] + 1L, row_list(wrong, "lines")),
                  "morvanel_warning_field_count")
  }
  if (!length(joined)) return(text)
  paste(lines[keep], collapse = "\n")
}

# A CSV export read by read_delim(), with a quote left open named as that:
# fread() would report it as something else, or run the rest of the file
# into one cell.
read_csv_checked <- function(text, path) {
  open_at <- unclosed_quote_line(text)
  where <- sprintf("file '%s': a quote opened on line %.0f is never closed", path, open_at)
  cols <- tryCatch(read_delim(text, ","), error = function(e) {
    if (is.na(open_at)) stop(e)
    abort_morvanel(where, "morvanel_error_format")
  })
  if (!is.na(open_at)) {
    warn_morvanel(paste0(where, ", so the rows after it may stand in one cell"),
                  "morvanel_warning_unclosed_quote")
  }
  cols
}

# The line on which the quote that is left open begins, or NA when every
# quote is closed (a doubled quote inside a cell counts twice).
unclosed_quote_line <- function(text) {
  quotes <- nchar(text, "bytes") - nchar(gsub("\"", "", text, fixed = TRUE, useBytes = TRUE),
                                         "bytes")
  if (quotes %% 2 == 0) return(NA_real_)
  lines <- strsplit(text, "\n", fixed = TRUE, useBytes = TRUE)[[1L]]
  per_line <- nchar(lines, "bytes") -
    nchar(gsub("\"", "", lines, fixed = TRUE, useBytes = TRUE), "bytes")
  odd_after <- cumsum(per_line) %% 2 == 1
  odd_before <- c(FALSE, odd_after[-length(odd_after)])
  # The last line after which the count stays odd to the end.
  opens <- which(odd_after & !odd_before)
  max(opens)
}

# ---- Shared helpers ------------------------------------------------------------

`%||%` <- function(a, b) if (is.null(a)) b else a

# `x` without white space at either end; only the strings that have some
# are rewritten.
trim_ends <- function(x) {
  ends <- c(" ", "\n", "\t", "\r")
  pad <- Reduce(`|`, lapply(ends, function(e) startsWith(x, e) | endsWith(x, e)))
  pad <- !is.na(pad) & pad
  x[pad] <- trimws(x[pad])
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
  parts <- strsplit(x, split, fixed = !perl, perl = perl)
  n <- lengths(parts)
  flat <- gsub("^\\s+|\\s+$", "", unlist(parts, use.names = FALSE), perl = TRUE)
  out <- collapse_by(rep(seq_along(x), n), f(flat), sep, n = length(x))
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

# ---- RIS and RefWorks ------------------------------------------------------------

# Columns of the vocabulary for tags whose values the BibTeX entries leave
# out; every other such tag keeps its own name in lower case.
tagged_rest_map <- c(TY = "ref_type", RT = "ref_type", JA = "journal_abbrev",
                     J2 = "journal_abbrev", DA = "date", FD = "date", AD = "affiliation",
                     AN = "accession_number", DB = "database", DP = "database_provider",
                     ST = "short_title", CN = "call_number", Y2 = "access_date",
                     RD = "access_date", LB = "label")

# RIS and RefWorks: the fields of their BibTeX entries and, with `rest`,
# beside them every value those entries leave out.
tagged_bib_table <- function(text, clean, rest, path) {
  lines <- strsplit(text, "\n", fixed = TRUE)[[1L]]
  entries <- native_errors(.Call(`_morvanel_refworks_to_bib`, lines))
  tab <- read_bib_text(entries, clean, latex = FALSE)
  # Read also without `rest`: the same records, and the damage they hold.
  left <- tagged_read(lines, "rest", path)
  if (!rest) return(tab)
  if (n_rows(left) != n_rows(tab)) {
    abort_morvanel("the records read do not match the entries written", "morvanel_error_internal")
  }
  tags <- names(left)
  to <- ifelse(tags %in% names(tagged_rest_map), tagged_rest_map[tags], tolower(tags))
  for (i in seq_along(left)) {
    v <- gsub("\n", "; ", left[[i]], fixed = TRUE)
    had <- tab[[to[i]]]
    tab[[to[i]]] <- if (is.null(had)) v else
      ifelse(is.na(had), v, ifelse(is.na(v), had, paste(had, v, sep = "; ")))
  }
  tab
}

# The native tagged reader (`what`: "medline", "wos" or "rest") over `text`,
# lines or one string of them, warning of the damage it reports: records
# that end without their end marker (kept as read), and tag lines outside
# any record (dropped), each with the lines of `path` where they begin.
tagged_read <- function(text, what, path) {
  cols <- native_errors(.Call(`_morvanel_tagged_read_cpp`, text, what))
  damage <- attr(cols, "damage")
  if (is.null(damage)) return(cols)
  attr(cols, "damage") <- NULL
  format <- if (what == "wos") "Web of Science" else "RIS"
  opener <- if (what == "wos") "PT" else "TY"
  at <- function(kind) {
    line <- damage$line[damage$kind == kind]
    list(n = length(line),
         shown = and_more(sprintf("%.0f", utils::head(line, 5L)), length(line)))
  }
  cut <- at("cut_short")
  if (cut$n > 0L) {
    warn_morvanel(sprintf(paste0("file '%s': %d %s record%s cut short (no ER line before the ",
                                 "next record or the end) and kept as read; from line%s %s"),
                          path, cut$n, format, if (cut$n == 1L) " was" else "s were",
                          if (cut$n == 1L) "" else "s", cut$shown),
                  "morvanel_warning_cut_short")
  }
  dropped <- at("dropped")
  if (dropped$n > 0L) {
    warn_morvanel(sprintf(paste0("file '%s': tag lines outside any record were dropped, ",
                                 "perhaps a record whose %s line is damaged; from line%s %s"),
                          path, opener, if (dropped$n == 1L) "" else "s", dropped$shown),
                  "morvanel_warning_dropped_record")
  }
  cols
}

# ---- MEDLINE -------------------------------------------------------------------

medline_map <- c(PMID = "pmid", TI = "title", AB = "abstract", JT = "journal",
                 TA = "journal_abbrev", VI = "volume", IP = "number", PG = "pages",
                 IS = "issn", LA = "language", MH = "mesh", OT = "keywords",
                 AD = "affiliation", PT = "publication_type", PMC = "pmcid",
                 PL = "place", PB = "publisher", GR = "funding", AU = "author_short",
                 FAU = "author_full", CN = "group_author", DP = "date", AID = "article_id",
                 LID = "location_id", SO = "source", BTI = "booktitle", ISBN = "isbn",
                 CI = "copyright", COIS = "conflict_of_interest", RN = "chemicals",
                 SI = "databank", OAB = "other_abstract", TT = "title_translated",
                 IR = "investigator", FIR = "investigator_full", ED = "editor_short",
                 FED = "editor", PS = "subject_person", OID = "other_id", STAT = "status",
                 OWN = "owner", AUID = "author_id", RF = "n_references",
                 EDAT = "entrez_date", CRDT = "create_date", DEP = "date_electronic",
                 PHST = "history", PST = "publication_status", JID = "nlm_journal_id",
                 CIN = "comment_in", CON = "comment_on", EIN = "erratum_in",
                 LR = "revised_date", DCOM = "completed_date", MHDA = "mesh_date",
                 OTO = "keywords_owner", GS = "gene_symbol")

medline_table <- function(cols) {
  t <- rename_columns(cols, medline_map)
  n <- n_rows(cols)
  get <- function(name) t[[name]] %||% rep(NA_character_, n)
  author <- map_parts(get("author_full"), "\n", brace_organisations, " and ")
  short <- map_parts(get("author_short"), "\n", family_initials, " and ")
  author[is.na(author)] <- short[is.na(author)]
  group <- get("group_author")
  use_group <- is.na(author) & !is.na(group)
  author[use_group] <- gsub("\n", "} and {", paste0("{", group[use_group], "}"), fixed = TRUE)
  ids <- paste(get("article_id"), get("location_id"), sep = "\n")
  m <- regexpr("[^\n ]+(?= \\[doi\\])", ids, perl = TRUE)
  doi <- rep(NA_character_, n)
  doi[m > 0L] <- regmatches(ids, m)
  t$author <- author
  t$doi <- bare_doi(doi)
  t$year <- first_year(get("date"))
  t$pages <- bib_pages(get("pages"))
  t$pmcid <- sub("^(PMC[0-9]+).*$", "\\1", get("pmcid"))
  for (name in setdiff(names(t), c("author", "pmid", "pmcid"))) {
    t[[name]] <- gsub("\n", "; ", t[[name]], fixed = TRUE)
  }
  t$bibtype <- ifelse(grepl("book", get("publication_type"), ignore.case = TRUE),
                      ifelse(is.na(get("booktitle")), "book", "incollection"),
                      ifelse(is.na(get("journal")) &
                               !grepl("journal", get("publication_type"), ignore.case = TRUE),
                             "misc", "article"))
  t
}

n_rows <- function(cols) if (length(cols)) length(cols[[1L]]) else 0L

# ---- Web of Science ------------------------------------------------------------

wos_map <- c(PT = "publication_type", AU = "author_short", AF = "author_full",
             BA = "book_author_short", BF = "book_author", BE = "editor",
             CA = "group_author", GP = "book_group_author", TI = "title", SO = "journal",
             SE = "series", BS = "series_subtitle", LA = "language", DT = "document_type",
             CT = "conference", CY = "conference_date", CL = "conference_location",
             SP = "conference_sponsor", HO = "conference_host", DE = "keywords",
             ID = "keywords_plus", AB = "abstract", C1 = "affiliation",
             C3 = "affiliation_organization", RP = "reprint_address", EM = "email",
             RI = "researcher_id", OI = "orcid", FU = "funding", FX = "funding_text",
             CR = "cited_references", NR = "n_references", TC = "times_cited",
             Z9 = "times_cited_all", U1 = "usage_180_days", U2 = "usage_since_2013",
             PU = "publisher", PI = "publisher_city", PA = "publisher_address",
             SN = "issn", EI = "eissn", BN = "isbn", J9 = "journal_abbrev",
             JI = "journal_iso", PD = "publication_date", PY = "year", VL = "volume",
             IS = "number", PN = "part", SU = "supplement", SI = "special_issue",
             MA = "meeting_abstract", BP = "start_page", EP = "end_page",
             AR = "article_number", DI = "doi", D2 = "book_doi", EA = "early_access",
             PG = "n_pages", WC = "wos_categories", SC = "research_areas",
             GA = "document_delivery", UT = "wos_id", PM = "pmid", OA = "open_access",
             HC = "highly_cited", HP = "hot_paper", DA = "export_date",
             EY = "early_access_year", WE = "wos_edition")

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

# `tagged`: lists come one item per line (joined by line feeds by the
# reader); in the tab export they are already joined by "; ".
wos_table <- function(cols, tagged) {
  sep <- if (tagged) "\n" else "; "
  names_of <- function(x) map_parts(x, sep, brace_organisations, " and ")
  t <- mapped_table(cols, wos_map, names_of, names_of)
  for (name in setdiff(names(t), "author")) {
    t[[name]] <- gsub("\n", "; ", t[[name]], fixed = TRUE)
  }
  n <- n_rows(cols)
  pt <- t$publication_type %||% rep(NA_character_, n)
  dt <- t$document_type %||% rep(NA_character_, n)
  t$bibtype <- ifelse(grepl("proceedings", dt, ignore.case = TRUE), "inproceedings",
               ifelse(grepl("chapter", dt, ignore.case = TRUE), "incollection",
               ifelse(!is.na(pt) & pt == "B", "book",
               ifelse(!is.na(pt) & pt == "P", "misc", "article"))))
  t
}

# ---- Scopus --------------------------------------------------------------------

scopus_map <- c("Authors" = "author_short", "Author full names" = "author_full",
                "Author(s) ID" = "scopus_author_id", "Title" = "title", "Year" = "year",
                "Source title" = "journal", "Volume" = "volume", "Issue" = "number",
                "Art. No." = "article_number", "Page start" = "start_page",
                "Page end" = "end_page", "Page count" = "n_pages",
                "Cited by" = "times_cited", "DOI" = "doi", "Link" = "url",
                "Affiliations" = "affiliation",
                "Authors with affiliations" = "author_affiliation",
                "Abstract" = "abstract", "Author Keywords" = "keywords",
                "Index Keywords" = "keywords_index",
                "Molecular Sequence Numbers" = "sequence_numbers",
                "Chemicals/CAS" = "chemicals", "Tradenames" = "tradenames",
                "Manufacturers" = "manufacturers", "Funding Details" = "funding",
                "Funding Texts" = "funding_text", "References" = "cited_references",
                "Correspondence Address" = "correspondence_address", "Editors" = "editor",
                "Publisher" = "publisher", "Sponsors" = "sponsors",
                "Conference name" = "conference", "Conference date" = "conference_date",
                "Conference location" = "conference_location",
                "Conference code" = "conference_code", "ISSN" = "issn", "ISBN" = "isbn",
                "CODEN" = "coden", "PubMed ID" = "pmid",
                "Language of Original Document" = "language",
                "Abbreviated Source Title" = "journal_abbrev",
                "Document Type" = "document_type", "Publication Stage" = "publication_stage",
                "Open Access" = "open_access", "Source" = "database", "EID" = "scopus_id")

scopus_table <- function(cols) {
  full <- function(x) {
    map_parts(x, ";", function(x) brace_organisations(sub(" *\\([0-9]+\\)$", "", x, perl = TRUE)),
              " and ")
  }
  # "A B., C D." (older exports) and "A, B.C., D, E." (the oldest) split
  # after the period that ends each name; "A B.; C D." at the semicolons.
  short <- function(x) {
    semi <- grepl(";", x, fixed = TRUE)
    x[semi] <- map_parts(x[semi], ";", family_initials, " and ")
    x[!semi] <- map_parts(x[!semi], "(?<=\\.), *", family_initials, " and ", perl = TRUE)
    x[x %in% "[No author name available]"] <- NA_character_
    x
  }
  t <- mapped_table(cols, scopus_map, full, short)
  type <- t$document_type %||% rep(NA_character_, n_rows(cols))
  t$bibtype <- bibtype_from(type, type_rules)
  t$bibtype[is.na(type)] <- "article"
  t
}
