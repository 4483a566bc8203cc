// SPDX-License-Identifier: MIT
// kwplay's npm package as a TypeScript program uses it; the package test
// checks it with tsc --noEmit against the installed kwplay.d.ts.
import KwPlay, { KwPlayError, SAMPLE_RATE, toWav, type Loudness, type Song, type SongInfo } from 'kwplay';

export async function firstSecondAsWav(bytes: Uint8Array): Promise<Uint8Array> {
  let song: Song | null = null;
  try {
    song = await KwPlay.load(bytes);
    const info: SongInfo = song.info();
    const sampled: string[] = info.instruments.filter((i) => !i.synthetic).map((i) => i.name);
    song.mute(0, sampled.length === 0);
    song.setStereoSeparation(60);
    const floats: Float32Array = song.renderFloat(SAMPLE_RATE);
    song.setStereoSeparation(100);
    const loudness: Loudness = song.loudness();
    song.setLoudness(loudness);
    await song.setNormalize(loudness.trackGainDb < 0);
    await song.setNormalize(false);
    song.seek(0);
    // @ts-expect-error a voice is a number from 0 to 3
    song.mute('left', true);
    const samples: Int8Array = song.render(Math.min(info.lengthFrames, floats.length / 2));
    return toWav(samples);
  } catch (error) {
    if (error instanceof KwPlayError) throw new Error(`not a module this player reads (${error.code})`);
    throw error;
  } finally {
    song?.free();
  }
}
