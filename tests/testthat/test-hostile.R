# Hostile input: each family is a table of cases, each case with its exact
# outcome. The large cases shrink under valgrind (see hostile_size()).

test_that("deeply nested braces are read without recursion", {
  n <- hostile_size(100000)
  open <- repeated("{", n)
  close <- repeated("}", n)
  cases <- list(
    list(text = paste0("@misc{k, title = {", open, "x", close, "}}"),
         raw = paste0(open, "x", close), clean = "x"),
    # Unterminated: the value runs to the end of the text, its line feed included.
    list(text = paste0("@misc{k, title = ", open),
         raw = paste0(repeated("{", n - 1), "\n"), clean = ""),
    # Between double quotes, a quote inside braces does not end the value.
    list(text = paste0("@misc{k, title = \"", open, "\"", close, "\"}"),
         raw = paste0(open, "\"", close), clean = "\""),
    # Stray closing braces after the entry are skipped.
    list(text = paste0("@misc{k, title = {x}", close), raw = "x", clean = "x")
  )
  for (case in cases) {
    raw <- read_bib(text = case$text, clean = FALSE)
    expect_identical(raw$bibkey, "k")
    expect_true(identical(raw$title, case$raw))
    expect_identical(read_bib(text = case$text)$title, case$clean)
  }
  # An unclosed comment swallows the rest of the text.
  swallowed <- read_bib(text = c(paste0("@comment", open), "@misc{a, b = c}"))
  expect_identical(dim(swallowed), c(0L, 2L))

  # Written entries are balanced: open braces are closed, stray ones dropped.
  ris <- list(
    list(title = paste0(open, "x"), key = "anonx", field = paste0("{{", open, "x", close, "}}")),
    list(title = paste0(close, "x"), key = "anonx", field = "{{x}}"),
    # "a" is a stop word, so "b" names the key.
    list(title = paste0("a}", open, "b"), key = "anonb",
         field = paste0("{{a", open, "b", close, "}}"))
  )
  for (case in ris) {
    out <- convert_refs(text = c("TY  - JOUR", paste0("TI  - ", case$title), "ER  -"))
    expect_true(identical(out, paste0("@article{", case$key, ",\n  title = ", case$field, "\n}\n")))
    expect_sound_entries(out)
  }
})

test_that("an unterminated value at the end of a large text keeps the whole text", {
  # About 10 MB of entries, then one cut off inside its title.
  n_entries <- as.integer(hostile_size(10000))
  note <- repeated("abcdefghij", 100)
  body <- sprintf("@misc{k%d, note = {%s}}", seq_len(n_entries), note)
  tail_lines <- c("@article{last, title = {unterminated", "  and cut off")
  tab <- read_bib(text = c(body, tail_lines), clean = FALSE)
  expect_identical(nrow(tab), n_entries + 1L)
  expect_identical(tab$bibkey[c(1L, n_entries + 1L)], c("k1", "last"))
  expect_identical(tab$title[n_entries + 1L], "unterminated\n  and cut off\n")
  expect_identical(sum(is.na(tab$note)), 1L)

  size <- hostile_size(10e6)
  big <- repeated("a b ", size / 4)
  cases <- list(
    list(text = paste0("@misc{k, title = {", big), raw = paste0(big, "\n")),
    list(text = paste0("@misc{k, title = \"", big), raw = paste0(big, "\n")),
    list(text = paste0("@misc{k, title = ", big), raw = "a")
  )
  for (case in cases) {
    tab <- read_bib(text = case$text, clean = FALSE)
    expect_identical(tab$bibkey, "k")
    expect_true(identical(tab$title, case$raw))
  }
  expect_true(identical(read_bib(text = cases[[1]]$text)$title, trimws(big)))

  # An RIS export cut off inside its last record keeps that record.
  recs <- as.integer(hostile_size(20000))
  ris <- c(rep(c("TY  - JOUR", "TI  - Paper", "ER  -"), recs),
           "TY  - BOOK", "TI  - Last", "AB  - cut off", repeated("x ", size / 2))
  out <- convert_refs(text = ris)
  expect_identical(length(out), recs + 1L)
  expect_identical(entry_keys(out[recs + 1L]), "anonlast")
  expect_equal(nchar(out[recs + 1L], "bytes"),
                   nchar("@book{anonlast,\n  title    = {{Last}},\n  abstract = {cut off ", "bytes")
                   + size - 1 + nchar("}\n}\n", "bytes"))
})

