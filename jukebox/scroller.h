// SPDX-License-Identifier: MIT
// The help scroller along the top: its text and its stepping.
// Threading: GLUT thread only.
#pragma once

constexpr float kScrollCharWidth = 0.5f;

extern const char scrolltext[];
extern const char* scrollptr;  // the leftmost character drawn
extern float scroll_x;         // leftmost character's offset from x = -10; 0.5 down to just above 0

// Calls draw(c, x) for each character shown, left to right, from x just
// above -10 to just below 10, wrapping from the text's end to its start.
template <typename Draw>
void ForEachScrollerChar(Draw draw) {
  const char* p = scrollptr;
  for (float x = scroll_x - 10.0f; x < 10.0f; x += kScrollCharWidth) {
    draw(*p, x);
    if (!*++p) p = scrolltext;
  }
}

// One frame: 0.03 to the left; after a whole character, the text moves on by one.
void StepScroller();
