// The named parameter list OPA of the input file: "&OPA", assignments
// name=value separated by commas or blanks over as many records as needed,
// and a closing "/".
#pragma once

#include "indexspace/jarv_state.h"
#include "lib/runtime/format.h"

namespace halvorin::jarv {

// Reads the list from the source into st.opa (names not given keep their
// values). An unknown name, a value of the wrong kind, a null value, a repeat
// count, more values than a name holds, or the end of the file before the
// closing "/" is an error stop naming the file.
void read_opa(JarvState& st, RecordSource& source);

// Ranges of the values the searches can use; a value outside is refused at
// input, before any output is opened.
//  - NLM: the index-limit tables of the triclinic search hold entries 1 to 8,
//    reached by 2 NLM - 3 (+1) in cases 1-3 and 2 NLM + 1 (+1) in case 4, so
//    NLM 1 to 5 serves some case (a case it does not serve is skipped); below
//    1 lines 4 and 5 get no l at all.
//  - IM: the orthorhombic walk reads the square table 0..9 up to IM + 1, and
//    with IM below 2 neither family has an assignment.
//  - MOM: from 4 on the second monoclinic pass asks for a k beyond the
//    five reciprocal squares of its 0kl line; at 0 or below the fixed limits hold.
//  - H4MAX, K4MAX, L4MAX: the highest indices of line 6 reach no further
//    than those of the (h k 0) line of the inner pass (4, as the header
//    says); beyond them the walk over lines 4 to 6 grows past any time a
//    run may take. HM4, KM4, LM4: where an unfinished run continues,
//    written back as one digit.
//  - NZMAX: the echo holds two digits; the volume ranges take at most ten.
//  - NQ: at least one verification line (more than are read is lowered to
//    the number read).
//  - LUFM: echoed as one digit. ITER: echoed as two digits, and the passes of
//    the evaluation end at 60. MQW: the calculated-line table holds 399.
//  - FEHL: a relative error in Q of 0.05 is about 0.7 degrees 2Theta at 30
//    degrees, far beyond the 0.03 degrees the calibration notice tolerates;
//    wider tolerances let nearly every assignment pass the line tests.
//  - d-values: a line of more than 100 A needs a cell constant below the
//    1.0 (10^4/d^2) lower limit of the refinement stage; below 0.01 A the
//    six decimals of the deck's line cards keep too few digits; lines more
//    than 16 times apart in d (258 in Q) are beyond every search's line
//    tests, which index no further than 258 times the first constant.
inline constexpr int32_t kNlmMin = 1, kNlmMax = 5;
inline constexpr int32_t kImMin = 2, kImMax = 8;
inline constexpr int32_t kMomMin = -99, kMomMax = 3;
inline constexpr int32_t kLine6Max = 4;      // H4MAX, K4MAX, L4MAX
inline constexpr int32_t kLine6StartMax = 9;  // HM4, KM4, LM4
inline constexpr int32_t kNzmaxMax = 99;
inline constexpr int32_t kLufmMax = 9;
inline constexpr int32_t kIterMin = -9, kIterMax = 60;
inline constexpr float kFehlMax = 0.05f;
inline constexpr float kDMin = 0.01f, kDMax = 100.0f;
inline constexpr float kDRatioMax = 16.0f;

// Checks every value against its range; a bad one is an error stop naming
// the file and the value.
void check_opa(const JarvState& st, const std::string& file);

}  // namespace halvorin::jarv