test_that("a single very long line is read whole", {
  n <- hostile_size(50e6)
  x <- repeated("x", n)
  tab <- read_bib(text = paste0("@misc{k, abstract = {", x, "}}"))
  expect_equal(nchar(tab$abstract, "bytes"), n)
  expect_true(identical(tab$abstract, x))
  rm(tab)
  ris <- convert_refs(text = c("TY  - JOUR", paste0("AB  - ", x), "ER  -"))
  expect_true(identical(ris, paste0("@article{anon,\n  abstract = {", x, "}\n}\n")))
  rm(ris)
  # A reference type of any length is only searched for the type names.
  expect_identical(convert_refs(text = paste0("RT ", x)), "@misc{anon,\n}\n")
  rm(x)

  # Long lines without a usable entry give no rows; an entry whose key runs
  # to the end of the text keeps it whole.
  m <- hostile_size(10e6)
  for (line in list(repeated("@", m), repeated("{", m), repeated("@a ", m / 2))) {
    expect_identical(dim(read_bib(text = line)), c(0L, 2L))
  }
  keyed <- read_bib(text = repeated("@a{", m / 2))
  expect_identical(keyed$bibtype, "a")
  expect_true(identical(keyed$bibkey, repeated("@a{", m / 2 - 1)))
})

test_that("empty keys and values come back as empty strings", {
  # Empty views reach R as "" (an empty view may point nowhere at all).
  cases <- list(
    list(text = "@misc{, a = {}, b = \"\", c = ,}", key = "", a = "", b = "", c = ""),
    list(text = "@misc{k, a = \"\" # {}, b = {} # \"\", c = x # }", key = "k", a = "", b = "",
         c = "x")
  )
  for (case in cases) {
    for (clean in c(FALSE, TRUE)) {
      tab <- read_bib(text = case$text, clean = clean)
      expect_identical(unlist(tab[1, c("bibkey", "a", "b", "c")]),
                       c(bibkey = case$key, a = case$a, b = case$b, c = case$c))
    }
  }
})

test_that("every byte value passes through values and keys", {
  all_bytes <- 1:255
  value <- u8(all_bytes)
  tab <- read_bib(text = paste0("@misc{k, note = {", value, "}}"), clean = FALSE)
  expect_equal(bytes_of(tab$note), all_bytes)
  expect_identical(Encoding(tab$note), "UTF-8")
  # Cleaning: the braces go, the backslash before "]" stays, and each run of
  # whitespace (0x09 to 0x0D, then 0x20) becomes one space.
  cleaned <- read_bib(text = paste0("@misc{k, note = {", value, "}}"), clean = "braces")$note
  expect_equal(bytes_of(cleaned),
                   c(1:8, 0x20, 0x0E:0x1F, 0x20, 0x21:0x7A, 0x7C, 0x7E:0xFF))

  key_bytes <- setdiff(all_bytes, c(0x2C, 0x7D))
  keyed <- read_bib(text = paste0("@misc{", u8(key_bytes), ", note = x}"))
  expect_equal(bytes_of(keyed$bibkey), key_bytes)
  expect_identical(keyed$note, "x")

  # RIS: the title keeps every byte but the line feed, with # $ % & _
  # escaped; the first title word is the digits.
  title <- setdiff(all_bytes, 0x0A)
  out <- convert_refs(text = c("TY  - JOUR", paste0("TI  - ", u8(title)), "ER  -"))
  expect_equal(bytes_of(out), c(
    bytes_of("@article{anon0123456789,\n  title = {{"), escaped_bytes(title),
    bytes_of("}}\n}\n")))
  expect_sound_entries(out)

  # RefWorks: the names split at the semicolon; no ASCII letter or digit
  # comes before the comma of the first name, so the key is "anon".
  rw <- convert_refs(text = c("RT Generic", paste0("A1 ", u8(title))))
  semi <- which(title == 0x3B)
  expect_equal(bytes_of(rw), c(
    bytes_of("@misc{anon,\n  author = {"), escaped_bytes(title[seq_len(semi - 1L)]),
    bytes_of(" and "), escaped_bytes(title[-seq_len(semi)]), bytes_of("}\n}\n")))
  expect_sound_entries(rw)
})

