// Zone evaluation of ZEL12: normal form, least squares in Q and in 2-theta with a zero
// shift, the chance criterion of the six formulations, and the layer picture.
#pragma once

#include <array>
#include <cstdint>

#include "zone12/zel12_state.h"

namespace halvorin::zel12 {

// MODE 1 full evaluation, 2 refinement and print-out, 3 refinement with zero shift.
void EVALU8(Zel12State& st, int32_t I, int32_t MODE);

void NORM(Zel12State& st, float& A, float& B, float& F);

void ZONREF(Zel12State& st, bool PRINT, float& A, float& B, float& F, float& ZS, float QMAX, int32_t I);
void ZONREFZ(Zel12State& st, bool PRINT, float& A, float& B, float& F, float& ZS, float QMAX, int32_t I);

void ZONCRIT(Zel12State& st, int32_t H, int32_t K, bool CENTRED, float& QUAL, int32_t& NOBS,
             int32_t& NCALC);

void ZONLIST(Zel12State& st, int32_t NBEST, const OneBased<float, 6>& QUAL, const OneBased<int32_t, 6>& NOBS,
             const OneBased<int32_t, 6>& NCALC);

// MODE 0 puts a value into cell COL, 1 marks it, 2 prints the line (COL back to 1).
void GRIDROW(Zel12State& st, int32_t& COL, float VALUE, int32_t MODE);

// Upper bound of the rewriting steps of NORM; a zone that has not settled by then keeps
// the constants it has.
inline constexpr int32_t kNormMaxSteps = 200;

}  // namespace halvorin::zel12
