/*
 * Builds a six-character pedigree code, cutting or blank-padding the system part to three.
 */
#include "lib/summary/pedigree.h"

namespace halvorin {

std::string SPEDIG6(std::string_view ASYST, int32_t ISEQ) {
  std::string s(ASYST.substr(0, 3));
  s.resize(3, ' ');
  if (ISEQ < 0 || ISEQ > 999) return s + "999";
  int32_t h = ISEQ / 100;
  int32_t t = (ISEQ % 100) / 10;
  int32_t u = ISEQ % 10;
  s += h == 0 ? '_' : static_cast<char>('0' + h);
  // Only a leading zero becomes an underscore: 105 keeps its 0.
  s += (h == 0 && t == 0) ? '_' : static_cast<char>('0' + t);
  s += static_cast<char>('0' + u);
  return s;
}

}  // namespace halvorin