test_that("invalid UTF-8 passes through values and folds into keys by lead bytes", {
  # author bytes -> key: the lead byte alone decides how many bytes fold
  # into one space, so a sequence cut short swallows the ASCII after it.
  cases <- list(
    list(c(0x4D, 0xC3, 0xBC, 0x6C, 0x6C, 0x65, 0x72), "muller"),
    list(c(0xC3, 0x41, 0x62, 0x63), "bc"),                  # 0xC3 then "A": both fold
    list(c(0x61, 0x62, 0xF0, 0x9F, 0x98, 0x5A, 0x63, 0x64), "abcd"),  # cut 4-byte
    list(c(0xC0, 0xAF, 0x78), "x"),                         # overlong "/"
    list(c(0xE0, 0x80, 0xAF, 0x79), "y"),                   # overlong, three bytes
    list(c(0xED, 0xA0, 0x80, 0x7A), "z"),                   # a surrogate
    list(c(0x80, 0xBF, 0x77), "w"),                         # stray continuations
    list(c(0xF8, 0x88, 0x80, 0x80, 0x80, 0x76), "v"),       # five-byte form
    list(c(0xFF, 0xFE), "anon"),
    list(c(0x71, 0xE2, 0x80), "q"),                         # cut at the end
    list(0xC3, "anon")
  )
  for (case in cases) {
    name <- u8(case[[1]])
    out <- convert_refs(text = c("TY  - JOUR", paste0("AU  - ", name), "ER  -"))
    expect_identical(entry_keys(out), case[[2]])
    expect_equal(bytes_of(out), c(bytes_of("@article{"), bytes_of(case[[2]]),
                                      bytes_of(",\n  author = {"), case[[1]],
                                      bytes_of("}\n}\n")))
    expect_sound_entries(out)
    tab <- read_bib(text = paste0("@misc{", name, ", author = {", name, "}}"))
    expect_equal(bytes_of(tab$bibkey), case[[1]])
    expect_equal(bytes_of(tab$author), case[[1]])
  }
  # Latin-1 "café" read as UTF-8: 0xE9 takes the space and the "a" with it.
  latin1 <- convert_refs(text = c("TY  - JOUR", paste0("TI  - ", u8(c(0x63, 0x61, 0x66, 0xE9)),
                                                         " au lait"), "ER  -"))
  expect_identical(entry_keys(latin1), "anoncaf")

  # Files are checked: invalid UTF-8 is an error that points to `encoding`.
  path <- tempfile(fileext = ".bib")
  on.exit(unlink(path))
  writeBin(as.raw(c(bytes_of("@misc{a,\n  title = {caf"), 0xE9, bytes_of("}}\n"))), path)
  expect_error(read_bib(path), "not valid UTF-8 \\(first at line 2\\).*`encoding`")
  expect_identical(read_bib(path, encoding = "latin1")$title, "caf\u00e9")
})

test_that("lone carriage returns end lines in files, and stay inside given lines", {
  path <- tempfile()
  on.exit(unlink(path))
  cases <- list(
    list(bytes = "@misc{a,\rtitle = {T},\ryear = 2020}\r", read = function(p) read_bib(p),
         check = function(x) expect_identical(x[, c("bibkey", "title", "year")],
                                              data.frame(bibkey = "a", title = "T", year = "2020"))),
    list(bytes = "TY  - JOUR\rTI  - Lone\rER  -\r", read = function(p) convert_refs(p),
         check = function(x) expect_identical(x, "@article{anonlone,\n  title = {{Lone}}\n}\n")),
    # CR CR LF, as some exporters end abstract lines: two line ends.
    list(bytes = "TY  - JOUR\r\r\nAB  - first\r\r\nsecond\r\r\nER  -\r\r\n",
         read = function(p) convert_refs(p),
         check = function(x) expect_identical(x, "@article{anon,\n  abstract = {first second}\n}\n")),
    list(bytes = "RT Report\rT1 Lone\rPB Institute\r", read = function(p) convert_refs(p),
         check = function(x) expect_identical(x, paste0(
           "@techreport{anonlone,\n  title       = {{Lone}},\n",
           "  institution = {Institute}\n}\n")))
  )
  for (case in cases) {
    writeBin(charToRaw(case$bytes), path)
    case$check(case$read(path))
  }
  # Given as text, a carriage return is a byte of the line.
  expect_identical(read_bib(text = "@misc{a, title = {x\ry}}", clean = FALSE)$title, "x\ry")
  expect_identical(read_bib(text = "@misc{a, title = {x\ry}}")$title, "x y")
})

