// SPDX-License-Identifier: MIT
// node render-wav.mjs SONG.kwm SONG.wav: one pass, the file `kwplay --render SONG.wav` writes.
import { readFile, writeFile } from 'node:fs/promises';
import { KwPlay, toWav } from 'kwplay';

const song = await KwPlay.load(await readFile(process.argv[2]));
const samples = song.render(song.info().lengthFrames);
song.free();
await writeFile(process.argv[3], toWav(samples));
