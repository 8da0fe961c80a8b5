// Metric helpers shared by the files of the test-support library; not for tests.
#pragma once

#include "testsupport/testsupport.h"

namespace halvorin::testsupport {

double determinant(const Metric& m);
Metric inverse(const Metric& m);  // throws std::invalid_argument when singular
Metric transform(const Metric& g, const std::array<std::array<double, 3>, 3>& rows);

}  // namespace halvorin::testsupport