test_that("runs of end-of-record lines and repeated keys stay linear and distinct", {
  n <- hostile_size(10000)
  cases <- list(
    list(lines = rep("ER  -", n), keys = character(0)),
    list(lines = c("TY  - JOUR", rep("ER  -", n)), keys = "anon"),
    list(lines = c(rep("ER", n), "TY  - JOUR"), keys = "anon"),
    list(lines = rep(c("TY  - JOUR", "ER  -"), n),
         keys = c("anon", paste0("anon", letters), paste0("anon", seq_len(n - 27) + 1)))
  )
  for (case in cases) {
    out <- convert_refs(text = case$lines)
    expect_identical(entry_keys(out), case$keys)
  }

  m <- hostile_size(100000)
  base <- "smith2020deep"
  expected <- c(base, paste0(base, letters), paste0(base, seq_len(m - 27) + 1))
  ris <- rep(c("TY  - JOUR", "AU  - Smith", "PY  - 2020", "TI  - Deep", "ER  -"), m)
  out <- convert_refs(text = ris)
  expect_identical(entry_keys(out), expected)
  expect_identical(unique(sub("\\{[^,]*,", "{,", out)),
                   "@article{,\n  author = {Smith},\n  title  = {{Deep}},\n  year   = 2020\n}\n")
  rw <- convert_refs(text = rep(c("RT Journal Article", "A1 Smith", "T1 Deep", "YR 2020"), m))
  expect_identical(entry_keys(rw), expected)
  expect_identical(read_bib(text = out)$bibkey, expected)

  # A natural key that equals an earlier suffixed one is suffixed in turn.
  mixed <- convert_refs(text = c(
    "RT Journal Article", "A1 Smith", "T1 Deep", "YR 2020",
    "RT Journal Article", "A1 Smith", "T1 Deep", "YR 2020",
    "RT Journal Article", "A1 Smith", "T1 Deepa", "YR 2020",
    "RT Journal Article", "A1 Smith", "T1 Deep", "YR 2020",
    "RT Journal Article", "A1 Smith", "T1 Deepb", "YR 2020"))
  expect_identical(entry_keys(mixed), paste0(base, c("", "a", "aa", "b", "ba")))
})

test_that("topic model arguments at their limits are refused or taken as stated", {
  docs <- list(c(1L, 2L, 2L), c(3L, 1L))
  msg <- c(k = "`k` must be a whole number of 1 or more",
           alpha = "`alpha` must be a positive number",
           beta = "`beta` must be a positive number",
           n_iter = "`n_iter` must be a whole number of 0 or more",
           loglik_every = "`loglik_every` must be a whole number of 1 or more")
  bad <- list(k = list(NA, NA_integer_, -1, 0, 1.5, .Machine$integer.max + 1, "2", c(2, 3)),
              alpha = list(NA, -1, 0, Inf, NaN, "1"),
              beta = list(NA, -1, 0, Inf),
              n_iter = list(NA, -1, 2.5, .Machine$integer.max + 1),
              loglik_every = list(NA, -1, 0, .Machine$integer.max + 1))
  for (arg in names(bad)) {
    for (value in bad[[arg]]) {
      args <- list(docs, k = 2)
      args[arg] <- list(value)
      expect_error(do.call(fit_lda, args), msg[[arg]], fixed = TRUE)
    }
  }
  set.seed(1)
  fit <- fit_lda(docs, k = 2, n_iter = 3, loglik_every = .Machine$integer.max)
  expect_identical(fit$loglik$iteration, 3L)
  expect_identical(fit_lda(docs, k = 2, n_iter = 0)$loglik$iteration, integer(0))

  # The routine itself, given what the wrapper never passes.
  lda <- function(docs = list(0:1), V = 2L, K = 2L, alpha = 0.1, beta = 0.01, n_iter = 2L,
                  every = 1L) {
    .Call(morvanel:::`_morvanel_lda_gibbs_cpp`, docs, V, K, alpha, beta, n_iter, every)
  }
  none <- "LDA needs at least one topic, word and document."
  errors <- list(
    list(quote(lda(V = NA_integer_)), none),
    list(quote(lda(K = NA_integer_)), none),
    list(quote(lda(K = -1L)), none),
    list(quote(lda(docs = list(), K = .Machine$integer.max)), none),
    list(quote(lda(docs = list(c(0L, NA_integer_)))), "Word id out of range."),
    list(quote(lda(docs = list(.Machine$integer.max))), "Word id out of range."),
    list(quote(lda(docs = list(-1L))), "Word id out of range."),
    list(quote(lda(docs = list("a"))), "Not compatible with requested type")
  )
  for (case in errors) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  # No sweep for NA or negative sweep counts; an NA interval records only
  # the last sweep (2 %% NA_integer_ is not zero in 32-bit arithmetic).
  expect_identical(lda(n_iter = NA_integer_)$loglik_iter, integer(0))
  expect_identical(lda(n_iter = -5L)$loglik_iter, integer(0))
  expect_identical(lda(every = NA_integer_)$loglik_iter, 2L)
  expect_identical(lda(every = -1L)$loglik_iter, 1:2)
  # A NaN prior propagates into the estimates.
  nan <- lda(alpha = NaN)
  expect_true(all(is.nan(nan$theta)))
  expect_identical(dim(nan$phi), c(2L, 2L))
})

