#' The record table: the columns read_refs() fills and their normal forms
#'
#' Every reader of [read_refs()] fills one table, whatever the format of the
#' export: one row per record, every column character, `NA` where a record
#' has no value. This page lists its columns, what each holds and the form
#' its values take. How each format's tags and fields reach these columns is
#' told on the [read_refs()] page, format by format.
#'
#' @section The shared columns:
#' Every table has these twenty columns first, in this order, even when no
#' record of the formats read has a value for them.
#'
#' | Column | What it holds | Normal form |
#' |---|---|---|
#' | `bibtype` | the kind of record, as a BibTeX entry type | `article`, `book`, `incollection`, `inproceedings`, `phdthesis`, `techreport` or `misc`, told from the format's own type (`TY`, `PT`, `Document Type`, `ref-type`, CSL `type`, ...); a BibTeX entry keeps its entry type as written, in lower case (`web_page`, `mastersthesis`) |
#' | `bibkey` | the citation key | a BibTeX entry's key, or the `citation-key` of a CSL-JSON item; any other record gets a key made by the rules of [convert_refs()] from its first author, year and title (`smith2020deep`), unique within its file |
#' | `author` | the authors | a BibTeX name list: `Family, Given` names joined by `" and "`, an organisation's name in braces (`{Cochrane Collaboration}`) so that [split_names()] keeps it one name |
#' | `title` | the title of the work | text; inline markup (italics, EndNote's `<style>` runs) read as its text, PubMed's superscripts and subscripts in parentheses as MEDLINE writes them (`10(6)`, `CO(2)`) |
#' | `journal` | the journal or other source a work appeared in | the full title where the format gives it; abbreviations go to `journal_abbrev` |
#' | `year` | the year of publication | four digits, the first year in the format's date (`"2019 Mar-Apr"` gives `2019`) |
#' | `volume`, `number` | volume and issue | as written |
#' | `pages` | the pages | first and last page joined by `"--"` (`12--19`), or one page or article number alone (`e0123`); abbreviated last pages are kept as written (`110--21`) |
#' | `doi` | the DOI | bare: `10.1000/xyz`, without `https://doi.org/`, `http://dx.doi.org/` or `doi:` |
#' | `abstract` | the abstract | text; the labelled parts of a structured abstract (PubMed XML) joined by a space, each after its label (`METHODS: ...`) |
#' | `keywords` | keywords given by the authors or the database | joined by `"; "` (a keyword holding a comma, as the MeSH term `Aged, 80 and over`, stays one) |
#' | `issn` | the ISSN (an ISBN goes to `isbn`) | as given; several joined by `"; "` |
#' | `publisher` | the publisher | as given |
#' | `url` | a web link to the work | as given |
#' | `language` | the language of the work | as the format writes it (`eng`, `English`) |
#' | `pmid` | the PubMed identifier | digits |
#' | `pmcid` | the PubMed Central identifier | `PMC` and digits |
#' | `wos_id` | the Web of Science accession number (`UT`) | `WOS:` and digits |
#' | `scopus_id` | the Scopus record identifier (`EID`) | `2-s2.0-` and digits |
#'
#' @section Every other value:
#' After the shared columns comes one column for every other tag or field a
#' format carries, so that no value is dropped, in order of first appearance.
#' A column is named by the reader's map where a tag has a meaning shared
#' across formats (`journal_abbrev`, `editor`, `booktitle`, `affiliation`,
#' `cited_references`, `times_cited`, `mesh`, `publication_type`,
#' `document_type`, `date`, `start_page`, `end_page`, `isbn`, `note`, ...);
#' any other tag or field keeps its own name in lower case, with runs of
#' other characters made one underscore (a RIS `M3` gives `m3`, a table's
#' `Lens ID` gives `lens_id`). In these columns too, person lists (`editor`,
#' `translator`, ...) are BibTeX name lists joined by `" and "`, and values a
#' record has several times (affiliations, cited references, MeSH headings,
#' publication types) are joined by `"; "`. A value that a normal form
#' rewrites keeps the form it was written in under a column of its own where
#' that form says more: `date` beside `year`, `start_page` and `end_page`
#' beside `pages`, `author_short` beside `author`.
#'
#' @section Bookkeeping columns:
#' Two columns come last and say where each record was read: `file` (the path
#' as given to [read_refs()], or `"<text>"`) and `format` (the format read, one
#' of the names below). A field of the export itself named `file` or
#' `format` (the `file` link of a BibTeX entry, say) becomes `file_field` or
#' `format_field`. [merge_duplicates()] adds `merged_rows`, `merged_keys` and
#' `merged_files`. These are bookkeeping, not data: the writers
#' ([write_bib()], [write_ris()], [convert_refs()]) never write them as fields.
#'
#' @section Formats:
#' | `format` | Export |
#' |---|---|
#' | `bibtex` | BibTeX (`.bib`) |
#' | `ris` | RIS |
#' | `refworks` | RefWorks tagged export |
#' | `medline` | PubMed / MEDLINE tagged export (`.nbib`) |
#' | `wos` | Web of Science tagged export (plain text) |
#' | `wos_tab` | Web of Science tab-delimited export |
#' | `scopus_csv` | Scopus CSV export |
#' | `endnote_xml` | EndNote XML export |
#' | `csl_json` | CSL-JSON, as Zotero and Pandoc read and write it |
#' | `pubmed_xml` | PubMed XML (`PubmedArticleSet`) |
#' | `csv` | any other CSV or TSV table of records with a title column, as screening tools (ASReview, Rayyan, Covidence) and Lens.org export them |
#'
#' Values of BibTeX-derived records (BibTeX, RIS, RefWorks) are cleaned as
#' `read_refs(clean = )` says; with `clean = FALSE` BibTeX values are kept as
#' written in the entries, and their normal forms are not applied.
#'
#' @seealso [read_refs()], [read_bib()], [merge_duplicates()], [write_bib()].
#' @name record_table
#' @aliases record_table
NULL
