#' morvanel: fast, exact tools for bibliographic data
#'
#' The package reads and writes bibliographic data and mines the text of a
#' collection, on a C++ core.
#'
#' @section Reading and converting references:
#' \describe{
#'   \item{[read_bib()]}{BibTeX files or lines to a data frame, one row per
#'     entry and one column per field, raw or cleaned values.}
#'   \item{[convert_refs()]}{RIS and RefWorks tagged exports to BibTeX entries
#'     with unique citation keys.}
#'   \item{[read_refs()]}{an export straight to the data frame of `read_bib()`.}
#'   \item{[write_bib()]}{entries or a data frame to a `.bib` file.}
#'   \item{[write_ris()]}{a data frame to an RIS file.}
#' }
#' @section Finding duplicates:
#' \describe{
#'   \item{[find_duplicates()]}{groups the records of one work exported by
#'     several databases, with the evidence for every join.}
#'   \item{[merge_duplicates()]}{one row per work, each field the most
#'     complete value of its group.}
#' }
#' @section Mining the text:
#' \describe{
#'   \item{[doc_term_matrix()]}{abstracts or titles to a sparse count matrix,
#'     without markup, publishers' notices or the stop words of
#'     [stop_words()]; [tfidf()] weights it.}
#'   \item{[fit_lda()]}{an LDA topic model by collapsed Gibbs sampling on R's
#'     random stream; [top_terms()], [plot_top_terms()], `print()` and
#'     `plot()` summarise it, [topic_prevalence()] follows its topics over the
#'     years and [lda_vis_data()] opens it in an interactive browser.}
#'   \item{[search_k()]}{a grid of numbers of topics and seeds, measured by
#'     held-out perplexity, coherence, exclusivity and stability.}
#'   \item{[cosine_sim()]}{cosine similarity of every pair of documents;
#'     [most_similar()] lists each document's nearest neighbours.}
#' }
#' @section Encodings:
#' Functions that read files take `encoding`: the default `"UTF-8"` requires
#' valid UTF-8 and names the file and line where it is not; any other name
#' that [iconv()] knows converts the file to UTF-8 first. Lines given as
#' `text` are taken as they are. Every string returned is UTF-8.
#' @section Errors and warnings:
#' Every error the package signals has class `morvanel_error`, every warning
#' `morvanel_warning`, each with a class for its kind, such as
#' `morvanel_error_argument` (an argument of the wrong type or value, named
#' in the message as "`arg` must be ..."), `morvanel_error_file` (a file that
#' cannot be read, decoded or written) or `morvanel_warning_cut_short`, so a
#' caller can catch one kind with [tryCatch()]. The message names the
#' function called. [morvanel_conditions] lists every class and when it is
#' signalled. Arguments are checked the same way by every function,
#' `encoding` included when `text` is given.
#' @keywords internal
#' @useDynLib morvanel, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom Matrix sparseMatrix
"_PACKAGE"
