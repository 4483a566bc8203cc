// SPDX-License-Identifier: MIT
// Four oscilloscopes, one per voice: the voice alone (as kwplay --solo has
// it, so a muted voice still shows what it would sound) over the frames that
// end at the one heard, drawn on a canvas each. A muted voice's scope is
// dimmed. A scope redraws only when the frame heard or the mute changes.

const kFrames = 1024;  // about 23 ms of each voice

// A scope's canvas sized to its place on the page and cleared to the
// scopes' background; its context and size.
export function clearedCanvas(canvas) {
  const width = canvas.clientWidth, height = canvas.clientHeight;
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const g = canvas.getContext('2d');
  g.fillStyle = '#0c0e12';
  g.fillRect(0, 0, width, height);
  return { g, width, height };
}

export class VoiceScopes {
  constructor(canvases) {
    this.canvases = canvases;
    this.window = new Int8Array(2 * kFrames);
    this.drawn = canvases.map(() => '');
  }

  // The next show() draws every scope, whatever it drew before.
  invalidate() {
    this.drawn.fill('');
  }

  // Draws each voice's frames up to context frame `end` from `heard` (a Heard).
  show(heard, end, muted) {
    this.canvases.forEach((canvas, v) => {
      const key = `${end}:${muted[v]}:${canvas.clientWidth}`;
      if (key === this.drawn[v]) return;
      this.drawn[v] = key;
      canvas.classList.toggle('muted', muted[v]);
      const { g, width, height } = clearedCanvas(canvas);
      if (!width) return;
      heard.voiceWindow(v, end, kFrames, this.window);
      // A voice plays on one side: left plus right is the voice itself.
      g.strokeStyle = muted[v] ? '#d46a5f' : '#5fd4a0';
      g.beginPath();
      for (let x = 0; x < width; ++x) {
        const f = Math.floor((x * kFrames) / width);
        const value = Math.max(-128, Math.min(127, this.window[2 * f] + this.window[2 * f + 1]));
        const y = height / 2 - (value / 128) * (height / 2 - 2);
        if (x === 0) g.moveTo(x, y); else g.lineTo(x, y);
      }
      g.stroke();
    });
  }
}
