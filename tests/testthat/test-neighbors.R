# Each document's neighbours read off the full similarity matrix: the
# others with a similarity that is not NA, NaN or 0 and at least min_sim,
# best first, ties to the lower index.
neighbors_from_matrix <- function(S, k, min_sim = 0, self = TRUE) {
  rows <- lapply(seq_len(nrow(S)), function(i) {
    s <- S[i, ]
    if (self) s[i] <- NA
    ok <- which(!is.na(s) & s != 0 & s >= min_sim)
    o <- ok[order(-s[ok], ok)][seq_len(min(k, length(ok)))]
    list(document = rep(i, length(o)), neighbor = o, similarity = s[o], rank = seq_along(o))
  })
  lapply(c(document = "document", neighbor = "neighbor", similarity = "similarity", rank = "rank"),
         function(col) unlist(lapply(rows, `[[`, col)) %||% vector(typeof(rows[[1]][[col]]), 0))
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# Random documents as list(ids, weights): Zipf-drawn 1-based ids, repeats
# within a document, empty documents, copies of earlier documents (ties),
# and weights that can be zero or negative.
random_corpus <- function(n, V, max_len = 8) {
  ids <- lapply(seq_len(n), function(i) {
    sample.int(V, sample(0:max_len, 1), replace = TRUE, prob = 1 / seq_len(V))
  })
  weights <- lapply(ids, function(d) round(runif(length(d), -0.5, 3), 1))
  copies <- sample(n, n %/% 10)
  ids[copies] <- ids[pmax(copies - 1L, 1L)]
  weights[copies] <- weights[pmax(copies - 1L, 1L)]
  list(ids = ids, weights = weights)
}

nn <- function(x, y = NULL, k = 10, min_sim = 0, threads = 2, tile = 32768L) {
  as.list(morvanel:::neighbors_impl(x, y, k, min_sim, FALSE, threads, tile))
}

test_that("neighbours carry cosine_sim's similarities bit for bit, selected by rank", {
  set.seed(5)
  cases <- list(  # listed and tiled queries, one tile or several, k beyond n
    list(n = 60, V = 12, k = 5, min_sim = 0, tile = 32768L),
    list(n = 300, V = 400, k = 3, min_sim = 0, tile = 32768L),
    list(n = 150, V = 30, k = 4, min_sim = 0.3, tile = 7L),
    list(n = 120, V = 25, k = 200, min_sim = -1, tile = 16L),
    list(n = 9, V = 4, k = 3, min_sim = 0, tile = 1L)
  )
  for (case in cases) {
    x <- random_corpus(case$n, case$V)
    S <- cosine_sim(x)
    expected <- neighbors_from_matrix(S, case$k, case$min_sim)
    label <- sprintf("n = %d, V = %d, tile = %d", case$n, case$V, case$tile)
    for (threads in 1:2) {
      expect_identical(nn(x, k = case$k, min_sim = case$min_sim, threads = threads,
                          tile = case$tile), expected, label = label)
    }
  }
})

test_that("documents of extreme magnitude keep their neighbours", {
  # Ten directions, each at four sizes: huge, ordinary, tiny and subnormal.
  set.seed(8)
  ids <- rep(lapply(1:10, function(i) sample.int(12, 3)), each = 4)
  base <- rep(lapply(1:10, function(i) runif(3, 0.5, 3)), each = 4)
  x <- list(ids = ids, weights = Map(`*`, base, rep_len(c(1e200, 1, 1e-200, 1e-310), 40)))
  expected <- neighbors_from_matrix(cosine_sim(x), 3)
  expect_identical(nn(x, k = 3), expected)
  # Each document's three neighbours are its other sizes, at similarity 1.
  expect_identical((expected$neighbor - 1) %/% 4, (expected$doc - 1) %/% 4)
  expect_equal(expected$similarity, rep(1, 120), tolerance = 1e-15)
  q <- list(ids = x$ids[1:8], weights = x$weights[1:8])
  both <- cosine_sim(list(ids = c(x$ids, q$ids), weights = c(x$weights, q$weights)))
  expect_identical(nn(x, q, k = 4), neighbors_from_matrix(both[41:48, 1:40], 4, self = FALSE))
})

test_that("new documents get the values of the corpus and them taken together", {
  set.seed(8)
  for (tile in c(32768L, 5L)) {
    x <- random_corpus(80, 20)
    y <- random_corpus(40, 25)
    S <- cosine_sim(list(ids = c(x$ids, y$ids), weights = c(x$weights, y$weights)))
    expected <- neighbors_from_matrix(S[81:120, 1:80], k = 6, self = FALSE)
    for (threads in 1:2) {
      expect_identical(nn(x, y, k = 6, threads = threads, tile = tile), expected)
    }
  }
  m <- Matrix::rsparsematrix(70, 30, density = 0.15)
  new <- Matrix::rsparsematrix(10, 30, density = 0.15)
  S <- cosine_sim(rbind(m, new))
  expect_identical(nn(m, new, k = 4), neighbors_from_matrix(S[71:80, 1:70], k = 4, self = FALSE))
})

test_that("results are the same on one thread and on two", {
  set.seed(13)
  x <- Matrix::rsparsematrix(500, 200, density = 0.03)
  one <- nearest_neighbors(x, k = 7, threads = 1)
  expect_identical(nearest_neighbors(x, k = 7, threads = 2), one)
  expect_identical(nearest_neighbors(x, k = 7, threads = 3), one)
  expect_false(any(one$document == one$neighbor))
})

test_that("names, the sparse layout and documents without words", {
  m <- matrix(c(1, 1, 0, 0,
                1, 1, 0, 0,
                0, 1, 1, 0,
                0, 0, 0, 0,
                0, 0, 0, 1), 5, byrow = TRUE, dimnames = list(letters[1:5], NULL))
  nb <- nearest_neighbors(m, k = 2)
  expect_identical(nb$document, c("a", "a", "b", "b", "c", "c"))
  expect_identical(nb$neighbor, c("b", "c", "a", "c", "a", "b"))
  expect_identical(nb$rank, c(1L, 2L, 1L, 2L, 1L, 2L))
  expect_identical(nb$similarity, cosine_sim(m)[cbind(nb$document, nb$neighbor)])
  sp <- nearest_neighbors(m, k = 2, sparse = TRUE)
  expect_s4_class(sp, "dgCMatrix")
  expect_identical(dimnames(sp), list(letters[1:5], letters[1:5]))
  expect_identical(as.matrix(sp)[cbind(nb$document, nb$neighbor)], nb$similarity)
  expect_identical(Matrix::nnzero(sp), nrow(nb))
  new <- matrix(c(0, 0, 1, 0, 0, 0, 0, 0), 2, byrow = TRUE, dimnames = list(c("p", "q"), NULL))
  y_nb <- nearest_neighbors(m, new, k = 3)
  expect_identical(y_nb$document, "p")
  expect_identical(y_nb$neighbor, "c")
  expect_identical(dim(nearest_neighbors(m, new, sparse = TRUE)), c(2L, 5L))
  expect_identical(nearest_neighbors(unname(m), k = 1)$neighbor, c(2L, 1L, 1L))  # a tie: a wins
  l <- nearest_neighbors(list(ids = list(u = 1:2, v = 2:3), weights = list(c(1, 2), c(2, 1))))
  expect_identical(l$document, c("u", "v"))
})

test_that("bad arguments are errors that name them", {
  m <- diag(3)
  cases <- list(
    list(quote(nearest_neighbors(m, k = 0)), "`k` must be a whole number of 1 or more"),
    list(quote(nearest_neighbors(m, min_sim = NA)), "`min_sim` must be a single number"),
    list(quote(nearest_neighbors(m, sparse = NA)), "`sparse` must be TRUE or FALSE"),
    list(quote(nearest_neighbors(m, threads = 0)), "`threads` must be a whole number of 1 or more"),
    list(quote(nearest_neighbors("a")), "`x` must be a document-term matrix"),
    list(quote(nearest_neighbors(m, "a")), "`y` must be a document-term matrix"),
    list(quote(nearest_neighbors(m, matrix("a"))), "`y` must be a numeric matrix"),
    list(quote(nearest_neighbors(m, diag(4))), "`y` must have the columns of `x`"),
    list(quote(nearest_neighbors(m, list(1L))), "`y` must be of the same form as `x`"),
    list(quote(nearest_neighbors(list(1L), list(1L, 0L))),
         "`y[[2]]` must hold whole-number word ids of 1 or more"),
    list(quote(nearest_neighbors(list(1L, "a"))), "`x[[2]]` must be a vector of word ids"),
    list(quote(nearest_neighbors(list(ids = list(1L), weights = list("a")))),
         "`x$weights[[1]]` must be numeric, one weight per word id"),
    list(quote(nearest_neighbors(list(ids = list(1L), weights = list()))),
         "`x$ids` and `x$weights` must be lists of the same length")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})

# most_similar() as it was: one data frame per document, bound together.
most_similar_rowwise <- function(sim, n = 5) {
  labels <- rownames(sim)
  if (is.null(labels)) labels <- seq_len(nrow(sim))
  rows <- lapply(seq_len(nrow(sim)), function(i) {
    s <- sim[i, ]
    s[i] <- NA
    j <- order(-s, seq_along(s), na.last = NA)
    j <- j[seq_len(min(n, length(j)))]
    data.frame(document = rep(labels[i], length(j)), neighbor = labels[j],
               similarity = unname(s[j]), rank = seq_along(j))
  })
  do.call(rbind, rows)
}

test_that("most_similar lists what the row-by-row version listed", {
  set.seed(2)
  S <- cosine_sim(random_corpus(90, 15))
  S[sample(length(S), 50)] <- c(NaN, -0, Inf, -Inf, 0.5)
  named <- S
  dimnames(named) <- list(paste0("d", 1:90), paste0("d", 1:90))
  for (case in list(list(S, 5), list(named, 3), list(S, 200), list(S[1:2, 1:2], 1))) {
    expect_identical(most_similar(case[[1]], case[[2]]),
                     most_similar_rowwise(case[[1]], case[[2]]))
  }
  int <- matrix(c(1L, 3L, NA, 2L), 2)
  expect_identical(most_similar(int, 1), most_similar_rowwise(int * 1, 1))
  expect_identical(most_similar(Matrix::Matrix(named, sparse = FALSE), 3),
                   most_similar_rowwise(named, 3))
})

test_that("most_similar takes a sparse similarity's stored entries only", {
  m <- Matrix::sparseMatrix(i = c(1, 1, 1, 2, 3, 3), j = c(1, 2, 3, 3, 1, 2),
                            x = c(1, 0.2, 0.7, -0.1, 0.7, NA), dims = c(3, 3),
                            dimnames = list(c("a", "b", "c"), c("a", "b", "c")))
  top <- most_similar(m, n = 5)
  expect_identical(top$document, c("a", "a", "b", "c"))
  expect_identical(top$neighbor, c("c", "b", "c", "a"))
  expect_identical(top$similarity, c(0.7, 0.2, -0.1, 0.7))
  expect_identical(top$rank, c(1L, 2L, 1L, 1L))
  x <- Matrix::rsparsematrix(40, 20, density = 0.2)
  sp <- nearest_neighbors(x, k = 4, sparse = TRUE)
  nb <- nearest_neighbors(x, k = 4)
  top <- most_similar(sp, n = 4)
  expect_identical(list(top$document, top$neighbor, top$similarity, top$rank),
                   list(nb$document, nb$neighbor, nb$similarity, nb$rank))
  expect_error(most_similar(m[1:2, ]), "`sim` must be a square numeric matrix", fixed = TRUE)
})