test_that("similarity arguments at their limits are refused or taken as stated", {
  cos <- function(ids, weights, V) .Call(morvanel:::`_morvanel_cosine_sparse_cpp`, ids, weights, V)
  too_big <- "cannot create std::vector larger than max_size()"
  errors <- list(
    list(quote(cos(list(), list(), NA_integer_)), too_big),
    list(quote(cos(list(), list(), -1L)), too_big),
    list(quote(cos(list(0L), list(1), 0L)), "Word id out of range."),
    list(quote(cos(list(NA_integer_), list(1), 5L)), "Word id out of range."),
    list(quote(cos(list(.Machine$integer.max), list(1), 5L)), "Word id out of range."),
    list(quote(cos(list(0L), list(c(1, 2)), 5L)), "Word ids and weights differ in length."),
    list(quote(cos(list(0L), list(), 5L)), "`ids` and `weights` must have the same length.")
  )
  for (case in errors) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  expect_identical(cos(list(integer(0), integer(0)), list(numeric(0), numeric(0)), 0L),
                   matrix(NA_real_, 2, 2))
  nan <- cos(list(0L, 0L), list(NA_real_, 1), 1L)
  expect_true(is.na(nan[1, 1]) && is.na(nan[1, 2]) && identical(nan[2, 2], 1))
  expect_identical(cos(list(c(0L, 1L)), list(c(Inf, 1)), 2L), matrix(NaN, 1, 1))

  ids_msg <- "`x[[1]]` must hold whole-number word ids of 1 or more"
  bad <- list(
    list(list(ids = list(1L, 2L), weights = list(1)),
         "`x$ids` and `x$weights` must be lists of the same length"),
    list(list(ids = list(1L), weights = list("a")),
         "`x$weights[[1]]` must be numeric, one weight per word id"),
    list(list(ids = list(0L), weights = list(1)), ids_msg),
    list(list(NA_integer_), ids_msg),
    list(list(-1), ids_msg),
    list(list(.Machine$integer.max + 1), ids_msg)
  )
  for (case in bad) expect_error(cosine_sim(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("huge topic counts and word ids are refused or renumbered, not allocated", {
  docs <- list(c(1L, 2L, 3L), c(2L, 3L))
  expect_error(fit_lda(docs, k = .Machine$integer.max, n_iter = 1), "`k`")
  far <- .Machine$integer.max
  expect_identical(cosine_sim(list(c(1L, far), c(far))), cosine_sim(list(c(1L, 2L), c(2L))))
  w <- list(ids = list(c(5L, far), c(far, 7L)), weights = list(c(1, 2), c(3, 4)))
  expect_identical(cosine_sim(w),
                   cosine_sim(list(ids = list(c(1L, 3L), c(3L, 2L)),
                                   weights = list(c(1, 2), c(3, 4)))))
})
