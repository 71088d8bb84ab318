// Included first by every file whose floating-point results must be
// bit-identical everywhere: no multiply and add may be fused into one
// rounding, whatever the compiler and target allow by default.
#ifndef MORVANEL_FP_CONTRACT_OFF_H
#define MORVANEL_FP_CONTRACT_OFF_H

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#endif
