// Collapsed Gibbs sampler for LDA that draws each token's topic from the
// same conditional distribution as lda_gibbs(), at a cost that grows with
// the topics the token's document and word actually use rather than with
// the number of topics. Free of R.
//
// The conditional weight of topic k splits into three buckets,
//
//   (n_dk + alpha)(n_wk + beta) / (n_k + V beta)
//     = alpha beta / (n_k + V beta)             s: every topic
//     + n_dk beta / (n_k + V beta)              r: topics of the document
//     + (n_dk + alpha) n_wk / (n_k + V beta)    q: topics of the word
//
// whose totals are kept up to date token by token: s over all topics, r over
// the document's topics, q from the word's non-zero topic counts. One
// uniform draw picks the bucket and the topic within it.
#ifndef MORVANEL_LDA_SPARSE_CORE_H
#define MORVANEL_LDA_SPARSE_CORE_H

#include "lda_core.h"

namespace morvanel_lda {

// The contract of lda_gibbs(): same arguments, same draws consumed (one per
// token initially and one per token per sweep), same initial topics and the
// same result shape; the chain differs draw by draw but not in distribution.
LdaFit lda_gibbs_sparse(int n_docs, const DocSource& doc, const LdaSettings& settings,
                        double (*uniform)(), void (*check_interrupt)(),
                        const Progress& progress = {});

}  // namespace morvanel_lda

#endif
