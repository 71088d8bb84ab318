#' Read exports of literature databases into one data frame
#'
#' Reads any number of bibliography exports, each in any of eleven formats,
#' and returns one table with one row per record and the same columns for
#' every format: the record table, whose columns and normal forms
#' [record_table] describes.
#'
#' @param file Paths of one or more export files, or folders of them, or a
#'   connection. Each file is read and detected on its own. A folder stands
#'   for every file in it, in name order, not those in its subfolders. A
#'   pipe (`"/dev/stdin"`) or a connection is read to its end.
#' @param text Instead of `file`, the lines of one export as a character
#'   vector (elements holding line feeds are split into lines; `NA` elements
#'   are ignored). Its `file` column is `"<text>"`.
#' @param format `"auto"` (the default) to tell each file's format from its
#'   content, never from its name; or one of `"bibtex"`, `"ris"`,
#'   `"refworks"`, `"medline"`, `"wos"`, `"wos_tab"`, `"scopus_csv"` (or
#'   `"scopus"`), `"endnote_xml"`, `"csl_json"`, `"pubmed_xml"` or `"csv"`
#'   for all files.
#' @param clean How the values of BibTeX records are cleaned. `TRUE`: values
#'   become text with LaTeX converted, as [read_bib()] gives them, with
#'   `pages` and `doi` in the normal forms below. In
#'   `author` and `editor` the braces around an organisation's name are kept,
#'   so that [split_names()] keeps it one name. `"braces"`: braces and
#'   escapes removed everywhere, LaTeX commands kept (the cleaning of
#'   `read_bib(clean = "braces")`). `FALSE`: values as written in the
#'   entries. Values from the other formats, RIS and RefWorks included, are
#'   text, not LaTeX, and are taken as the export has them.
#' @param encoding The encoding of the files; the text is converted to UTF-8.
#'   A file that starts with a UTF-16 byte order mark is read as UTF-16
#'   whatever `encoding` says; `"UTF-16LE"` or `"UTF-16BE"` reads one
#'   without the mark.
#' @param on_error `"error"` (the default) to stop at the first file that
#'   cannot be read (missing, unreadable, of no known format, or broken);
#'   `"warn"` to leave such a file out with a warning naming it and read
#'   the others.
#' @return A data frame with one row per record, files in the order given
#'   and records in file order. All columns are character. It always has
#'   the columns `bibtype`, `bibkey`, `author`, `title`, `journal`, `year`,
#'   `volume`, `number`, `pages`, `doi`, `abstract`, `keywords`, `issn`,
#'   `publisher`, `url`, `language`, `pmid`, `pmcid`, `wos_id` and
#'   `scopus_id`, in this order; then every other column any record has, in
#'   order of first appearance; then `file` (the path as given) and `format`
#'   (the format read). A record without a field has `NA` there. A field
#'   of the export named `file` or `format` (BibTeX's `file` link, say)
#'   becomes `file_field` or `format_field`. See [record_table] for every
#'   column and the form of its values.
#'
#'   Across formats: `author` is `"Family, Given and Family, Given"`, with
#'   organisations in braces (`{Cochrane Collaboration}`); `doi` is bare
#'   (`10.1000/x`, without `https://doi.org/` or `doi:`); `pages` is
#'   `"12--19"`; `year` is the four-digit year; fields a record has several
#'   times (keywords, MeSH terms, affiliations, cited references) are joined
#'   by `"; "`. `bibtype` is one of the BibTeX types `article`, `book`,
#'   `incollection`, `inproceedings`, `phdthesis`, `techreport` or `misc`.
#'   `bibkey` is the key of a BibTeX entry or the `citation-key` of a
#'   CSL-JSON item; any other record gets a key made by the rules of
#'   [convert_refs()] from its first author, year and title, unique within
#'   its file.
#'
#' @section Detection:
#' With `format = "auto"` each file's format is decided from its content,
#' never from its name: a first line `FN ...` or `VR ...` is Web of
#' Science; XML with `<record>` elements is EndNote XML; a JSON array or
#' object is CSL-JSON; XML declaring a `PubmedArticleSet` in its first lines
#' is PubMed XML. Otherwise the first line that only one format has
#' decides: an RIS type line (`TY  - JOUR`), a MEDLINE `PMID- ` or `OWN - `
#' line, a Web of Science `PT J` line, a RefWorks `RT ...` line, or a BibTeX
#' entry head (`@article` and an opening brace). When no line is such a
#' record line, the header line decides, in this order: a tab-separated
#' header starting `PT` is the Web of Science tab export; a comma-separated
#' header with `Title` and `Source title`, `EID` or `Authors` is a Scopus
#' CSV; any other header (tab, comma or semicolon separated) naming a title
#' column and at least one other column of the table below is a CSV or TSV
#' table. So a `.bib` file whose first line is `Title,Authors` is still
#' BibTeX. Each format's signs are one row of the package's registry of
#' formats, which detection walks. A file that matches none is an error
#' that names it and the formats tried; a non-empty file that holds no
#' records gives a warning naming it and its format. Empty files add
#' nothing. A `format` given for a file that plainly is another format is an
#' error naming the format it looks like; RIS and RefWorks are read by one
#' reader, so either name reads either.
#'
#' @section Records that do not fit:
#' Nothing is dropped or split in silence. BibTeX entries cut short are
#' warned of as [read_bib()] warns of them. A CSL-JSON item that is not an
#' object is left out with a warning naming its place. A Web of Science tab
#' record split over lines by a line break inside a value is joined again,
#' with a warning; a row with more or fewer fields than the header is
#' warned of with its line. A CSV with a quote that is never closed is an
#' error naming the line where it opens (a warning when the rest could be
#' read). An EndNote XML file that declares entities expanding far beyond
#' its size is refused.
#'
#' @section BibTeX, RIS and RefWorks:
#' A `.bib` file is read by [read_bib()]: one column per field name. RIS and
#' RefWorks records are read once: they get the entry type and key
#' [convert_refs()] gives them, and the fields its entries would hold as
#' plain text (a title `Set {A} \\alpha ~` stays as written); beside them,
#' every value an entry does not hold whole keeps a column of its own.
#'
#' | RIS tag | RefWorks tag | Column |
#' |---|---|---|
#' | `TY` | `RT` | `bibtype`, and the type as written in `ref_type` |
#' | `AU`, `A1` | `A1` | `author` |
#' | `A2`, `ED` | `A2` | `editor` |
#' | `TI`, `T1` (`BT` of a whole book) | `T1` | `title` |
#' | `JF`, `JO`, `T2`, `JA` (`J2`), `BT` | `JF`, `JO`, `T2`, `JA` | `journal` (articles: the first of them), `booktitle` (chapters and papers: `T2`, else `JF`) |
#' | `T3` | `T3` | `series` (books) |
#' | `PY`, `Y1` (else the year of `DA`) | `YR` (else the year of `FD`) | `year` |
#' | `VL` | `VO` | `volume` |
#' | `IS` | `IS` (else `IP`) | `number` |
#' | `SP`, `EP` | `SP`, `OP` | `pages` |
#' | `ET` | `ED` | `edition` |
#' | `PB` | `PB` | `publisher` (`school` for theses, `institution` for reports) |
#' | `CY` | `PP` | `address` |
#' | `SN` | `SN` | `issn` (articles) or `isbn` |
#' | `DO` | `DO` | `doi` |
#' | `UR` | `LK`, else `UL` | `url` (the other RefWorks link keeps its column) |
#' | `L1`, `L2`, `L4` | | `url` when there is no `UR`, else `file_field` |
#' | `KW` | `K1` | `keywords` |
#' | `AB`, `N2` | `AB` | `abstract` |
#' | `N1` | `NO` | `note` |
#' | `LA` | `LA` | `language` |
#'
#' An entry holds the first value of each of these fields, and the year
#' alone. What it leaves out is kept under the column of its tag: a second
#' value of a field (`"; "`-joined with the first), a journal title that is
#' not the one chosen or that the entry type has no field for, a date
#' (`PY  - 2020/03/15/`), text under a tag line without a value, and every
#' other tag. Those columns are `journal_abbrev` (`JA`, `J2`), `date` (`DA`,
#' `FD`), `affiliation` (`AD`), `accession_number` (`AN`; but `PMID:123`, as
#' [write_ris()] writes it, gives `pmid`, `WOS:...` `wos_id`, `2-s2.0-...`
#' `scopus_id`, and a bare number in a MEDLINE or PubMed record `pmid`), `database` (`DB`),
#' `database_provider` (`DP`), `short_title` (`ST`), `call_number` (`CN`),
#' `access_date` (`Y2`, `RD`) and `label` (`LB`); any other tag becomes a
#' column of its name in lower case (`M3` gives `m3`, a second `T2` `t2`).
#' Values a record has several times are joined by `"; "`.
#'
#' @section MEDLINE (PubMed format, .nbib):
#' | Tag | Column | Tag | Column |
#' |---|---|---|---|
#' | `PMID` | `pmid` | `FAU` (else `AU`) | `author` |
#' | `TI` | `title` | `AU` | `author_short` |
#' | `JT` | `journal` | `CN` | `group_author` (and `author` when no person is named) |
#' | `TA` | `journal_abbrev` | `DP` | `date`, and its year in `year` |
#' | `VI` | `volume` | `IP` | `number` |
#' | `PG` | `pages` | `AID`, `LID` | `article_id`, `location_id`; the one marked `[doi]` in `doi` |
#' | `AB` | `abstract` | `OT` | `keywords` |
#' | `MH` | `mesh` | `IS` | `issn` |
#' | `LA` | `language` | `AD` | `affiliation` |
#' | `PT` | `publication_type` | `PMC` | `pmcid` |
#' | `PB` | `publisher` | `PL` | `place` |
#' | `GR` | `funding` | `SO` | `source` |
#' | `BTI` | `booktitle` | `ISBN` | `isbn` |
#' | `FED`, `ED` | `editor`, `editor_short` | `IR`, `FIR` | `investigator`, `investigator_full` |
#' | `RN` | `chemicals` | `SI` | `databank` |
#' | `CI` | `copyright` | `COIS` | `conflict_of_interest` |
#' | `OAB` | `other_abstract` | `TT` | `title_translated` |
#' | `PS` | `subject_person` | `OID` | `other_id` |
#' | `STAT` | `status` | `OWN` | `owner` |
#' | `AUID` | `author_id` | `RF` | `n_references` |
#' | `CIN`, `CON`, `EIN` | `comment_in`, `comment_on`, `erratum_in` | `OTO` | `keywords_owner` |
#' | `DEP`, `EDAT`, `CRDT`, `LR`, `DCOM`, `MHDA` | `date_electronic`, `entrez_date`, `create_date`, `revised_date`, `completed_date`, `mesh_date` | `PHST`, `PST` | `history`, `publication_status` |
#' | `JID` | `nlm_journal_id` | `GS` | `gene_symbol` |
#'
#' Any other tag becomes a column of its name in lower case (`SB` gives
#' `sb`). A record starts at a `PMID` line after a blank line (or at the first
#' tag line after one, for exports without `PMID` such as ERIC's); lines
#' indented by spaces continue the value above them. `bibtype` is `book` or
#' `incollection` for `PT  - Book` records, `article` for journal records and
#' `misc` otherwise.
#'
#' @section Web of Science (tagged and tab-delimited):
#' Both exports use the same two-letter tags, as lines in the tagged export
#' and as column heads in the tab-delimited one.
#'
#' | Tag | Column | Tag | Column |
#' |---|---|---|---|
#' | `AF` (else `AU`) | `author` | `AU` | `author_short` |
#' | `TI` | `title` | `SO` | `journal` |
#' | `PY` | `year` | `VL` | `volume` |
#' | `IS` | `number` | `BP`, `EP` | `start_page`, `end_page`, joined in `pages` |
#' | `DI` | `doi` | `AB` | `abstract` |
#' | `DE` | `keywords` | `ID` | `keywords_plus` |
#' | `SN` | `issn` | `EI` | `eissn` |
#' | `PU` | `publisher` | `PI`, `PA` | `publisher_city`, `publisher_address` |
#' | `LA` | `language` | `UT` | `wos_id` |
#' | `PM` | `pmid` | `PT` | `publication_type` |
#' | `DT` | `document_type` | `C1` | `affiliation` |
#' | `C3` | `affiliation_organization` | `RP` | `reprint_address` |
#' | `EM` | `email` | `RI`, `OI` | `researcher_id`, `orcid` |
#' | `FU`, `FX` | `funding`, `funding_text` | `CR` | `cited_references` |
#' | `NR` | `n_references` | `TC`, `Z9` | `times_cited`, `times_cited_all` |
#' | `U1`, `U2` | `usage_180_days`, `usage_since_2013` | `J9`, `JI` | `journal_abbrev`, `journal_iso` |
#' | `BA`, `BF` | `book_author_short`, `book_author` | `BE` | `editor` |
#' | `CA`, `GP` | `group_author`, `book_group_author` | `BN` | `isbn` |
#' | `SE`, `BS` | `series`, `series_subtitle` | `CT`, `CY`, `CL` | `conference`, `conference_date`, `conference_location` |
#' | `SP`, `HO` | `conference_sponsor`, `conference_host` | `PD` | `publication_date` |
#' | `PN`, `SU`, `SI` | `part`, `supplement`, `special_issue` | `MA` | `meeting_abstract` |
#' | `AR` | `article_number` | `D2` | `book_doi` |
#' | `EA`, `EY` | `early_access`, `early_access_year` | `PG` | `n_pages` |
#' | `WC`, `SC` | `wos_categories`, `research_areas` | `GA` | `document_delivery` |
#' | `OA` | `open_access` | `HC`, `HP` | `highly_cited`, `hot_paper` |
#' | `DA` | `export_date` | `WE` | `wos_edition` |
#'
#' Any other tag becomes a column of its name in lower case (SciELO's `X1`
#' gives `x1`). In the tagged export a record runs from `PT` to `ER`; for
#' `AU`, `AF`, `BA`, `BF`, `BE`, `CA`, `GP`, `C1` and `CR` each indented line
#' is one more item, for the other tags it continues the text. `bibtype` is
#' `inproceedings` for proceedings papers, `incollection` for book chapters,
#' `book` for `PT B`, `misc` for patents and `article` otherwise.
#'
#' @section Scopus CSV:
#' | Field | Column | Field | Column |
#' |---|---|---|---|
#' | `Author full names` (else `Authors`) | `author` | `Authors` | `author_short` |
#' | `Author(s) ID` | `scopus_author_id` | `Title` | `title` |
#' | `Year` | `year` | `Source title` | `journal` |
#' | `Volume` | `volume` | `Issue` | `number` |
#' | `Page start`, `Page end` | `start_page`, `end_page`, joined in `pages` | `Art. No.` | `article_number` |
#' | `Page count` | `n_pages` | `Cited by` | `times_cited` |
#' | `DOI` | `doi` | `Link` | `url` |
#' | `Affiliations` | `affiliation` | `Authors with affiliations` | `author_affiliation` |
#' | `Abstract` | `abstract` | `Author Keywords` | `keywords` |
#' | `Index Keywords` | `keywords_index` | `Funding Details`, `Funding Texts` | `funding`, `funding_text` |
#' | `References` | `cited_references` | `Correspondence Address` | `correspondence_address` |
#' | `Editors` | `editor` | `Publisher` | `publisher` |
#' | `Sponsors` | `sponsors` | `Conference name`, `date`, `location`, `code` | `conference`, `conference_date`, `conference_location`, `conference_code` |
#' | `ISSN`, `ISBN` | `issn`, `isbn` | `CODEN` | `coden` |
#' | `PubMed ID` | `pmid` | `Language of Original Document` | `language` |
#' | `Abbreviated Source Title` | `journal_abbrev` | `Document Type` | `document_type` |
#' | `Publication Stage` | `publication_stage` | `Open Access` | `open_access` |
#' | `Source` | `database` | `EID` | `scopus_id` |
#' | `Molecular Sequence Numbers`, `Chemicals/CAS` | `sequence_numbers`, `chemicals` | `Tradenames`, `Manufacturers` | `tradenames`, `manufacturers` |
#'
#' Any other column keeps its name in lower case with underscores. Author
#' lists in any of Scopus' styles (`Wilson L.N.; Gardner J.D.`,
#' `Osei-Kyei R., Tam V.`, `Nelson, T.O., Dunlosky, J.`) become
#' `Family, Initials`; the identifiers in `Author full names` are dropped
#' from `author` (they stay in `scopus_author_id`). `bibtype` follows
#' `Document Type`.
#'
#' @section EndNote XML:
#' | Element | Column | Element | Column |
#' |---|---|---|---|
#' | `contributors/authors/author` | `author` | `contributors/secondary-authors/author` | `editor` |
#' | `contributors/tertiary-authors/author` | `series_editor` | `contributors/subsidiary-authors/author` | `translator` |
#' | `titles/title` | `title` | `titles/secondary-title` | `journal` (articles) or `booktitle` |
#' | `periodical/full-title` | `periodical` (and `journal` when there is no secondary title) | `titles/tertiary-title` | `series` |
#' | `titles/alt-title` | `journal_abbrev` | `periodical/abbr-1` | `periodical_abbrev` |
#' | `titles/short-title` | `short_title` | `titles/translated-title` | `translated_title` |
#' | `dates/year` | `year` | `dates/pub-dates/date` | `date` |
#' | `keywords/keyword` | `keywords` | `urls/related-urls/url` | `url` |
#' | `urls/pdf-urls/url`, `web-urls`, `image-urls` | `pdf_url`, `web_url`, `image_url` | `ref-type` (its `name`) | `ref_type` |
#' | `electronic-resource-num` | `doi` | `isbn` | `issn` (articles) or `isbn` |
#' | `auth-address` | `affiliation` | `pub-location` | `address` |
#' | `notes` | `note` | `number` (else `issue`) | `number` |
#'
#' Every other child of a record (`volume`, `pages`, `abstract`,
#' `publisher`, `edition`, `language`, `accession-num`, `label`,
#' `custom1`, ...) becomes a column of its name with `-` made `_`; so does
#' any other element of the groups, by its name or, in a list, by list and
#' item (`translated-authors/author` gives `translated_authors_author`).
#' Rich-text runs (`<style>`) are read as their text; names written
#' `Given Family` are turned to `Family, Given`. `bibtype` follows the
#' `ref-type` name.
#'
#' @section CSL-JSON:
#' | Key | Column | Key | Column |
#' |---|---|---|---|
#' | `author` | `author` | `editor`, `translator`, ... | `editor`, `translator`, ... |
#' | `title` | `title` | `container-title` | `journal` |
#' | `container-title-short`, `journalAbbreviation` | `journal_abbrev` | `issued` | `issued` (`Y-M-D`), and its year in `year` |
#' | `volume` | `volume` | `issue` | `number` |
#' | `page` | `pages` | `DOI` | `doi` |
#' | `abstract` | `abstract` | `keyword` | `keywords` |
#' | `ISSN`, `ISBN` | `issn`, `isbn` | `publisher`, `publisher-place` | `publisher`, `address` |
#' | `URL` | `url` | `language` | `language` |
#' | `PMID`, `PMCID` | `pmid`, `pmcid` | `id` | `csl_id` |
#' | `type` | `csl_type` | `citation-key` | `bibkey` |
#' | `note` | `note` | `collection-title` | `series` |
#' | `number-of-pages` | `n_pages` | `accessed`, `submitted`, `event-date`, `original-date` | the same names with `_` |
#'
#' Any other key becomes a column of its name in lower case with `-` made
#' `_`; arrays are joined by `"; "`. Names are `family, given` with their
#' particles and suffix; a `literal` name is kept in braces. `bibtype`
#' follows `type`.
#'
#' @section CSV and TSV tables (screening tools, Lens.org):
#' A table separated by tabs, commas or semicolons, cells quoted as in CSV.
#' Column names are matched after making them lower case with runs of other
#' characters one underscore (`Publication Year` is `publication_year`):
#'
#' | Column | Names in the table, in order of preference |
#' |---|---|
#' | `title` | `title`, `primary_title`, `article_title`, `document_title`, `TI` |
#' | `abstract` | `abstract`, `abstract_note`, `AB` |
#' | `author` | `author`, `authors`, `Author/s`, `first_authors`, `AU` |
#' | `editor` | `editor`, `editors` |
#' | `journal` | `journal`, `Source Title`, `journal_title`, `secondary_title`, `publication_title`, `SO` |
#' | `journal_abbrev` | `journal_abbrev`, `Abbreviated Source Title` |
#' | `year` | `year`, `Publication Year`, `Published Year`, `PY` |
#' | `doi` | `doi`, `DI` |
#' | `volume` | `volume`, `VL` |
#' | `number` | `number`, `issue`, `Issue Number` |
#' | `pages` | `pages`, `page`, `PG`; else `start_page` (`Start Page`, `page_start`, `first_page`) and `end_page` (`End Page`, `page_end`, `last_page`) joined |
#' | `keywords` | `keywords`, `keyword`, `author_keywords`, `DE` |
#' | `mesh` | `mesh`, `MeSH Terms`, `mesh_headings` |
#' | `issn`, `isbn` | `issn`, `ISSNs`, `SN`; `isbn`, `isbns` |
#' | `publisher` | `publisher`, `PU` |
#' | `url` | `url`, `link` |
#' | `language` | `language`, `LA` |
#' | `pmid`, `pmcid` | `pmid`, `PubMed ID`; `pmcid` |
#' | `note` | `note`, `notes` |
#' | `affiliation` | `affiliation`, `affiliations` |
#' | `cited_references` | `cited_references`, `References` (Lens IDs joined by `"; "` in a Lens export) |
#' | `times_cited` | `times_cited`, `Cited by`, `Citing Works Count` |
#'
#' When a table has two names of one column, the first in this order fills
#' it and the other keeps a column of its own name. Every other column keeps
#' its name made lower case with underscores (`Lens ID` gives `lens_id`,
#' `Covidence #` gives `covidence`); a column without a name that holds
#' values becomes `field`. Name lists are split at semicolons when they hold
#' any, else at `" and "`, and a list of `Family Initials` names split by
#' commas (`Smith JA, Doe B`) at the commas; each name becomes
#' `Family, Given` (`Jane Zhao` gives `Zhao, Jane`, `Smith JA` gives
#' `Smith, JA`). `bibtype` follows the first of the columns
#' `type_of_reference` (RIS codes such as `JOUR`, `CHAP`), `publication_type`,
#' `document_type`, `item_type`, `reference_type` and `type`; a record
#' without a type is an `article` when it names a journal, else `misc`.
#'
#' @section PubMed XML:
#' | Element (below `PubmedArticle`) | Column |
#' |---|---|
#' | `PMID` | `pmid` |
#' | `ArticleTitle` | `title` (inline `<i>`, `<b>` read as text; `<sup>`, `<sub>` in parentheses) |
#' | `VernacularTitle` | `title_translated` |
#' | `AbstractText` (each after its `Label`), `CopyrightInformation` | `abstract`, `copyright` |
#' | `AuthorList/Author` (`LastName`, `ForeName` else `Initials`, `Suffix`; `CollectiveName` in braces) | `author` |
#' | `AffiliationInfo/Affiliation` | `affiliation` |
#' | `Journal/Title`, `ISOAbbreviation`, `ISSN` | `journal`, `journal_abbrev`, `issn` |
#' | `JournalIssue/Volume`, `Issue` | `volume`, `number` |
#' | `PubDate` (`Year Month Day`, else `MedlineDate`) | `date`, and its year in `year` |
#' | `MedlinePgn` (else `StartPage`, `EndPage`) | `pages` (and `start_page`, `end_page`) |
#' | `ArticleIdList` `doi` (else `ELocationID` `doi`), `pmc` | `doi`, `pmcid` |
#' | `Language` | `language` |
#' | `KeywordList/Keyword` | `keywords` |
#' | `MeshHeading` | `mesh`, as MEDLINE writes it (`Neoplasms/*drug therapy`, `*Humans`) |
#' | `PublicationType` | `publication_type` |
#' | `GrantID`, `NameOfSubstance`, `OtherID` | `funding`, `chemicals`, `other_id` |
#' | `MedlineJournalInfo` `ISSNLinking`, `NlmUniqueID`, `Country` | `issn_linking`, `nlm_journal_id`, `place` |
#' | `MedlineCitation` `Status`, `Owner`; `PublicationStatus` | `status`, `owner`, `publication_status` |
#'
#' Identifiers are taken from the article's own `ArticleIdList`, never from
#' those of its references. A `PubmedBookArticle` is an `incollection` (its
#' `BookTitle` in `booktitle`) or, without an `ArticleTitle`, a `book`, with
#' its editors in `editor` and its `Publisher` in `publisher` and `address`;
#' every `PubmedArticle` is an `article`. The file is parsed without network
#' access or loading its DTD, and one whose entities expand far beyond its
#' size is refused, as EndNote XML.
#'
#' @examples
#' ris <- system.file("extdata", "sample.ris", package = "morvanel")
#' refs <- read_refs(ris)
#' head(refs[, c("bibtype", "bibkey", "year", "title", "format")])
#'
#' read_refs(text = c("PMID- 31000001",
#'                    "TI  - A short title that wraps",
#'                    "      onto a second line.",
#'                    "FAU - Smith, John",
#'                    "DP  - 2019 Mar",
#'                    "AID - 10.1000/xyz [doi]"))[, c("pmid", "author", "title", "doi")]
#' @section Errors:
#' A missing or unreadable file, a file holding NUL bytes, a file that is not
#' valid UTF-8 (or cannot be converted from `encoding`), a file whose format
#' is not recognised, and arguments of the wrong type are errors; `clean`
#' must be `TRUE`, `FALSE` or `"braces"`.
#' @seealso [record_table] for the columns and their normal forms;
#'   [read_bib()], [convert_refs()], [split_names()].
#' @export
read_refs <- function(file, text = NULL, format = "auto", clean = TRUE, encoding = "UTF-8",
                      on_error = c("error", "warn")) {
  check_clean(clean)
  format <- check_format(format)
  check_encoding(encoding)
  on_error <- check_choice(on_error, c("error", "warn"), "on_error")
  if (is.null(text)) {
    if (missing(file)) {
      abort_morvanel("`file` is missing: give export files, or `text`")
    }
    if (inherits(file, "connection")) {
      text <- readLines(file, warn = FALSE)
      file <- NULL
    } else {
      check_files(file)
      file <- folder_files(file)
    }
  } else {
    check_one_source(missing(file))
    text <- check_text(text)
  }
  tab <- read_refs_table(file, text, format, clean, encoding, on_error = on_error)
  # Only BibTeX read raw holds BibTeX text; write_bib() writes it as it is.
  if (isFALSE(clean)) tab <- mark_bibtex_text(tab, bibtex_text_formats)
  tab
}

