// SPDX-License-Identifier: MIT
// The scroller's text and stepping.
#include "scroller.h"

// Forty blanks first: a gap as wide as the scroller before the text repeats.
const char scrolltext[] =
    "                                        "
    "... USE CURSOR UP AND DOWN TO SELECT, CURSOR LEFT AND RIGHT MOVES 8 ENTRIES, "
    "(ENTER) SELECTS AND (F12) OR (ESCAPE) QUITS..."
    " "
    "MADE WITH CARE FOR EVERY LISTENER OF FOUR VOICE SYNTH MODULES."
    " "
    "..."
    "  ";

const char* scrollptr = scrolltext;
float scroll_x = 0.5f;

void StepScroller() {
  scroll_x -= 0.03f;
  if (scroll_x < 0.0f) {
    scroll_x = kScrollCharWidth;
    if (!*++scrollptr) scrollptr = scrolltext;
  }
}
