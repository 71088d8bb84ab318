# Argument checks shared by the exported functions, and the one way the
# package signals its errors and warnings. Every argument message has the form
# "`arg` must be ...", naming the argument as the caller wrote it.
#
# The format of every message, from R and from the native code alike:
# - The first element states the problem in one short sentence that starts
#   with a capital letter or a `code` name and ends with a full stop:
#   "`k` must be a whole number of 2 or more.", "File 'refs.ris' holds NUL
#   bytes: it is not a text file.". A file is named in single quotes, an
#   argument or a column in backticks. The helpers below capitalise the first
#   word and add the full stop when a message leaves them out, so a message
#   may be written as "`x` must be ..." or "cannot read file '%s'".
# - Further elements become bullets: named "x" for what was found at fault,
#   "i" for a hint or where to look, "*" for a plain list item; keep them to a
#   few, and list long runs of places as "and N more".
# - The text is data: braces, backticks and quotes in it are shown as they
#   are (an entry such as "@article{key, ...}" may appear in a message), never
#   interpolated.
# - The call shown is the exported function the user called
#   ("Error in `read_refs()`:"), found on the stack by morvanel_call(), not
#   the internal helper that noticed the fault.
# - Native routines keep their own text byte for byte; native_errors() classes
#   their errors by the C++ exception type (R/conditions.R).
# The classes are listed, with when each is signalled, in ?morvanel_conditions.

# Signals an error of class `class`, "morvanel_error", "rlang_error", "error"
# and "condition"; callers can catch a kind of error with
# tryCatch(..., morvanel_error_file = function(e) ...). Fields given in `...`
# are stored in the condition (e.g. `file = path`).
abort_morvanel <- function(message, class = "morvanel_error_argument", ...,
                           call = morvanel_call()) {
  cli::cli_abort(cli_literal(as_sentence(message)), class = unique(c(class, "morvanel_error")),
                 ..., call = call)
}

# Signals a warning of class `class`, "morvanel_warning", "rlang_warning",
# "warning" and "condition"; a caller can muffle one kind with
# withCallingHandlers(..., morvanel_warning_cut_short = ...).
warn_morvanel <- function(message, class = "morvanel_warning", ..., call = morvanel_call()) {
  cli::cli_warn(cli_literal(as_sentence(message)), class = unique(c(class, "morvanel_warning")),
                ..., call = call)
}

# The message in the format above: the first word of each element capitalised
# unless it is code (a name with an underscore, a parenthesis or a `$`),
# and the problem statement ended with a full stop.
as_sentence <- function(message) {
  if (!is.character(message)) message <- as.character(message)
  if (!length(message)) return(message)
  up <- grepl("^[a-z]", message) & !grepl("^[a-z0-9]+[_($]", message)
  substr(message[up], 1L, 1L) <- toupper(substr(message[up], 1L, 1L))
  if (!grepl("[.!?]$", message[[1L]])) message[[1L]] <- paste0(message[[1L]], ".")
  message
}

# Text that cli shows as it stands: braces doubled, so that cli's inline
# interpolation reads none of it as code.
cli_literal <- function(message) {
  out <- gsub("}", "}}", gsub("{", "{{", message, fixed = TRUE), fixed = TRUE)
  names(out) <- names(message)
  out
}

# `items` (the first few of `n` things) joined with ", ", with "and N more"
# after them when `n` is larger: how a message lists places.
and_more <- function(items, n = length(items)) {
  listed <- paste(items, collapse = ", ")
  if (n > length(items)) listed <- sprintf("%s and %d more", listed, n - length(items))
  listed
}

check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    abort_morvanel(sprintf("`%s` must be TRUE or FALSE", name))
  }
  invisible(x)
}

# TRUE, FALSE or "braces".
check_clean <- function(clean) {
  ok <- (is.logical(clean) && length(clean) == 1L && !is.na(clean)) || identical(clean, "braces")
  if (!ok) abort_morvanel("`clean` must be TRUE, FALSE or \"braces\"")
  invisible(clean)
}

# A character vector, or a vector of NAs only (of any type).
check_strings <- function(x, what) {
  if (!is.character(x) && !(is.atomic(x) && all(is.na(x)))) abort_morvanel(what)
  invisible(x)
}

# Checked the same way by every function that takes `encoding`, whether it
# reads a file or is given `text`.
check_encoding <- function(encoding) {
  if (!is.character(encoding) || length(encoding) != 1L || is.na(encoding) ||
      !nzchar(encoding)) {
    abort_morvanel("`encoding` must be a single encoding name such as \"UTF-8\" or \"latin1\"")
  }
  if (!is_utf8_encoding(encoding) && !knows_encoding(encoding)) {
    abort_morvanel(sprintf(
      "`encoding` must be an encoding that iconv() knows, not \"%s\"; see iconvlist()",
      encoding))
  }
  invisible(encoding)
}