# The paths of `file` with every folder among them replaced by the files
# in it (not those in its subfolders, nor hidden ones), in name order.
folder_files <- function(file) {
  is_dir <- dir.exists(file)
  if (!any(is_dir)) return(file)
  parts <- lapply(seq_along(file), function(i) {
    if (!is_dir[[i]]) return(file[[i]])
    inside <- sort(list.files(file[[i]], full.names = TRUE, no.. = TRUE))
    inside[!dir.exists(inside)]
  })
  unlist(parts, use.names = FALSE)
}

# read_refs() after its checks. With `rest = FALSE` RIS and RefWorks records
# have only the fields of their BibTeX entries. With `on_error = "warn"` a
# file that cannot be read is left out with a warning naming it.
read_refs_table <- function(file, text, format, clean, encoding, rest = TRUE,
                            on_error = "error") {
  if (!is.null(text)) {
    lines <- text[!is.na(text)]
    text <- paste(gsub("\r\n?", "\n", lines, useBytes = TRUE), collapse = "\n")
    tables <- list(read_one_ref_file("<text>", text, format, clean, encoding, rest))
  } else {
    tables <- lapply(file, function(f) {
      if (on_error == "error") return(read_one_ref_file(f, NULL, format, clean, encoding, rest))
      tryCatch(read_one_ref_file(f, NULL, format, clean, encoding, rest),
               morvanel_error = function(e) {
                 warn_morvanel(sprintf("file '%s' is left out: %s", f, conditionMessage(e)),
                               "morvanel_warning_file_skipped")
                 NULL
               })
    })
  }
  bind_refs(tables)
}

# One data frame from the per-file tables: the fixed columns first, then
# the others in order of first appearance, `file` and `format` last.
bind_refs <- function(tables) {
  tables <- tables[!vapply(tables, is.null, logical(1))]
  all_names <- unique(c(core_columns, unlist(lapply(tables, names), use.names = FALSE)))
  all_names <- c(setdiff(all_names, c("file", "format")), "file", "format")
  n <- vapply(tables, function(t) length(t[["file"]]), integer(1))
  total <- sum(n)
  out <- lapply(all_names, function(name) {
    parts <- lapply(seq_along(tables), function(i) {
      tables[[i]][[name]] %||% rep(NA_character_, n[[i]])
    })
    col <- unlist(parts, use.names = FALSE)
    if (is.null(col)) col <- character(0)
    col
  })
  names(out) <- all_names
  structure(out, class = "data.frame",
            row.names = if (total) c(NA_integer_, -total) else integer(0))
}
