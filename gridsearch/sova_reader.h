// SOVA's problem reader: the deck SOVA.DAT (title, parameter line, dichotomy line, line
// cards, trial lattices or zone cards), its echo to SOVA.VER, the duplicate check, the
// instruction texts and the tolerance windows.
#pragma once

#include <cstdint>

#include "gridsearch/sova_state.h"

namespace halvorin::sova {

// Reads the problem of the run and returns NZ1, NZ2, NR, WMOL and DOBS. At the title "END"
// it writes the end-of-run lines and ends in an error stop: the deck holds no problem. A
// problem with fewer than 20 useful lines, or whose every lattice card is refused, is
// reported, the run-aborted line goes to the log, and the run stops.
void READER(SovaState& st, int32_t& NZ1, int32_t& NZ2, int32_t& NR, float& WMOL, float& DOBS);

// The deck's parameter line reads its line positions from another file (INP not 5).
bool reads_line_file(const zone::Deck& deck);

// Opens that file, named by the next argument or asked for at the console; it is never one of
// the run's own files. Done before any output is opened.
void open_line_file(SovaIo& io);

// Copies the next card to SOVA.VER, leaving it to be read; at the end of the deck the run
// stops with the end-of-data messages.
void ECHO(SovaState& st);

// Sorts the lines (MODE 1 ascending, 0 descending) and removes duplicated values.
void DUPCHK(SovaState& st, int32_t MODE);

// Tolerance windows of every line for tolerance T (Q units, per mille above Q = 1000).
void OBSTOL(SovaState& st, float T);

// The instruction texts, to SOVA.OUT.
void PRMANUAL(SovaState& st);
void INSTSPEC(SovaState& st);

// The default VOLMAX of a line list: the orthorhombic cell in which the three lowest distinct
// lines are 200, 020 and 002, rounded up in steps of 500 from at least 1500.
float default_volmax(const zone::LineData& ln);

}  // namespace halvorin::sova