check_files <- function(file) {
  if (!is.character(file) || length(file) < 1L || anyNA(file)) {
    abort_morvanel("`file` must be a character vector of one or more file paths")
  }
  invisible(file)
}

check_path <- function(x, name) {
  if (!is.character(x) || length(x) != 1L || is.na(x) || !nzchar(x)) {
    abort_morvanel(sprintf("`%s` must be a single file path", name))
  }
  invisible(x)
}

# Lines of text; a vector of NAs only (of any type) counts as absent lines.
check_text <- function(text) {
  if (!is.character(text) && !(is.atomic(text) && all(is.na(text)))) {
    abort_morvanel("`text` must be a character vector of lines")
  }
  as.character(text)
}

# Input comes from `file` or from `text`, never both.
check_one_source <- function(file_missing) {
  if (!file_missing) abort_morvanel("give either `file` or `text`, not both")
  invisible(TRUE)
}

check_entries <- function(entries) {
  if (!is.character(entries) || anyNA(entries)) {
    abort_morvanel("`x` must be a data frame or a character vector of BibTeX entries without NA")
  }
  invisible(entries)
}

check_character <- function(x, name) {
  if (!is.character(x)) abort_morvanel(sprintf("`%s` must be a character vector", name))
  invisible(x)
}

check_whole_number <- function(x, name, min) {
  if (!is.numeric(x) || length(x) != 1 || is.na(x) || x != round(x) || x < min ||
      x > .Machine$integer.max) {
    abort_morvanel(sprintf("`%s` must be a whole number of %d or more", name, min))
  }
  invisible(x)
}

check_positive_number <- function(x, name) {
  if (!is.numeric(x) || length(x) != 1 || !is.finite(x) || x <= 0) {
    abort_morvanel(sprintf("`%s` must be a positive number", name))
  }
  invisible(x)
}

check_square_matrix <- function(x, name) {
  if (!is.matrix(x) || !is.numeric(x) || nrow(x) != ncol(x)) {
    abort_morvanel(sprintf("`%s` must be a square numeric matrix", name))
  }
  invisible(x)
}

# A list of documents as word ids (whole numbers of 1 or more); returns them
# as integer vectors. `name` is the list as the caller knows it ("x",
# "x$ids"), so that a message points at the element at fault.
check_word_ids <- function(x, name = "x") {
  lapply(seq_along(x), function(d) {
    v <- x[[d]]
    if (!is.numeric(v) || !is.null(dim(v))) {
      abort_morvanel(sprintf("`%s[[%d]]` must be a vector of word ids", name, d))
    }
    if (anyNA(v) || any(v < 1) || any(v != round(v)) || any(v > .Machine$integer.max)) {
      abort_morvanel(sprintf("`%s[[%d]]` must hold whole-number word ids of 1 or more", name, d))
    }
    as.integer(v)
  })
}

# Weights of documents whose word ids are `ids`: numeric, one per id.
check_weights <- function(weights, ids, name = "x$weights") {
  lapply(seq_along(weights), function(d) {
    w <- weights[[d]]
    if (!is.numeric(w) || length(w) != length(ids[[d]])) {
      abort_morvanel(sprintf("`%s[[%d]]` must be numeric, one weight per word id", name, d))
    }
    as.double(w)
  })
}

# A table of references: a data frame, with fewer rows than an integer can
# count (group ids are integers).
check_refs_table <- function(x) {
  if (!is.data.frame(x)) abort_morvanel("`x` must be a data frame of references")
  if (nrow(x) > .Machine$integer.max) abort_morvanel("`x` must have fewer than 2^31 rows")
  invisible(x)
}

# A column the duplicate finder reads: strings, numbers or a factor.
check_field <- function(v, col) {
  if (!is.atomic(v) || !is.null(dim(v)) || is.complex(v) || is.raw(v)) {
    abort_morvanel(sprintf("`x$%s` must be a vector of strings or numbers", col))
  }
  invisible(v)
}

check_groups <- function(groups, n) {
  if (!is.numeric(groups) || length(groups) != n || anyNA(groups) ||
      any(groups != round(groups))) {
    abort_morvanel("`groups` must hold one whole-number group id per row of `x`")
  }
  invisible(groups)
}

# One of `choices`; the default vector of choices means the first.
check_choice <- function(x, choices, name) {
  if (identical(x, choices)) return(choices[[1L]])
  if (!is.character(x) || length(x) != 1L || is.na(x) || !x %in% choices) {
    abort_morvanel(sprintf("`%s` must be one of %s", name,
                           paste0("\"", choices, "\"", collapse = ", ")))
  }
  x
}
