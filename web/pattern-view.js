// SPDX-License-Identifier: MIT
// The pattern view: the step's header and the rows around the row heard, as
// kwplay's pattern view prints them, the row heard marked ('>' and a
// highlight). Rows past either end of the step come from the step before or
// after, dimmed. Each voice's effect sits in its own span, which a narrow
// window hides. The view reads the rows from its own copy of the song (the
// one in the worklet is busy playing); it redraws only when the row heard
// changes.
import { KwPlay } from './kwplay.js';

const kAround = 5;  // rows shown before and after the row heard

export class PatternView {
  constructor(element) {
    this.element = element;
    this.song = null;
    this.steps = 0;
    this.bytes = null;
    this.loading = null;
    this.shownKey = '';
    this.texts = new Map();
    // The header and 2 * kAround + 1 rows, each: the row number, then for each voice its note and instrument, then its effect.
    this.lines = [];
    for (let i = 0; i <= 2 * kAround + 1; ++i) {
      const line = document.createElement('div');
      line.className = i === 0 ? 'header' : 'row';
      const spans = [];
      for (let s = 0; s < 9; ++s) {
        const span = document.createElement('span');
        if (s > 0 && s % 2 === 0) span.className = 'fx';
        spans.push(span);
      }
      line.append(...spans);
      this.lines.push({ line, spans });
    }
    this.lines[kAround + 1].line.classList.add('heard');
    element.replaceChildren(...this.lines.map((l) => l.line));
  }

  // The song shown from now on (its bytes, as the worklet has them); read when first drawn.
  setSong(bytes) {
    if (this.song) this.song.free();
    this.song = null;
    this.bytes = bytes;
    this.loading = null;
    this.texts.clear();
    this.invalidate();
    this.show(null);
  }

  // The next show() draws the rows even when the row heard is the same.
  invalidate() {
    this.shownKey = 'redraw';
  }

  text(step, row) {
    const key = step * 17 + row + 1;
    let text = this.texts.get(key);
    if (text === undefined) {
      text = this.song.patternText(step, row);
      this.texts.set(key, text);
    }
    return text;
  }

  // Shows the rows around `block` ({ step, row }, from the worklet's
  // reports), or empty lines when nothing is heard yet.
  show(block) {
    if (block && !this.song) {
      if (!this.loading && this.bytes) {
        const bytes = this.bytes;
        this.loading = KwPlay.load(bytes).then((song) => {
          if (this.bytes !== bytes) song.free();
          else { this.song = song; this.steps = song.info().steps; }
        }, () => { /* the worklet has refused it too and says why */ });
      }
      block = null;
    }
    const key = block ? `${block.step}:${block.row}` : '';
    if (key === this.shownKey) return;
    this.shownKey = key;
    if (!block || block.step >= this.steps || block.row < 0 || block.row > 15) {
      for (const { line, spans } of this.lines) {
        spans.forEach((s) => { s.textContent = ''; });
        line.classList.remove('other');
      }
      return;
    }
    this.fill(this.lines[0], this.text(block.step, -1), false);
    for (let i = -kAround; i <= kAround; ++i) {
      let step = block.step, row = block.row + i;
      if (row < 0) { --step; row += 16; } else if (row > 15) { ++step; row -= 16; }
      const line = this.lines[kAround + 1 + i];
      if (step < 0 || step >= this.steps) {
        this.fill(line, '', true);
        continue;
      }
      let text = this.text(step, row);
      if (i === 0) text = `>${text.slice(1)}`;
      this.fill(line, text, step !== block.step);
    }
  }

  // "nn | C-2 01 2 06 | ...": the row number, then per voice " | " with the
  // note and instrument, then " " with the effect and its value. A header's
  // cells split the same way (pattern number, then transposes).
  fill({ line, spans }, text, other) {
    const parts = text ? text.split(' | ') : [];
    spans[0].textContent = parts[0] || '';
    for (let v = 0; v < 4; ++v) {
      const cell = parts[v + 1];
      spans[1 + 2 * v].textContent = cell === undefined ? '' : ` | ${cell.slice(0, 6)}`;
      spans[2 + 2 * v].textContent = cell === undefined ? '' : cell.slice(6);
    }
    line.classList.toggle('other', other);
  }

  // The row marked as heard, as text, for the tests.
  heardText() {
    return this.lines[kAround + 1].line.textContent;
  }
}
