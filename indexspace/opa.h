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

// Checks the values that would index past a table or divide by zero; a bad
// one is an error stop naming the file.
void check_opa(const JarvState& st, const std::string& file);

}  // namespace halvorin::jarv
