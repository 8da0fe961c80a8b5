// Layouts of the listing and short-listing records that the ZEL12 post-processor reads by
// column.  They live here, as plain strings, so that the writer and a reader's tests hold
// the same text.
#pragma once

#include <string_view>

namespace halvorin::zel12::listing {

// Title page of every problem: the key record "1THIS PROGRAM", two empty records, and the
// title from column 21.
inline constexpr std::string_view kTitlePage =
    "('1THIS PROGRAM TRIES TO FIND THE UNIT CELL FROM THE ',' POWDER PATTERN OF',/,/,/,20X,A80,"
    "/,/,/,' THE METHOD: ZONES FROM PAIRS OF LINES, TRIAL LATTICES FROM PAIRS OF ZONES, AS "
    "PUBLISHED BY THE AUTHOR OF THE METHOD',/,' VERSION 12')";

// The table of the most probable solutions in the listing: "MOST PROBABLE" in columns
// 38-50 and the count in 35-36 of the heading record; each row Q(A)..Q(F) in 2-55, lines
// indexed in 56-64 (point in 64), merit in 65-73, pedigree in 74-82 (point in 82), the
// Bravais letter in 91 and the zero shift in 92-101.
inline constexpr std::string_view kProbableHead =
    "('1',20X,A80,/,40('---'),/,/,30X,'THE ',I2,' MOST PROBABLE SOLUTIONS ',/,/,/,/,58X,"
    "'LINES  FIGURE OF           BRAVAIS',/,'    Q(A)     Q(B)     Q(C)      Q(D)     Q(E)     "
    "Q(F)   IND','EXED   MERIT   PEDIGREE  LATTICE  ZEROSHIFT ')";
inline constexpr std::string_view kProbableRow = "(' ',6F9.2,F9.0,F9.1,F9.0,8X,A1,F10.4)";

// The same table in the short listing: "MOST PROBABLE" in columns 28-40, the count in 25-26.
inline constexpr std::string_view kProbableHeadShort =
    "(/,/,/,'0',A70,/,35('--'),/,/,20X,'THE ',I2,' MOST PROBABLE SOLUTIONS ',/,/,/,/,55X,"
    "'LINES FIGUR LAT',/,'    Q(A)     Q(B)     Q(C)     Q(D)      Q(E)     Q(F) INDXD',' MERIT "
    "TYP')";
inline constexpr std::string_view kProbableRowShort = "(' ',6F9.1,F6.0,F6.1,2X,A1)";

// Heading of the direct constants (both listings): "A" in column 6 of the last record.
inline constexpr std::string_view kDirectHead =
    "(/,/,' ',20X,'THE DIRECT CONSTANTS OF THESE LATTICES',/,/,'     A        B        C       "
    "ALFA     BETA     GAMMA      ','VOLUME')";
// A direct cell in the listing (3 decimals) and in the short listing (4 decimals).
inline constexpr std::string_view kDirectRow = "(' ',6F9.3,F12.2)";
inline constexpr std::string_view kDirectRowShort = "(' ',6F9.4,F12.2)";
// The cell contents that overprint a listing cell record from column 70.
inline constexpr std::string_view kCellContents = "('+',68X,'   Z=',I2,'   DX=',F7.4,'   DOBS=',F7.4)";
inline constexpr std::string_view kCellDensity = "('+',68X,'   DCALC=Z*',F8.4)";

}  // namespace halvorin::zel12::listing
