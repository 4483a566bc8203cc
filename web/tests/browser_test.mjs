// SPDX-License-Identifier: MIT
// The web build in a real browser: Debian's chromium, headless, driven by
// playwright-core, over a static server on 127.0.0.1. kwplay.js must give
// the native renderer's bytes; the page must load, play the exact stream in
// its worklet, seek, mute, show the details and refuse a garbage file.
//
//   node web/tests/browser_test.mjs SITE KWPLAY [--screenshot PNG] [--only REGEX] [--frame-times] [--loudness-time]
//
// --frame-times measures, after the tests, the page's animation frames over
// 10 s of play with the pattern view and the voice scopes shown (the
// intervals between requestAnimationFrame timestamps: median and worst).
// --loudness-time measures how long kwplay.js in the page takes to measure
// the loudness of a 3-minute song (a demo song's middle five times over,
// written by the kwcompose built beside KWPLAY).
import { chromium } from 'playwright-core';
import { zipSync } from 'fflate';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

const [siteArg, kwplay] = process.argv.slice(2);
const site = path.resolve(siteArg);
const screenshotAt = process.argv.indexOf('--screenshot');
const screenshot = screenshotAt > 0 ? process.argv[screenshotAt + 1] : null;
const onlyAt = process.argv.indexOf('--only');
const only = onlyAt > 0 ? new RegExp(process.argv[onlyAt + 1]) : null;
const frameTimes = process.argv.includes('--frame-times');
const loudnessTime = process.argv.includes('--loudness-time');
const repo = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const modules = fs.readdirSync(path.join(repo, 'modules')).filter((f) => f.endsWith('.kwm')).sort()
  .map((f) => path.join(repo, 'modules', f));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kwplay-web-'));
const kRate = 44100;

// ---- the reference: the native program's render ----

const renders = new Map();
function nativeRender(module, seconds, extension = 'raw') {
  const key = `${module}:${seconds}:${extension}`;
  if (!renders.has(key)) {
    const out = path.join(scratch, `${renders.size}.${extension}`);
    const args = ['--render', out, ...(seconds === undefined ? [] : ['--seconds', String(seconds)]), module];
    execFileSync(kwplay, args, { stdio: 'pipe' });  // a cut module's warning is expected
    renders.set(key, new Int8Array(fs.readFileSync(out).buffer.slice(0)));
  }
  return renders.get(key);
}

function nativeInfo(module) {
  const [info] = JSON.parse(execFileSync(kwplay, ['--info', '--json', module], { encoding: 'utf8' }));
  return {
    version: info.version, name: info.name, steps: info.steps, patterns: info.patterns,
    synthTables: info.synth_tables, ticks: info.length_ticks, lengthCapped: info.length_capped,
    instruments: info.instruments,
  };
}

// An instrument of kwplay.js's info() as kwplay --info --json writes it (keys sorted).
function asNativeInstrument(i) {
  return i.synthetic
    ? { groups: i.groups, kind: 'synthetic', number: i.number, volume: i.volume, wave_length: i.length, wave_table: i.waveTable }
    : { kind: 'sampled', length: i.length, loop: i.loopLength > 2 ? { length: i.loopLength, start: i.loopStart } : null,
        name: i.name, number: i.number, volume: i.volume };
}

const sha256 = (bytes) => createHash('sha256').update(Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength)).digest('hex');

// The first frame at which two streams differ, or -1.
function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i >> 1;
  return a.length === b.length ? -1 : n >> 1;
}

function expectSameStream(got, want, what) {
  const at = firstDifference(got, want);
  if (at >= 0) throw new Error(`${what}: differs from kwplay --render at frame ${at}`);
}

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// ---- a static file server for the site ----

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.png': 'image/png',
  '.svg': 'image/svg+xml', '.webmanifest': 'application/manifest+json' };
// The example page of web/README.md is served as /example.html.
const example = fs.readFileSync(path.join(repo, 'web/README.md'), 'utf8').match(/```html\n([\s\S]*?)```/)[1];
// Songs for links: /songs/NAME is modules/NAME; /songs/garbage.kwm is not a
// module; /songs/endless.kwm sends far more than a module can be, counting
// what it sent before the page hung up; /songs/pack.zip holds two songs.
const endless = { sent: 0, closed: false, total: 200 * 1024 * 1024 };
function serveSong(name, response, headers = {}) {
  if (name === 'garbage.kwm') {
    response.writeHead(200, { 'Content-Type': 'application/octet-stream', ...headers });
    response.end(Buffer.alloc(4000, 0x5a));
    return true;
  }
  if (name === 'endless.kwm') {  // no Content-Length: only counting the download can stop it
    response.writeHead(200, { 'Content-Type': 'application/octet-stream', ...headers });
    const chunk = Buffer.alloc(1 << 20, 0x41);
    const send = () => {
      while (endless.sent < endless.total && !response.destroyed) {
        endless.sent += chunk.length;
        if (!response.write(chunk)) return void response.once('drain', send);
      }
      response.end();
    };
    response.on('close', () => { endless.closed = endless.sent < endless.total; });
    send();
    return true;
  }
  if (name === 'pack.zip') {  // two demo songs zipped, in the reverse of name order
    response.writeHead(200, { 'Content-Type': 'application/zip', ...headers });
    response.end(zipSync({ 'b.kwm': fs.readFileSync(modules[1]), 'a.kwm': fs.readFileSync(modules[0]) }));
    return true;
  }
  const file = modules.find((m) => path.basename(m) === name);
  if (!file) return false;
  response.writeHead(200, { 'Content-Type': 'application/octet-stream', ...headers });
  response.end(fs.readFileSync(file));
  return true;
}

let serviceWorkerOverride = null;  // a later build's sw.js, when a test serves one
const server = http.createServer((request, response) => {
  const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
  if (name === '/sw.js' && serviceWorkerOverride) {
    response.writeHead(200, { 'Content-Type': 'text/javascript' });
    response.end(serviceWorkerOverride);
    return;
  }
  if (name === '/module.kwm') {  // a demo song, for tests that fetch one
    response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
    response.end(fs.readFileSync(modules[0]));
    return;
  }
  if (name.startsWith('/songs/') && serveSong(name.slice(7), response)) return;
  if (name === '/example.html') {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end(example);
    return;
  }
  const file = path.join(site, path.normalize(name === '/' ? '/index.html' : name));
  if (!file.startsWith(site + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404);
    response.end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}/`;

// A second origin: /open/NAME lets other sites read the song, /closed/NAME does not.
const elsewhere = http.createServer((request, response) => {
  const [, door, name] = decodeURIComponent(new URL(request.url, 'http://x').pathname).split('/');
  const headers = door === 'open' ? { 'Access-Control-Allow-Origin': '*' } : {};
  if ((door === 'open' || door === 'closed') && serveSong(name, response, headers)) return;
  response.writeHead(404);
  response.end();
});
await new Promise((resolve) => elsewhere.listen(0, '127.0.0.1', resolve));
const otherOrigin = `http://127.0.0.1:${elsewhere.address().port}/`;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--autoplay-policy=no-user-gesture-required', ...(process.getuid() === 0 ? ['--no-sandbox'] : [])],
});

// ---- the tests ----

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

async function openPage(viewport = { width: 1000, height: 900 }, query = '') {
  const page = await browser.newPage({ viewport });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('response', (response) => { if (response.status() >= 400) problems.push(`${response.status()} for ${response.url()}`); });
  await page.goto(base + query);
  return { page, problems };
}

// The next `frames` frames the page's worklet renders, with the frame they start at.
const tapPage = (page, frames) =>
  page.evaluate((n) => window.kwplayPage.tap(n).then((t) => ({ start: t.start, samples: Array.from(t.samples) })), frames)
    .then((t) => ({ start: t.start, samples: Int8Array.from(t.samples) }));

// Runs kwplay.js inside the page: bytes in, samples out.
async function renderInPage(page, module, plan) {
  const bytes = [...fs.readFileSync(module)];
  const result = await page.evaluate(async ({ bytes, plan }) => {
    const { KwPlay } = await import('./kwplay.js');
    const wasmBinary = await (await fetch('kwplay-core.wasm')).arrayBuffer();
    const song = await KwPlay.load(new Uint8Array(bytes), { wasmBinary });
    const info = song.info();
    const out = { startSequencer: song.sequencer() };
    if (plan.pass) {
      const samples = song.render(info.lengthFrames);
      out.passHash = Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', samples)))
        .map((b) => b.toString(16).padStart(2, '0')).join('');
    }
    if (plan.seek !== undefined) {
      song.seek(plan.seek);
      out.seekPosition = song.positionFrame();
      out.seekSamples = Array.from(song.render(plan.frames));
      out.seekSequencer = song.sequencer();
      song.mute(1, true);
      song.seek(plan.seek);
      out.mutedSamples = Array.from(song.render(plan.frames));
    }
    song.free();
    return { info, ...out };
  }, { bytes, plan });
  return result;
}

test('kwplay.js gives kwplay --info and one pass of kwplay --render, byte for byte, for every demo song', async () => {
  const { page } = await openPage();
  for (const module of modules) {
    const name = path.basename(module);
    const result = await renderInPage(page, module, { pass: true });
    const want = nativeInfo(module);
    const got = result.info;
    for (const key of ['version', 'name', 'steps', 'patterns', 'synthTables', 'lengthCapped'])
      expect(got[key] === want[key], `${name}: ${key} is ${got[key]}, kwplay --info says ${want[key]}`);
    expect(got.lengthTicks === want.ticks && got.lengthFrames === want.ticks * 882 && got.length === want.ticks / 50,
      `${name}: length ${got.lengthTicks} ticks, ${got.lengthFrames} frames, ${got.length} s; kwplay says ${want.ticks} ticks`);
    got.instruments.forEach((instrument, i) => {
      const [g, w] = [JSON.stringify(asNativeInstrument(instrument)), JSON.stringify(want.instruments[i])];
      expect(g === w, `${name}: instrument ${i + 1} is ${g}, kwplay --info says ${w}`);
    });
    expect(result.passHash === sha256(nativeRender(module)), `${name}: one pass differs from kwplay --render`);
  }
  await page.close();
});

test('kwplay.js seeks exactly and mutes one voice only', async () => {
  const { page } = await openPage();
  const module = modules[0];
  const seconds = 12.345, frames = 30000;
  const result = await renderInPage(page, module, { seek: seconds, frames });
  const start = Math.round(seconds * kRate);
  expect(result.seekPosition === start, `position after the seek is ${result.seekPosition}, not ${start}`);
  const [before, after] = [result.startSequencer, result.seekSequencer];
  expect(before.step === 0 && before.row === 0 && before.speed === 6, `sequencer at the start: ${JSON.stringify(before)}`);
  expect(after.step > 0 && after.step < result.info.steps && after.row >= 0 && after.row < 16 && after.speed > 0,
    `sequencer after the seek: ${JSON.stringify(after)}`);
  const want = nativeRender(module, (start + frames) / kRate).subarray(2 * start);
  expectSameStream(Int8Array.from(result.seekSamples), want, 'after the seek');
  // Voice 1 sounds on the right: muting it leaves the left side as it was.
  const muted = Int8Array.from(result.mutedSamples);
  const side = (samples, s) => samples.filter((_, i) => i % 2 === s);
  expectSameStream(side(muted, 0), side(want, 0), 'left side with voice 2 muted');
  expect(firstDifference(side(muted, 1), side(want, 1)) >= 0, 'muting voice 2 changed nothing on the right');
  await page.close();
});

test('kwplay.js plays a module cut short in its samples as kwplay does, and refuses one cut shorter', async () => {
  const { page } = await openPage();
  const whole = fs.readFileSync(modules[0]);
  const cut = path.join(scratch, 'cut.kwm');
  fs.writeFileSync(cut, whole.subarray(0, whole.length - 700));
  const result = await renderInPage(page, cut, { seek: 0, frames: 5 * kRate });
  expect(result.info.missingBytes === 700, `missing bytes: ${result.info.missingBytes}`);
  expectSameStream(Int8Array.from(result.seekSamples), nativeRender(cut, 5), 'the cut module');
  const outcome = await page.evaluate(async (bytes) => {
    const { KwPlay } = await import('./kwplay.js');
    try { await KwPlay.load(new Uint8Array(bytes)); return 'opened'; } catch (e) { return e.code; }
  }, [...whole.subarray(0, 1000)]);
  expect(outcome === -6, `a module cut in its patterns gave ${outcome}`);
  await page.close();
});

test('kwplay.js refuses what is not a module and checks its arguments', async () => {
  const { page } = await openPage();
  const outcome = await page.evaluate(async () => {
    const { KwPlay } = await import('./kwplay.js');
    const wasmBinary = await (await fetch('kwplay-core.wasm')).arrayBuffer();
    const refused = [];
    const inputs = [new Uint8Array(0), new Uint8Array(600).fill(0x41), new TextEncoder().encode('x'.repeat(26) + 'V.3')];
    for (const bytes of inputs) {
      try { (await KwPlay.load(bytes, { wasmBinary })).free(); refused.push('opened'); } catch (e) { refused.push(e.code); }
    }
    let wrongType = '', tooLarge = 0, afterFree = '';
    try { await KwPlay.load('not bytes'); } catch (e) { wrongType = e.name; }
    try { await KwPlay.load(new Uint8Array(64 * 1024 * 1024 + 1)); } catch (e) { tooLarge = e.code; }
    const song = await KwPlay.load(new Uint8Array(await (await fetch('/module.kwm')).arrayBuffer()));
    // No frames, before any render and after one: nothing, not an error.
    const empty = [song.render(0).length, (song.render(5), song.render(0).length)];
    // Voices are integers 0 to 3, for mute and muted alike.
    const voiceCalls = [[() => song.mute(1.5, true), 'RangeError'], [() => song.mute('2', true), 'TypeError'],
      [() => song.mute(-1, true), 'RangeError'], [() => song.muted(9), 'RangeError'], [() => song.muted(2.5), 'RangeError'],
      [() => song.muted('1'), 'TypeError'], [() => song.muted(NaN), 'RangeError'], [() => song.muted(3), 'ok']];
    const voiceErrors = voiceCalls.map(([call, want]) => { try { call(); return want === 'ok' ? '' : `${call} accepted`; }
      catch (e) { return e.name === want ? '' : `${call} threw ${e.name}`; } }).filter(Boolean);
    const mask = [0, 1, 2, 3].map((v) => song.muted(v));
    // Before, past 24 hours, not a number; blocks below 0 or above 2^30 frames; voice 4.
    const calls = [() => song.seek(-1), () => song.seekFrame(24 * 3600 * 44100 + 1), () => song.seek(NaN),
      () => song.render(-1), () => song.render(2 ** 30 + 1), () => song.mute(4, true)];
    const badCalls = calls.map((call) => { try { call(); return 'accepted'; } catch (e) { return e.name; } });
    song.free();
    try { song.render(10); } catch (e) { afterFree = e.message; }
    song.free();
    return { refused, wrongType, tooLarge, afterFree, badCalls, empty, voiceErrors, mask };
  });
  expect(outcome.empty.join() === '0,0', `render(0) gave ${outcome.empty} samples`);
  expect(outcome.voiceErrors.length === 0, `voice arguments: ${outcome.voiceErrors.join('; ')}`);
  expect(outcome.mask.every((on) => !on), `refused calls muted voices: ${outcome.mask}`);
  // Empty, no version tag, a head cut short.
  expect(outcome.refused.join() === '-2,-2,-6', `refusals: ${outcome.refused}`);
  expect(outcome.wrongType === 'TypeError', `a string gave ${outcome.wrongType}`);
  expect(outcome.tooLarge === -5, `a 64 MB + 1 input gave ${outcome.tooLarge}`);
  expect(outcome.afterFree.includes('freed'), `render after free: ${outcome.afterFree || 'no error'}`);
  expect(outcome.badCalls.every((name) => name === 'RangeError'), `calls out of range gave ${outcome.badCalls}`);
  await page.close();
});

test('the library in WebAssembly turns an allocation failure into KWPLAY_ERROR_MEMORY and carries on', async () => {
  const { page } = await openPage();
  const outcome = await page.evaluate(async () => {
    const { default: createKwPlayCore } = await import('./kwplay-core.js');
    const c = await createKwPlayCore();
    const bytes = new Uint8Array(await (await fetch('/module.kwm')).arrayBuffer());
    const data = c._malloc(bytes.length), error = c._malloc(4);
    c.HEAP8.set(bytes, data);
    // The heap is filled up but for a hole the module's copy fits in, so the
    // failure comes from the song's own allocations, which throw bad_alloc.
    const hole = c._malloc(bytes.length);
    const taken = [];
    for (let size = 1 << 28; size >= 16; size >>= 2) for (let p; (p = c._malloc(size));) taken.push(p);
    c._free(hole);
    const starved = c._kwplay_open_memory(data, bytes.length, error);
    const starvedCode = c.HEAP32[error >> 2];
    for (const p of taken) c._free(p);
    const song = c._kwplay_open_memory(data, bytes.length, error);
    const frames = Number(c._kwplay_render_s8(song, data, 100n));
    c._kwplay_close(song);
    return { starved, starvedCode, opened: song !== 0, frames };
  });
  expect(outcome.starved === 0 && outcome.starvedCode === -3, `a starved open gave ${outcome.starved}, code ${outcome.starvedCode}`);
  expect(outcome.opened && outcome.frames === 100, `after the memory came back: ${JSON.stringify(outcome)}`);
  await page.close();
});

test('the example page of web/README.md works', async () => {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(base + 'example.html');
  const module = modules.find((m) => m.endsWith('pixel_garden.kwm')) || modules[0];
  await page.setInputFiles('#f', module);
  await page.waitForFunction(() => document.getElementById('out').textContent !== '', null, { timeout: 15000 });
  const text = await page.textContent('#out');
  const info = nativeInfo(module);
  const peak = Math.max(...nativeRender(module, 1));
  expect(text === `${info.name} (${info.version}), ${(info.ticks / 50).toFixed(1)} s, peak ${peak}`, `it shows: ${text}`);
  expect(problems.length === 0, `page errors: ${problems.join('; ')}`);
  await page.close();
});

test('the page plays a module from the file input: the worklet streams the exact bytes, seeks and mutes', async () => {
  const { page, problems } = await openPage();
  const module = modules.find((m) => m.endsWith('neon_drift.kwm')) || modules[0];
  const want = nativeRender(module, 40);
  // The first blocks the worklet renders after the file is chosen.
  const firstTap = page.evaluate(() => window.kwplayPage.tapNextSong(4096).then((t) => ({ start: t.start, samples: Array.from(t.samples) })));
  await page.setInputFiles('#files', module);
  const first = await firstTap;
  expect(await page.evaluate(() => window.kwplayPage.sampleRate) === kRate, 'the AudioContext does not run at 44100 Hz');
  expect(first.start === 0, `the first blocks start at frame ${first.start}`);
  expectSameStream(Int8Array.from(first.samples), want.subarray(0, 2 * 4096), 'the first blocks from the worklet');
  // Far enough in that a busy machine's delay before the tap below cannot
  // pass for a Home that did nothing.
  await page.waitForFunction(() => window.kwplayPage.state.playing && window.kwplayPage.state.position > 3, null, { timeout: 15000 });

  // Home on the seek bar goes back to the start.
  await page.focus('#seek');
  await page.keyboard.press('Home');
  const home = await page.evaluate(() => window.kwplayPage.tap(4096).then((t) => ({ start: t.start, samples: Array.from(t.samples) })));
  expect(home.start < 2 * kRate, `after Home the worklet is at frame ${home.start}`);
  expectSameStream(Int8Array.from(home.samples), want.subarray(2 * home.start, 2 * (home.start + 4096)), 'blocks after Home');

  // Arrow right on the page seeks 5 s on.
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('ArrowRight');
  const later = await page.evaluate(() => window.kwplayPage.tap(4096).then((t) => ({ start: t.start, samples: Array.from(t.samples) })));
  expect(later.start >= 5 * kRate && later.start < 9 * kRate, `after → the worklet is at frame ${later.start}`);
  expectSameStream(Int8Array.from(later.samples), want.subarray(2 * later.start, 2 * (later.start + 4096)), 'blocks after the seek');

  // Mute voice 2 (right side) with its button.
  await page.click('.voice[data-voice="1"]');
  expect(await page.getAttribute('.voice[data-voice="1"]', 'aria-pressed') === 'true', 'voice 2 not shown muted');
  const muted = await page.evaluate(() => window.kwplayPage.tap(8192).then((t) => ({ start: t.start, samples: Array.from(t.samples) })));
  const got = Int8Array.from(muted.samples);
  const ref = want.subarray(2 * muted.start, 2 * (muted.start + 8192));
  const side = (samples, s) => samples.filter((_, i) => i % 2 === s);
  expectSameStream(side(got, 0), side(ref, 0), 'left side with voice 2 muted');
  expect(firstDifference(side(got, 1), side(ref, 1)) >= 0, 'muting voice 2 changed nothing');

  // The details and the playlist.
  const details = await page.textContent('#details');
  expect(details.includes('Neon Drift') && details.includes('V.3') && details.includes('0:46'), `details: ${details}`);
  expect((await page.locator('#instruments tbody tr').count()) === 15, 'the instrument table lacks rows');
  expect((await page.textContent('#playlist')).includes('Neon Drift'), 'the playlist lacks the song');
  expect(problems.length === 0, `page errors: ${problems.join('; ')}`);
  await page.close();
});

test('the page shows an error for a garbage file and keeps playing', async () => {
  const { page, problems } = await openPage();
  await page.setInputFiles('#files', modules[0]);
  await page.waitForFunction(() => window.kwplayPage.state.playing, null, { timeout: 10000 });
  const garbage = path.join(scratch, 'garbage.kwm');
  fs.writeFileSync(garbage, Buffer.alloc(5000, 0x5a));
  await page.setInputFiles('#files', garbage);
  await page.waitForSelector('#error:not([hidden])', { timeout: 15000 });
  const text = await page.textContent('#error');
  expect(text.includes('garbage.kwm') && text.includes('not a module'), `error text: ${text}`);
  const before = await page.evaluate(() => window.kwplayPage.state.position);
  await page.waitForFunction((p) => window.kwplayPage.state.position > p + 0.2, before, { timeout: 15000 });
  expect((await page.locator('#playlist li').count()) === 1, 'the garbage file joined the playlist');
  expect(problems.length === 0, `page errors: ${problems.join('; ')}`);
  await page.close();
});

test('the page works with the keyboard alone and fits a phone-sized window', async () => {
  const { page } = await openPage({ width: 360, height: 740 });
  await page.setInputFiles('#files', modules);
  await page.waitForFunction(() => window.kwplayPage.state.playing, null, { timeout: 10000 });
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  expect(width <= 360, `the page is ${width} px wide in a 360 px window`);
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press(' ');
  expect(!(await page.evaluate(() => window.kwplayPage.state.playing)), 'space did not pause');
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction(() => window.kwplayPage.state.current === 1 && window.kwplayPage.state.playing, null, { timeout: 15000 });
  await page.keyboard.press('4');
  expect(await page.getAttribute('.voice[data-voice="3"]', 'aria-pressed') === 'true', 'key 4 did not mute voice 4');
  // Tab reaches every control.
  const reached = new Set();
  for (let i = 0; i < 24; ++i) {
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => document.activeElement.id || document.activeElement.dataset.voice || document.activeElement.tagName));
  }
  for (const id of ['files', 'prev', 'play', 'next', 'repeat', 'seek', 'volume', 'width', 'normalize', 'export', 'export-length', '0', '3'])
    expect(reached.has(id), `Tab never reaches ${id}`);
  await page.close();
});

// A demo song whose name is bytes that are not all UTF-8: a Latin-1 letter,
// a lone continuation byte, a sequence cut by a letter, a whole one, an
// overlong form, a surrogate and a sequence cut by the field's end.
function moduleNamed(nameBytes) {
  const image = Buffer.from(fs.readFileSync(modules.find((m) => m.endsWith('neon_drift.kwm')) || modules[0]));
  image.fill(0, 0, 26);
  Buffer.from(nameBytes).copy(image, 0);
  const file = path.join(scratch, 'latin1.kwm');
  fs.writeFileSync(file, image);
  return file;
}

test('song names that are not UTF-8 read as kwplay --info --json has them, in kwplay.js and on the page', async () => {
  const module = moduleNamed([0x43, 0x61, 0x66, 0xe9, 0x20, 0x4e, 0x6f, 0x69, 0x72, 0x80, 0xe2, 0x82, 0x21,
    0xf0, 0x9f, 0x8e, 0xb5, 0xc0, 0xaf, 0xed, 0xa0, 0x80, 0xe2]);
  const want = nativeInfo(module).name;
  expect(want.startsWith('Caf\ufffd Noir\ufffd\ufffd!'), `kwplay --info --json gives ${JSON.stringify(want)}`);
  const { page, problems } = await openPage();
  const result = await renderInPage(page, module, {});
  expect(result.info.name === want, `kwplay.js gives ${JSON.stringify(result.info.name)}, kwplay says ${JSON.stringify(want)}`);
  await page.setInputFiles('#files', module);
  await page.waitForFunction(() => window.kwplayPage.state.info, null, { timeout: 10000 });
  const shown = { title: await page.textContent('#title'), details: await page.textContent('#details'), list: await page.textContent('#playlist') };
  for (const [where, text] of Object.entries(shown)) expect(text.includes(want), `the ${where} shows ${JSON.stringify(text)}`);
  expect(problems.length === 0, `page errors: ${problems.join('; ')}`);
  await page.close();
});

// The output stage on the exact stream, per frame: l = L / 128, r = R / 128,
// m = (l + r) / 2, d = (l - r) / 2 * width / 100, left m + d, right m - d,
// both times 10^(gain / 20).
function stageFormula(exact, width, gain) {
  const out = new Float64Array(exact.length), g = 10 ** (gain / 20);
  for (let i = 0; i < exact.length; i += 2) {
    const l = exact[i] / 128, r = exact[i + 1] / 128, m = (l + r) / 2, d = ((l - r) / 2) * (width / 100);
    out[i] = (m + d) * g;
    out[i + 1] = (m - d) * g;
  }
  return out;
}

function expectClose(got, want, what, tolerance = 1e-5) {
  expect(got.length === want.length, `${what}: ${got.length} samples, not ${want.length}`);
  for (let i = 0; i < got.length; ++i)
    if (!(Math.abs(got[i] - want[i]) <= tolerance)) throw new Error(`${what}: sample ${i} is ${got[i]}, not ${want[i]}`);
}

test('kwplay.js in Node: width and gain give the formula on the exact stream, checked as the other calls are', async () => {
  const module = modules.find((m) => m.endsWith('pixel_garden.kwm')) || modules[0];
  const { KwPlay, KwPlayError } = await import(path.join(site, 'kwplay.js'));
  const exact = nativeRender(module, 3);
  const frames = exact.length / 2;
  const kTick = 882;  // a setting glides in over one tick
  for (const [width, gain] of [[100, 0], [0, 0], [50, 0], [200, 0], [100, -6], [100, 12], [35, -20.5], [200, 12]]) {
    const song = await KwPlay.load(fs.readFileSync(module));
    song.setStereoSeparation(width);
    song.setGain(gain);
    expect(song.stageOn() === (width !== 100 || gain !== 0), `stageOn() at ${width} % ${gain} dB`);
    const got = song.renderFloat(frames);
    song.free();
    expectClose(got.subarray(2 * kTick), stageFormula(exact, width, gain).subarray(2 * kTick), `${width} % ${gain} dB`);
  }

  const song = await KwPlay.load(fs.readFileSync(module));
  const refused = (fn) => { try { fn(); return null; } catch (e) { return e; } };
  for (const [call, value, kind] of [['setStereoSeparation', 201, RangeError], ['setStereoSeparation', -1, RangeError],
    ['setStereoSeparation', NaN, RangeError], ['setStereoSeparation', '50', TypeError], ['setGain', 12.5, RangeError],
    ['setGain', -61, RangeError], ['setGain', Infinity, RangeError], ['setGain', undefined, TypeError]]) {
    const error = refused(() => song[call](value));
    expect(error instanceof kind, `${call}(${String(value)}): ${error}`);
  }
  expect(!song.stageOn(), 'a refused setting was kept');
  song.setGain(-3);
  const s8 = refused(() => song.render(64));
  expect(s8 instanceof KwPlayError && s8.code === -7 && s8.message.includes('renderFloat'), `render with the stage on: ${s8}`);
  song.setGain(0);
  song.seek(0);
  expectSameStream(song.render(frames), exact, 'the 8-bit stream with the stage back off');
  // Normalising and the crossfeed count as the stage; each is accepted and taken back.
  for (const [call, value, on] of [['setNormalize', true, true], ['setNormalize', false, false],
    ['setCrossfeed', 'cmoy', true], ['setCrossfeed', 'off', false]]) {
    const error = await song[call](value).then(() => null, (e) => e);
    expect(error === null, `${call}(${value}) refused: ${error}`);
    expect(song.stageOn() === on, `stageOn() after ${call}(${value})`);
  }
  for (const [call, value] of [['setNormalize', 1], ['setCrossfeed', 'loud'], ['setCrossfeed', 2]]) {
    const error = await song[call](value).then(() => null, (e) => e);
    expect(error instanceof TypeError || error instanceof RangeError, `${call}(${value}): ${error}`);
  }
  // Loudness figures handed over are checked as the library checks them.
  for (const figures of [null, 5, { integratedLufs: '-12', samplePeak: 0.5 }, { integratedLufs: NaN, samplePeak: 0.5 },
    { integratedLufs: -81, samplePeak: 0.5 }, { integratedLufs: Infinity, samplePeak: 0.5 }, { integratedLufs: -12, samplePeak: 1.5 },
    { integratedLufs: -12, samplePeak: -0.1 }]) {
    const error = refused(() => song.setLoudness(figures));
    expect(error instanceof TypeError || error instanceof RangeError, `setLoudness(${JSON.stringify(figures)}): ${error}`);
  }
  song.free();
});

// The samples of a 32-bit float WAV that `kwplay --render` wrote with `options`.
function nativeFloatRender(module, seconds, options) {
  const out = path.join(scratch, `float-${renders.size}-${options.join('')}.wav`);
  execFileSync(kwplay, ['--render', out, '--float', '--seconds', String(seconds), ...options, module], { stdio: 'pipe' });
  const wav = fs.readFileSync(out);
  for (let at = 12; at + 8 <= wav.length; at += 8 + wav.readUInt32LE(at + 4)) {
    if (wav.toString('latin1', at, at + 4) === 'data')
      return new Float32Array(wav.buffer.slice(wav.byteOffset + at + 8, wav.byteOffset + at + 8 + wav.readUInt32LE(at + 4)));
  }
  throw new Error(`${out}: no data chunk`);
}

test('kwplay.js in Node: the crossfeed is the native one, sample for sample, at each level and with a width', async () => {
  const module = modules.find((m) => m.endsWith('neon_drift.kwm')) || modules[0];
  const { KwPlay } = await import(path.join(site, 'kwplay.js'));
  for (const [level, width] of [['default', 100], ['cmoy', 100], ['jmeier', 100], ['cmoy', 60]]) {
    const want = nativeFloatRender(module, 2, [`--crossfeed=${level}`, ...(width === 100 ? [] : ['--stereo', String(width)])]);
    const song = await KwPlay.load(fs.readFileSync(module));
    await song.setCrossfeed(level);
    song.setStereoSeparation(width);
    expect(song.stageOn(), `stageOn() with the ${level} crossfeed`);
    const got = song.renderFloat(want.length / 2);
    song.free();
    const skip = width === 100 ? 0 : 2 * 882;  // a width set here glides in over a tick
    expectClose(got.subarray(skip), want.subarray(skip), `crossfeed ${level} at ${width} %`, 1e-6);
  }
});

// kwplay --info --json's loudness in kwplay.js's names.
function nativeLoudness(module) {
  const [info] = JSON.parse(execFileSync(kwplay, ['--info', '--json', module], { encoding: 'utf8' }));
  const { integrated_lufs: integratedLufs, sample_peak: samplePeak, track_gain_db: trackGainDb } = info.loudness;
  return { integratedLufs, samplePeak, trackGainDb };
}

// The same library code on both sides: the figures may differ only in the
// last bits of the floating-point arithmetic.
function expectSameLoudness(got, want, what) {
  for (const key of ['integratedLufs', 'samplePeak', 'trackGainDb'])
    expect(Math.abs(got[key] - want[key]) <= 1e-9, `${what}: ${key} ${got[key]}, kwplay --info --json says ${want[key]}`);
}

test('kwplay.js in Node: the loudness is kwplay --info --json\'s, normalising is kwplay --render --float --normalize\'s, and figures handed over are taken as measured', async () => {
  const { KwPlay } = await import(path.join(site, 'kwplay.js'));
  for (const module of modules) {
    const name = path.basename(module);
    const want = nativeLoudness(module);
    const song = await KwPlay.load(fs.readFileSync(module));
    const started = performance.now();
    const measured = song.loudness();
    const took = performance.now() - started;
    expectSameLoudness(measured, want, name);
    console.log(`      measuring ${name} (${song.info().length.toFixed(1)} s) in WebAssembly under Node: ${took.toFixed(0)} ms`);
    song.free();
  }
  // Normalising, alone and with a width and a gain (which glide in over a tick from the defaults).
  const module = modules.find((m) => m.endsWith('pixel_garden.kwm')) || modules[0];
  const bytes = fs.readFileSync(module);
  for (const [width, gain] of [[100, 0], [60, -3]]) {
    const want = nativeFloatRender(module, 3, ['--normalize', ...(width === 100 ? [] : ['--stereo', String(width)]),
      ...(gain === 0 ? [] : [`--gain=${gain}`])]);
    const song = await KwPlay.load(bytes);
    await song.setNormalize(true);
    song.setStereoSeparation(width);
    song.setGain(gain);
    expect(song.stageOn(), 'stageOn() while normalising');
    const got = song.renderFloat(want.length / 2);
    song.free();
    const skip = width === 100 && gain === 0 ? 0 : 2 * 882;
    expectClose(got.subarray(skip), want.subarray(skip), `normalised at ${width} % ${gain} dB`, 1e-6);
  }
  // Figures handed over are the song's own at once (a song measured here
  // would give its own), and normalising adds the gain worked out from them.
  const own = nativeLoudness(module);
  const exact = nativeRender(module, 3);
  for (const [given, gain] of [[own, own.trackGainDb], [{ integratedLufs: -30, samplePeak: 0.5, trackGainDb: 40 }, -20 * Math.log10(0.5)],
    [{ integratedLufs: -Infinity, samplePeak: 0 }, 0]]) {
    const song = await KwPlay.load(bytes);
    song.setLoudness(given);
    const taken = song.loudness();
    expect(taken.integratedLufs === given.integratedLufs && taken.samplePeak === given.samplePeak &&
      Math.abs(taken.trackGainDb - gain) < 1e-12, `setLoudness(${JSON.stringify(given)}) then loudness(): ${JSON.stringify(taken)}`);
    await song.setNormalize(true);
    const got = song.renderFloat(exact.length / 2);
    song.free();
    expectClose(got, stageFormula(exact, 100, gain), `normalised by figures handed over (${given.integratedLufs} LUFS)`);
  }
});

// The next `frames` frames the page's worklet renders with its stage on, as floats.
const tapPageFloat = (page, frames) =>
  page.evaluate((n) => window.kwplayPage.tap(n).then((t) => ({ start: t.start, float: t.samples instanceof Float32Array, samples: Array.from(t.samples) })), frames);

test('the volume and width sliders: labelled, keyboard-driven, kept, and the worklet plays what kwplay.js renders with them', async () => {
  const module = modules.find((m) => m.endsWith('neon_drift.kwm')) || modules[0];
  const exact = nativeRender(module, 40);
  const { page, problems } = await openPage({ width: 360, height: 740 });
  for (const [id, label] of [['volume', 'Volume'], ['width', 'Stereo width']]) {
    expect((await page.textContent(`label[for="${id}"]`)).trim() === label, `#${id} is not labelled "${label}"`);
  }
  expect(await page.getAttribute('#volume', 'aria-valuetext') === '0 dB', 'volume at start');
  expect(await page.getAttribute('#width', 'aria-valuetext') === '100 %', 'width at start');
  await page.setInputFiles('#files', module);
  await page.waitForFunction(() => window.kwplayPage.state.playing && window.kwplayPage.state.position > 0.3, null, { timeout: 10000 });
  const plain = await tapPage(page, 2048);
  expectSameStream(plain.samples, exact.subarray(2 * plain.start, 2 * (plain.start + 2048)), 'the stream before the sliders move');

  // Six steps down on the volume, Home on the width (mono), by keyboard only.
  await page.focus('#volume');
  for (let i = 0; i < 6; ++i) await page.keyboard.press('ArrowLeft');
  await page.focus('#width');
  await page.keyboard.press('Home');
  expect(await page.getAttribute('#volume', 'aria-valuetext') === '\u22126 dB', `volume: ${await page.getAttribute('#volume', 'aria-valuetext')}`);
  expect(await page.getAttribute('#width', 'aria-valuetext') === '0 %', `width: ${await page.getAttribute('#width', 'aria-valuetext')}`);
  expect(await page.evaluate(() => window.kwplayPage.state.playing), 'the arrows on a slider did something else too');
  // Past the glide (one tick), the worklet's floats are the formula's and kwplay.js's.
  const at = await page.evaluate(() => window.kwplayPage.state.position);
  await page.waitForFunction((p) => window.kwplayPage.state.position > p + 0.2, at, { timeout: 15000 });
  const staged = await tapPageFloat(page, 4096);
  expect(staged.float, 'the worklet did not render through the stage');
  const range = exact.subarray(2 * staged.start, 2 * (staged.start + 4096));
  expectClose(staged.samples, stageFormula(range, 0, -6), 'the worklet at -6 dB, 0 %');
  const bytes = [...fs.readFileSync(module)];
  const library = await page.evaluate(async ({ bytes, start }) => {
    const { KwPlay } = await import('./kwplay.js');
    const song = await KwPlay.load(new Uint8Array(bytes), { wasmBinary: await (await fetch('kwplay-core.wasm')).arrayBuffer() });
    song.setStereoSeparation(0);
    song.setGain(-6);
    song.seekFrame(start);  // a seek takes the settings at once
    const samples = Array.from(song.renderFloat(4096));
    song.free();
    return samples;
  }, { bytes, start: staged.start });
  expectClose(staged.samples, library, 'the worklet against kwplay.js', 0);
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  expect(width <= 360, `the page is ${width} px wide in a 360 px window`);

  // Kept for the next visit, and the next song starts with them.
  const kept = JSON.parse(await page.evaluate(() => localStorage.getItem('kwplay.stage')));
  expect(kept.width === 0 && kept.gain === -6, `kept: ${JSON.stringify(kept)}`);
  await page.reload();
  expect(await page.inputValue('#volume') === '-6' && await page.inputValue('#width') === '0', `the sliders after a reload: ${await page.inputValue('#volume')} ${await page.inputValue('#width')} ${await page.evaluate(() => localStorage.getItem('kwplay.stage'))}`);
  await page.waitForFunction(() => window.kwplayPage.state.playlist.length === 1, null, { timeout: 15000 });  // the list kept
  const first = page.evaluate(() => window.kwplayPage.tapNextSong(2048).then((t) => ({ start: t.start, float: t.samples instanceof Float32Array })));
  await page.setInputFiles('#files', module);
  expect((await first).float, 'the next song did not start through the stage');
  // Back to the defaults: the exact bytes again.
  await page.focus('#volume');
  for (let i = 0; i < 6; ++i) await page.keyboard.press('ArrowRight');
  await page.focus('#width');
  await page.keyboard.press('End');
  for (let i = 0; i < 20; ++i) await page.keyboard.press('ArrowLeft');
  expect(await page.getAttribute('#width', 'aria-valuetext') === '100 %', 'width back at 100 %');
  await page.waitForFunction(() => window.kwplayPage.state.playing && window.kwplayPage.state.position > 0.3, null, { timeout: 10000 });
  const back = await tapPage(page, 2048);
  expectSameStream(back.samples, exact.subarray(2 * back.start, 2 * (back.start + 2048)), 'the stream with the sliders back');
  await page.evaluate(() => localStorage.removeItem('kwplay.stage'));
  expect(problems.length === 0, `page errors: ${problems.join('; ')}`);
  await page.close();
});

test('the Normalize switch: measured beside the music, the worklet then plays the song at its track gain, kept, and a song chosen starts normalised', async () => {
  const module = modules.find((m) => m.endsWith('harbor_lights.kwm')) || modules[0];
  const exact = nativeRender(module, 40);
  const want = nativeLoudness(module);
  const { page, problems } = await openPage();
  expect((await page.textContent('label[for="normalize"]')).trim() === 'Normalize', '#normalize is not labelled "Normalize"');
  expect(await page.getAttribute('#normalize', 'role') === 'switch' && !(await page.isChecked('#normalize')), 'the switch at start');
  await page.setInputFiles('#files', module);
  await page.waitForFunction(() => window.kwplayPage.state.playing && window.kwplayPage.state.position > 0.3, null, { timeout: 10000 });
  // The worklet never measures: told to normalise a song it has no figures
  // for, it plays the song at its own level.
  await page.evaluate(() => window.kwplayPage.post({ type: 'stage', stage: { width: 100, gain: 0, normalize: true } }));
  const unmeasured = await tapPage(page, 2048);
  expectSameStream(unmeasured.samples, exact.subarray(2 * unmeasured.start, 2 * (unmeasured.start + 2048)), 'normalising without figures');

  // The switch, by keyboard: the page measures in its worker, hands the
  // figures over, and the worklet glides to the track gain.
  await page.focus('#normalize');
  await page.keyboard.press('Space');
  expect(await page.isChecked('#normalize'), 'Space did not turn the switch on');
  await page.waitForFunction(() => window.kwplayPage.state.playlist[0].loudness, null, { timeout: 15000 });
  expectSameLoudness(await page.evaluate(() => window.kwplayPage.state.playlist[0].loudness), want, 'measured in the page\'s worker');
  const details = await page.textContent('#details');
  expect(details.includes(`track gain \u2212${Math.abs(want.trackGainDb).toFixed(2)} dB`), `the details show ${JSON.stringify(details)}`);
  const at = await page.evaluate(() => window.kwplayPage.state.position);
  await page.waitForFunction((p) => window.kwplayPage.state.position > p + 0.2, at, { timeout: 15000 });
  const normalised = await tapPageFloat(page, 4096);
  expect(normalised.float, 'the worklet did not normalise');
  expectClose(normalised.samples, stageFormula(exact.subarray(2 * normalised.start, 2 * (normalised.start + 4096)), 100, want.trackGainDb),
    'the worklet normalising');
  expect(await page.evaluate(() => window.kwplayPage.state.playing), 'Space on the switch did something else too');

  // Kept for the next visit; a song chosen then is measured first and starts at its level.
  const kept = JSON.parse(await page.evaluate(() => localStorage.getItem('kwplay.stage')));
  expect(kept.normalize === true, `kept: ${JSON.stringify(kept)}`);
  await page.reload();
  expect(await page.isChecked('#normalize'), 'the switch after a reload');
  await page.waitForFunction(() => window.kwplayPage.state.playlist.length === 1, null, { timeout: 15000 });
  const first = page.evaluate(() => window.kwplayPage.tapNextSong(4096).then((t) => ({ start: t.start, float: t.samples instanceof Float32Array, samples: Array.from(t.samples) })));
  await page.setInputFiles('#files', module);
  const start = await first;
  expect(start.float && start.start === 0, `the next song started at frame ${start.start}, ${start.float ? 'normalised' : 'exact'}`);
  expectClose(start.samples, stageFormula(exact.subarray(0, 2 * 4096), 100, want.trackGainDb), 'a song chosen with the switch on');
  // Off again: the exact bytes.
  await page.click('#normalize');
  await page.waitForFunction(() => window.kwplayPage.state.playing && window.kwplayPage.state.position > 0.3, null, { timeout: 10000 });
  const back = await tapPage(page, 2048);
  expectSameStream(back.samples, exact.subarray(2 * back.start, 2 * (back.start + 2048)), 'the stream with the switch off');
  await page.evaluate(() => localStorage.removeItem('kwplay.stage'));
  expect(problems.length === 0, `page errors: ${problems.join('; ')}`);
  await page.close();
});

test('kwplay.js in Node reads its core beside itself, or says to pass wasmBinary', async () => {
  const module = modules[0];
  const { KwPlay } = await import(path.join(site, 'kwplay.js'));
  const song = await KwPlay.load(fs.readFileSync(module));
  const pass = song.render(song.info().lengthFrames);
  song.free();
  expect(sha256(pass) === sha256(nativeRender(module)), 'one pass in Node differs from kwplay --render');
  // A copy without the .wasm beside it.
  const lonely = fs.mkdtempSync(path.join(scratch, 'node-'));
  for (const file of ['kwplay.js', 'kwplay-core.js']) fs.copyFileSync(path.join(site, file), path.join(lonely, file));
  const copy = await import(path.join(lonely, 'kwplay.js'));
  const error = await copy.KwPlay.load(fs.readFileSync(module)).then(() => null, (e) => e);
  expect(error && error.name === 'KwPlayError' && error.code === -4 && error.message.includes('wasmBinary'),
    `without its core: ${error && `${error.name} ${error.code} ${error.message}`}`);
});

test('kwplay.js in Node: pattern rows as text, and each voice alone as kwplay --render --solo has it', async () => {
  const module = modules[0];
  const { KwPlay } = await import(path.join(site, 'kwplay.js'));
  const song = await KwPlay.load(fs.readFileSync(module));
  const cell = '(---|[A-G][-#][1-7]|\\?[0-9A-F]{2}) ([0-9A-F]{2}|\\.\\.) [0-9A-F] [0-9A-F]{2}';
  const rowText = new RegExp(`^ (\\d\\d)( \\| ${cell}){4}$`);
  const steps = song.info().steps;
  for (let step = 0; step < steps; ++step) {
    const header = song.patternText(step, -1);
    expect(/^ {4}\| pat \d+/.test(header), `step ${step}: header "${header}"`);
    for (let row = 0; row < 16; ++row) {
      const text = song.patternText(step, row);
      const match = rowText.exec(text);
      expect(match && Number(match[1]) === row, `step ${step} row ${row}: "${text}"`);
    }
  }
  const refused = (fn) => { try { fn(); return null; } catch (e) { return e; } };
  expect(refused(() => song.patternText(steps, 0)) instanceof RangeError, 'a step the song lacks is refused');
  expect(refused(() => song.voiceSamples(4, 10)) instanceof RangeError, 'voice 4 is refused');

  expect(song.voiceSamples(0, 100).length === 0, 'the scopes are off by default');
  song.voiceScopes(true);
  song.mute(2, true);  // a muted voice still shows what it would sound
  const start = Math.round(3.01 * kRate), frames = 10000;  // half way through a tick
  let sounding = 0;
  song.seekFrame(start);
  song.render(frames);
  for (let voice = 0; voice < 4; ++voice) {
    const got = song.voiceSamples(voice, 4096);
    expect(got.length === 2 * 4096, `voice ${voice}: ${got.length / 2} frames`);
    const out = path.join(scratch, `solo${voice}.raw`);
    execFileSync(kwplay, ['--render', out, '--seconds', '1', '--start', '3.01', '--solo', String(voice + 1),
      module], { stdio: 'pipe' });
    const solo = new Int8Array(fs.readFileSync(out).buffer.slice(0));
    const from = 2 * (frames - 4096);
    expectSameStream(got, solo.subarray(from, from + 2 * 4096), `voice ${voice} against --solo ${voice + 1}`);
    if (got.some((sample) => sample !== 0)) ++sounding;
  }
  expect(sounding >= 2, `only ${sounding} voices sound there`);
  song.free();
});

// The npm package as its users get it: `npm pack`, installed from the tarball
// into a project of its own, the Node example of web/README.md run there, and
// the typed example checked with tsc against the installed declarations.
test('the npm package: packs, installs, renders the README\'s Node example as kwplay --render NAME.wav, and type-checks', async () => {
  const packageDir = path.join(site, 'package');
  const manifest = JSON.parse(fs.readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
  const version = fs.readFileSync(path.join(repo, 'CMakeLists.txt'), 'utf8').match(/project\(kwplay VERSION ([0-9.]+)/)[1];
  expect(manifest.name === 'kwplay' && manifest.version === version && manifest.license === 'MIT' &&
         manifest.type === 'module' && !manifest.dependencies && manifest.engines.node === '>=18',
         `package.json: ${manifest.name} ${manifest.version} ${manifest.license} ${manifest.type} ${manifest.engines?.node}`);
  const project = fs.mkdtempSync(path.join(scratch, 'npm-'));
  const quiet = ['--no-audit', '--no-fund', '--loglevel=error'];
  const npm = (...args) => execFileSync('npm', [...args, ...quiet], { cwd: project, encoding: 'utf8', stdio: 'pipe' });
  const tarball = npm('pack', packageDir, '--pack-destination', project).trim().split('\n').pop();
  fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: 'uses-kwplay', private: true, type: 'module' }));
  npm('install', '--offline', `./${tarball}`);
  const installed = fs.readdirSync(path.join(project, 'node_modules/kwplay')).sort().join(' ');
  expect(installed === 'LICENSE README.md kwplay-core.js kwplay-core.wasm kwplay.d.ts kwplay.js libebur128-LICENSE.txt package.json',
         `the installed package holds: ${installed}`);

  const example = fs.readFileSync(path.join(repo, 'web/examples/render-wav.mjs'), 'utf8');
  const readme = fs.readFileSync(path.join(repo, 'web/README.md'), 'utf8');
  expect(readme.includes('```js\n' + example.slice(example.indexOf('\n') + 1) + '```'),
         'web/README.md does not show web/examples/render-wav.mjs as it is');
  fs.writeFileSync(path.join(project, 'render-wav.mjs'), example);
  const module = modules[0];
  execFileSync(process.execPath, ['render-wav.mjs', module, 'song.wav'], { cwd: project, stdio: 'pipe' });
  const wav = fs.readFileSync(path.join(project, 'song.wav'));
  expect(sha256(wav) === sha256(nativeRender(module, undefined, 'wav')), 'the Node example\'s WAV differs from kwplay --render NAME.wav');

  for (const file of ['typed-example.ts', 'tsconfig.json']) fs.copyFileSync(path.join(repo, 'web/tests/package', file), path.join(project, file));
  const tsc = path.join(repo, 'web/node_modules/typescript/bin/tsc');
  try {
    execFileSync(process.execPath, [tsc, '-p', project], { cwd: project, encoding: 'utf8', stdio: 'pipe' });
  } catch (error) {
    throw new Error(`tsc --noEmit on the typed example: ${error.stdout || error.message}`);
  }
});

// The row the page marks and each voice's scope, against kwplay.js in Node at
// the song frames of the block the page says is heard now.
async function expectViewsInTime(page, song, what) {
  const kScopeFrames = 512;
  // The moment the block heard has been reported and a newer one rendered
  // (a busy machine can hold the worklet's reports back for a while).
  const inTime = await page.waitForFunction((n) => {
    const h = window.kwplayPage.heard(n);
    return h.block && h.block.contextFrame <= h.frame && h.frame < h.block.contextFrame + h.block.frames &&
      h.latest.contextFrame > h.block.contextFrame && h;
  }, kScopeFrames, { timeout: 10000 }).catch(() => null);
  const seen = inTime ? await inTime.jsonValue() : await page.evaluate((n) => window.kwplayPage.heard(n), kScopeFrames);
  const { frame, block, latest, marked } = seen;
  expect(inTime, `${what}: context frame ${frame} heard, the block shown is ${JSON.stringify(block)}, the newest ${latest && latest.contextFrame}`);
  song.voiceScopes(true);
  song.seekFrame(block.songFrame + block.frames - kScopeFrames);
  song.render(kScopeFrames);
  const { step, row } = song.sequencer();
  expect(step === block.step && row === block.row, `${what}: the worklet says step ${block.step} row ${block.row}, kwplay.js ${step} ${row}`);
  const want = `>${song.patternText(step, row).slice(1)}`;
  expect(marked === want, `${what}: marked "${marked}", want "${want}"`);
  for (let v = 0; v < 4; ++v) expectSameStream(Int8Array.from(seen.voices[v]), song.voiceSamples(v, kScopeFrames), `${what}: scope of voice ${v + 1}`);
  return block;
}

test('the pattern view and voice scopes follow the block heard, after a seek too, dim a muted voice, fit 360 px and are kept', async () => {
  const { page, problems } = await openPage({ width: 360, height: 740 });
  const module = modules.find((m) => m.endsWith('neon_drift.kwm')) || modules[0];
  const { KwPlay } = await import(path.join(site, 'kwplay.js'));
  const song = await KwPlay.load(fs.readFileSync(module));
  await page.click('#show-pattern');
  await page.click('#show-scopes');
  await page.setInputFiles('#files', module);
  const heardPast = (seconds) => page.waitForFunction((f) => {
    const h = window.kwplayPage.heard(0);
    return h.block && h.block.songFrame > f && h.marked !== '';
  }, seconds * kRate, { timeout: 15000 });
  await heardPast(1);
  await expectViewsInTime(page, song, 'playing');
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  expect(width <= 360, `with the views the page is ${width} px wide in a 360 px window`);

  await page.evaluate(() => window.kwplayPage.post({ type: 'seek', seconds: 20 }));
  await heardPast(20.1);  // past the scopes' frames before the seek
  const after = await expectViewsInTime(page, song, 'after a seek to 20 s');
  expect(after.songFrame < 25 * kRate, `after a seek to 20 s the block heard is at frame ${after.songFrame}`);

  await page.keyboard.press('3');
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const opacity = await page.$$eval('#voice-scopes canvas', (all) => all.map((c) => Number(getComputedStyle(c).opacity)));
  expect(opacity[2] < 0.5 && opacity.every((o, v) => v === 2 || o === 1), `scope opacity with voice 3 muted: ${opacity}`);

  // Paused, a seek moves the pattern view at once.
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press(' ');
  await page.evaluate(() => window.kwplayPage.post({ type: 'seek', seconds: 30 }));
  await page.waitForFunction(() => window.kwplayPage.heard(0).block.songFrame === 30 * 44100, null, { timeout: 15000 });
  const still = await page.evaluate(() => window.kwplayPage.heard(0));
  song.seekFrame(30 * kRate);
  const at = song.sequencer();
  expect(still.block.frames === 0 && still.marked === `>${song.patternText(at.step, at.row).slice(1)}`,
    `paused at 30 s: ${JSON.stringify(still.block)} marked "${still.marked}", step ${at.step} row ${at.row}`);
  await page.keyboard.press(' ');
  await heardPast(30);

  // Hidden, the worklet sends no samples, and with both hidden no blocks; both settings come back after a reload.
  const sent = () => page.evaluate(() => window.kwplayPage.heard(0)).then((h) => [h.voicesUpTo, h.latest.contextFrame]);
  const pause = () => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
  await page.click('#show-scopes');
  await pause();
  const [scopesOff] = await sent();
  await page.click('#show-pattern');
  await pause();
  const [scopesLater, blocksOff] = await sent();
  await pause();
  const [, blocksLater] = await sent();
  expect(scopesLater === scopesOff && blocksLater === blocksOff && blocksOff > scopesOff,
    `with the scopes hidden voice samples arrive up to ${scopesOff}, then ${scopesLater}; with both hidden blocks up to ${blocksOff}, then ${blocksLater}`);
  await page.click('#show-pattern');
  await page.reload();
  await page.waitForLoadState('load');
  const shown = await page.evaluate(() => [document.getElementById('pattern').hidden, document.getElementById('voice-scopes').hidden,
    document.getElementById('show-pattern').getAttribute('aria-pressed')]);
  expect(shown.join() === 'false,true,true', `after a reload (pattern hidden, scopes hidden, pattern pressed): ${shown}`);
  song.free();
  expect(problems.length === 0, `page errors: ${problems.join('; ')}`);
  await page.close();
});

test('the page follows the end of the list: the next song, a stop after the last, the first again on repeat', async () => {
  const { page, problems } = await openPage();
  const two = [modules[0], modules[1]];
  await page.setInputFiles('#files', two);
  await page.waitForFunction(() => window.kwplayPage.state.playing, null, { timeout: 10000 });
  // Every time the clock shows, as a length in seconds.
  await page.evaluate(() => {
    window.shownTimes = [];
    const time = document.getElementById('time');
    new MutationObserver(() => window.shownTimes.push(time.textContent)).observe(time, { childList: true, characterData: true, subtree: true });
  });
  const nearTheEnd = () => page.evaluate(() => {
    const { state } = window.kwplayPage;
    document.getElementById('seek').value = String(state.info.length - 0.6);
    document.getElementById('seek').dispatchEvent(new Event('change'));
  });
  await nearTheEnd();
  await page.waitForFunction(() => window.kwplayPage.state.current === 1 && window.kwplayPage.state.playing, null, { timeout: 15000 });
  await nearTheEnd();
  await page.waitForFunction(() => !window.kwplayPage.state.playing, null, { timeout: 15000 });
  const stopped = await page.evaluate(() => ({ current: window.kwplayPage.state.current, time: document.getElementById('time').textContent,
    label: document.getElementById('play').getAttribute('aria-label') }));
  expect(stopped.current === 1 && stopped.time === '0:00' && stopped.label === 'Play', `after the last song: ${JSON.stringify(stopped)}`);
  // Repeat: the last song's end starts the list again.
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('r');
  expect(await page.getAttribute('#repeat', 'aria-pressed') === 'true', 'r did not turn repeat on');
  await page.click('#play');
  await page.waitForFunction(() => window.kwplayPage.state.playing, null, { timeout: 15000 });
  await nearTheEnd();
  await page.waitForFunction(() => window.kwplayPage.state.current === 0 && window.kwplayPage.state.playing, null, { timeout: 15000 });
  const longest = [nativeInfo(modules[0]), nativeInfo(modules[1])].map((i) => i.ticks / 50).reduce((a, b) => Math.max(a, b));
  const seconds = (t) => t.split(':').reduce((m, s) => 60 * m + Number(s), 0);
  const shown = await page.evaluate(() => window.shownTimes.filter((t) => t.includes(':')));
  expect(shown.length > 0 && shown.every((t) => seconds(t) <= longest), `the clock showed ${shown.find((t) => seconds(t) > longest)}`);
  expect(problems.length === 0, `page errors: ${problems.join('; ')}`);
  await page.close();
});

test('a long seek in the worklet goes in steps, says "seeking…" and lands on the exact frame', async () => {
  const { page, problems } = await openPage();
  const module = modules[0];
  await page.setInputFiles('#files', module);
  await page.waitForFunction(() => window.kwplayPage.state.playing, null, { timeout: 10000 });
  const target = 3000;  // many passes on: the page itself seeks within one
  const seen = await page.evaluate(async (seconds) => {
    const time = document.getElementById('time');
    const texts = new Set();
    new MutationObserver(() => texts.add(time.textContent)).observe(time, { childList: true, characterData: true, subtree: true });
    window.kwplayPage.post({ type: 'seek', seconds });
    await new Promise((resolve) => setTimeout(resolve, 50));
    while (window.kwplayPage.state.moving) await new Promise((resolve) => setTimeout(resolve, 20));
    return [...texts];
  }, target);
  expect(seen.includes('seeking…'), `the clock showed ${seen.join(', ')} during the seek`);
  const got = await tapPage(page, 4096);
  const { KwPlay } = await import(path.join(site, 'kwplay.js'));
  const song = await KwPlay.load(fs.readFileSync(module));
  song.seekFrame(got.start);
  const want = song.render(4096);
  song.free();
  expect(got.start >= target * kRate, `the worklet plays from frame ${got.start}`);
  expectSameStream(got.samples, want, `blocks at frame ${got.start}`);
  expect(problems.length === 0, `page errors: ${problems.join('; ')}`);
  await page.close();
});

test('the page\'s controls answer the keyboard and speak: Space opens files, the seek bar steps 5 s, no missing files', async () => {
  const { page, problems } = await openPage();
  // Listening for the chooser turns its interception on, which must be in
  // place before the key goes (or the browser's own dialog, unseen, opens):
  // so long before, with the page's work in between.
  const chooserOpened = page.waitForEvent('filechooser', { timeout: 30000 });
  await page.setInputFiles('#files', modules[0]);
  await page.waitForFunction(() => window.kwplayPage.state.playing, null, { timeout: 10000 });
  await page.focus('#files');
  await page.keyboard.press(' ');
  const chooser = await chooserOpened;
  expect(chooser && await page.evaluate(() => window.kwplayPage.state.playing), 'Space on "Open modules…" paused instead of opening');
  await page.focus('#seek');
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowRight');
  const spoken = await page.getAttribute('#seek', 'aria-valuetext');
  const length = nativeInfo(modules[0]).ticks / 50;
  const clock = `${Math.floor(length / 60)}:${String(Math.floor(length % 60)).padStart(2, '0')}`;
  expect(/^0:0[5-6] of /.test(spoken) && spoken.endsWith(` of ${clock}`), `the seek bar says "${spoken}" after Home, →`);
  const position = await page.evaluate(() => window.kwplayPage.state.position);
  expect(position >= 5 && position < 7, `→ on the seek bar moved to ${position} s`);
  const scope = await page.evaluate(() => ({ role: document.getElementById('scope').getAttribute('role'), label: document.getElementById('scope').getAttribute('aria-label') }));
  expect(scope.role === 'img' && scope.label, `the oscilloscope: ${JSON.stringify(scope)}`);
  expect(problems.length === 0, `page errors or missing files: ${problems.join('; ')}`);
  await page.close();
});

test('songs by link: ?url= twice with &start plays the stream from there, follows the address, copies a link and comes back on reload', async () => {
  const [a, b] = [modules[0], modules[1]].map((m) => path.basename(m));
  const { page, problems } = await openPage({ width: 360, height: 740 }, `?url=songs/${a}&url=songs/${b}&start=0:10`);
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: base.slice(0, -1) });
  await page.waitForFunction(() => window.kwplayPage.state.playing, null, { timeout: 10000 });
  expect((await page.locator('#playlist li').count()) === 2, 'the list lacks the linked songs');
  const first = await tapPage(page, 4096);
  expect(first.start >= 10 * kRate && first.start < 14 * kRate, `&start=0:10 plays from frame ${first.start}`);
  expectSameStream(first.samples, nativeRender(modules[0], 40).subarray(2 * first.start, 2 * (first.start + 4096)), 'the first song from its link');
  await page.click('#next');
  await page.waitForFunction(() => window.kwplayPage.state.current === 1 && window.kwplayPage.state.position > 2, null, { timeout: 10000 });
  const second = await tapPage(page, 4096);
  expectSameStream(second.samples, nativeRender(modules[1], 40).subarray(2 * second.start, 2 * (second.start + 4096)), 'the second song from its link');
  await page.waitForFunction(() => /song=2&start=[1-9]/.test(location.search), null, { timeout: 15000 });
  const search = await page.evaluate(() => location.search);
  expect(search.startsWith(`?url=songs%2F${a}&url=songs%2F${b}&song=2&start=`), `the address is ${search}`);
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  expect(width <= 360, `with Copy link the page is ${width} px wide in a 360 px window`);
  await page.focus('#copy-link');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Link copied', null, { timeout: 15000 });
  const copied = new URL(await page.evaluate(() => navigator.clipboard.readText()));
  expect(copied.searchParams.getAll('url').join() === `${base}songs/${b}` && Number(copied.searchParams.get('start')) >= 2,
    `the copied link is ${copied.href}`);
  const at = Number(new URLSearchParams(search).get('start'));
  await page.reload();
  await page.waitForFunction(() => window.kwplayPage.state.playing, null, { timeout: 10000 });
  const back = await page.evaluate(() => ({ current: window.kwplayPage.state.current, position: window.kwplayPage.state.position }));
  expect(back.current === 1 && back.position >= at, `after a reload: song ${back.current + 1} at ${back.position} s, the address said ${at} s`);
  expect(problems.length === 0, `page errors: ${problems.join('; ')}`);
  await page.close();
});

test('songs by link that cannot play say why: 404, CORS refusal, not a module, too large (stopped while downloading)', async () => {
  const song = path.basename(modules[0]);
  const links = [`songs/missing.kwm`, `${otherOrigin}closed/${song}`, `songs/garbage.kwm`, `songs/endless.kwm`, `${otherOrigin}open/${song}`];
  const { page } = await openPage(undefined, `?${links.map((l) => `url=${encodeURIComponent(l)}`).join('&')}`);
  await page.waitForFunction(() => window.kwplayPage.state.playing, null, { timeout: 20000 });
  const text = await page.textContent('#error');
  const cases = [['missing.kwm', '404'], [song, 'CORS'], ['garbage.kwm', 'not a module'], ['endless.kwm', 'larger than 64 MB']];
  for (const [name, why] of cases) expect(new RegExp(`${name}: [^;]*${why}`).test(text), `no "${why}" for ${name} in: ${text}`);
  expect((await page.locator('#playlist li').count()) === 1, 'the song the other origin shares is not listed alone');
  expect(endless.closed && endless.sent < 100 * 1024 * 1024, `the page read ${endless.sent} bytes of the endless song`);
  await page.close();
});

test('the media session shows the song and its position, and each of its actions drives the player', async () => {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  // The system's controls call the handlers the page set: keep them to call here.
  await page.addInitScript(() => {
    window.mediaHandlers = {};
    window.positionStates = [];
    const session = navigator.mediaSession;
    const setAction = session.setActionHandler.bind(session), setPosition = session.setPositionState.bind(session);
    session.setActionHandler = (action, handler) => { window.mediaHandlers[action] = handler; setAction(action, handler); };
    session.setPositionState = (position) => { window.positionStates.push(position); setPosition(position); };
  });
  await page.goto(base);
  await page.setInputFiles('#files', [modules[0], modules[1]]);
  await page.waitForFunction(() => window.kwplayPage.state.playing, null, { timeout: 10000 });
  const info = nativeInfo(modules[0]);
  const metadata = await page.evaluate(() => {
    const m = navigator.mediaSession.metadata;
    return { title: m.title, artist: m.artist, album: m.album, artwork: m.artwork.map((a) => a.src), state: navigator.mediaSession.playbackState };
  });
  expect(metadata.title === info.name && metadata.album === path.basename(modules[0]) && metadata.artist === '' &&
    metadata.artwork.length === 1 && metadata.artwork[0].endsWith('/icon.svg') && metadata.state === 'playing', `metadata: ${JSON.stringify(metadata)}`);
  const act = (action, details = {}) => page.evaluate(([a, d]) => window.mediaHandlers[a]({ action: a, ...d }), [action, details]);
  const now = () => page.evaluate(() => {
    const { state } = window.kwplayPage;
    return { playing: state.playing, current: state.current, position: state.position, session: navigator.mediaSession.playbackState,
      last: window.positionStates[window.positionStates.length - 1] };
  });
  const steps = [
    ['pause', {}, (s) => !s.playing && s.session === 'paused'],
    ['play', {}, (s) => s.playing && s.session === 'playing'],
    ['seekto', { seekTime: 20 }, (s) => s.position >= 20 && s.position < 21 && s.last.position === 20 && s.last.duration === info.ticks / 50],
    ['seekforward', {}, (s) => s.position >= 25 && s.position < 26.5],
    ['seekbackward', { seekOffset: 10 }, (s) => s.position >= 15 && s.position < 17],
    ['nexttrack', {}, (s) => s.current === 1 && s.playing],
    ['previoustrack', {}, (s) => s.current === 0 && s.playing],
    ['stop', {}, (s) => !s.playing && s.position === 0 && s.session === 'paused'],
  ];
  for (const [action, details, holds] of steps) {
    await act(action, details);
    const got = await now();
    expect(holds(got), `after ${action}: ${JSON.stringify(got)}`);
  }
  const title = await page.evaluate(() => navigator.mediaSession.metadata.title);
  expect(title === info.name, `the title after the songs changed: ${title}`);
  expect(problems.length === 0, `page errors: ${problems.join('; ')}`);
  await page.close();
});

test('Export WAV renders in a worker with progress and cancel, byte for byte kwplay --render NAME.wav', async () => {
  const { page, problems } = await openPage({ width: 360, height: 740 });
  const module = modules.find((m) => m.endsWith('pixel_garden.kwm')) || modules[0];
  await page.setInputFiles('#files', module);
  await page.waitForFunction(() => window.kwplayPage.state.playing, null, { timeout: 10000 });
  const button = page.getByRole('button', { name: /^Export/ });
  const exported = async (length) => {
    await page.fill('#export-length', length);
    await button.focus();
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 20000 }), page.keyboard.press('Enter')]);
    return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
  };
  for (const [length, seconds] of [['', undefined], ['0:05', 5]]) {
    const wav = await exported(length);
    const want = nativeRender(module, seconds, 'wav');
    expect(wav.name === path.basename(module).replace(/\.kwm$/, '.wav'), `the download is named ${wav.name}`);
    expect(sha256(wav.bytes) === sha256(want), `the WAV for length "${length}" (${wav.bytes.length} bytes) differs from kwplay --render's (${want.length})`);
  }
  // Twenty minutes take a while: cancel as soon as the progress moves.
  await page.fill('#export-length', '20:00');
  let downloads = 0;
  page.on('download', () => ++downloads);
  await button.click();
  await page.waitForFunction(() => document.getElementById('export-progress').value > 0, null, { timeout: 20000 });
  expect(await page.evaluate(() => document.activeElement.id) === 'export-cancel', 'the cancel button does not have the focus');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Export cancelled', null, { timeout: 15000 });
  expect(await page.isHidden('#export-progress') && await page.isHidden('#export-cancel') && downloads === 0 && await page.evaluate(() => document.activeElement.id) === 'export',
    'after cancel the progress stays, a file came, or the focus is lost');
  await page.fill('#export-length', 'soon');
  await button.click();
  expect((await page.textContent('#error')).includes('Export length "soon"'), 'a length that is not one is not refused');
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  expect(width <= 360, `the page is ${width} px wide in a 360 px window`);
  expect(problems.length === 0, `page errors: ${problems.join('; ')}`);
  await page.close();
});

test('installable and offline: a valid manifest with file_handlers, the build\'s cache, and the list playing after an offline reload', async () => {
  const context = await browser.newContext({ viewport: { width: 1000, height: 900 } });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(base);
  const cdp = await context.newCDPSession(page);
  const { errors, data } = await cdp.send('Page.getAppManifest');
  expect(errors.length === 0, `the manifest: ${JSON.stringify(errors)}`);
  const manifest = JSON.parse(data);
  const handler = manifest.file_handlers && manifest.file_handlers[0];
  expect(manifest.display === 'standalone' && manifest.name === 'kwplay' && manifest.icons.length > 0 && manifest.theme_color &&
    handler && handler.accept['audio/x-kwplay-module'].includes('.kwm') && handler.accept['application/zip'].includes('.zip'), `the manifest: ${data}`);
  const module = modules[0];
  await page.setInputFiles('#files', module);
  await page.waitForFunction(() => window.kwplayPage.state.playing, null, { timeout: 10000 });
  await page.waitForFunction(() => navigator.serviceWorker.controller, null, { timeout: 10000 });
  await page.evaluate(() => window.kwplayPage.kept());
  const build = fs.readFileSync(path.join(site, 'sw.js'), 'utf8').match(/kBuild = '([0-9a-f]{16})'/);
  const cachesNow = await page.evaluate(() => caches.keys());
  expect(build && cachesNow.join() === `kwplay-${build[1]}`, `caches ${cachesNow}, build ${build && build[1]}`);
  await context.setOffline(true);
  await page.reload();
  await page.waitForFunction(() => window.kwplayPage.state.playlist.length === 1, null, { timeout: 10000 });
  const network = await page.evaluate(() => fetch('module.kwm').then(() => 'reached', () => 'unreachable'));
  expect(network === 'unreachable', 'the server is still reachable: the page is not offline');
  await page.click('#play');
  await page.waitForFunction(() => window.kwplayPage.state.playing && window.kwplayPage.state.position > 0.2, null, { timeout: 10000 });
  const got = await tapPage(page, 4096);
  expectSameStream(got.samples, nativeRender(module, 40).subarray(2 * got.start, 2 * (got.start + 4096)), 'offline');
  // Back online, a new build waits until the page lets it take over, then replaces the old cache.
  await context.setOffline(false);
  const next = 'f'.repeat(16);
  serviceWorkerOverride = fs.readFileSync(path.join(site, 'sw.js'), 'utf8').replace(build[1], next);
  try {
    await page.reload();
    const update = page.getByRole('button', { name: 'Update' });
    await update.waitFor({ timeout: 10000 });
    expect((await page.evaluate(() => caches.keys())).includes(`kwplay-${build[1]}`), 'the old cache went before the update was asked for');
    await Promise.all([page.waitForEvent('load', { timeout: 10000 }), update.click()]);
    await page.waitForFunction(() => navigator.serviceWorker.controller, null, { timeout: 10000 });
    let names = [];
    for (let tries = 0; tries < 50 && names.join() !== `kwplay-${next}`; ++tries) {
      names = await page.evaluate(() => caches.keys());
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    expect(names.join() === `kwplay-${next}`, `after the update the caches are ${names}`);
  } finally {
    serviceWorkerOverride = null;
  }
  expect(problems.length === 0, `page errors: ${problems.join('; ')}`);
  await context.close();
});

// Sets the encrypted flag of a zip's member, in its local header and in the
// central directory; its data stays plain, which the page must not read.
function markEncrypted(zip, member) {
  const bytes = Buffer.from(zip.buffer, zip.byteOffset, zip.length), name = Buffer.from(member);
  for (const [signature, flagsAt, nameAt] of [[0x04034b50, 6, 30], [0x02014b50, 8, 46]]) {
    for (let at = 0; at + nameAt + name.length <= bytes.length; ++at) {
      if (bytes.readUInt32LE(at) === signature && bytes.subarray(at + nameAt, at + nameAt + name.length).equals(name)) bytes[at + flagsAt] |= 1;
    }
  }
  return zip;
}

const playlistNames = (page) => page.evaluate(() => window.kwplayPage.state.playlist.map((e) => e.name));

test('a gzipped module plays the plain module\'s stream; a zip, chosen or by link, adds its modules in name order as ARCHIVE/MEMBER', async () => {
  const { page, problems } = await openPage();
  const [a, b] = modules;
  const gz = path.join(scratch, 'packed');  // no telling name: the content says gzip
  fs.writeFileSync(gz, zlib.gzipSync(fs.readFileSync(a)));
  const firstTap = page.evaluate(() => window.kwplayPage.tapNextSong(4096).then((t) => ({ start: t.start, samples: Array.from(t.samples) })));
  await page.setInputFiles('#files', gz);
  const first = await firstTap;
  expect(first.start === 0, `the gzipped song starts at frame ${first.start}`);
  expectSameStream(Int8Array.from(first.samples), nativeRender(a, 40).subarray(0, 2 * 4096), 'the gzipped module');
  const zip = path.join(scratch, 'songs.zip');
  fs.writeFileSync(zip, zipSync({ 'z-first.kwm': fs.readFileSync(b), 'notes.txt': Buffer.from('two songs'), 'dir/a-second.kwm': fs.readFileSync(a) }));
  await page.setInputFiles('#files', zip);
  await page.waitForFunction(() => window.kwplayPage.state.playlist.length === 3, null, { timeout: 10000 });
  const names = await playlistNames(page);
  expect(names.join() === 'packed,songs.zip/dir/a-second.kwm,songs.zip/z-first.kwm', `the list: ${names}`);
  const hashes = await page.evaluate(() => window.kwplayPage.state.playlist.map((e) => Array.from(e.bytes)));
  [a, a, b].forEach((module, i) => expect(sha256(Uint8Array.from(hashes[i])) === sha256(fs.readFileSync(module)), `${names[i]} is not ${path.basename(module)}`));
  expect(await page.isHidden('#error'), `error: ${await page.textContent('#error')}`);
  expect(problems.length === 0, `page errors: ${problems.join('; ')}`);
  await page.close();
  // A zip by link: its songs join as the chosen one's do.
  const linked = await openPage(undefined, '?url=songs/pack.zip');
  await linked.page.waitForFunction(() => window.kwplayPage.state.playlist.length === 2, null, { timeout: 10000 });
  const fromLink = await playlistNames(linked.page);
  expect(fromLink.join() === 'pack.zip/a.kwm,pack.zip/b.kwm', `the list from the link: ${fromLink}`);
  expect(linked.problems.length === 0, `page errors: ${linked.problems.join('; ')}`);
  await linked.page.close();
});

test('hostile zips: a line each for a cut archive, an over-size, encrypted, nested or broken member, too many members and none; the good members play', async () => {
  const { page, problems } = await openPage();
  const [a, , c] = modules.map((m) => fs.readFileSync(m));
  const cut = zipSync({ 'a.kwm': a, 'b.kwm': c });
  const second = Buffer.from(cut).indexOf(Buffer.from('PK\x03\x04'), 4);
  const hostile = markEncrypted(zipSync({
    'a.kwm': a, 'big.kwm': new Uint8Array(80 << 20), 'broken.kwm': Buffer.alloc(3000, 0x5a), 'cover.txt': Buffer.from('art'),
    'inner.zip': zipSync({ 'x.kwm': a }), 'locked.kwm': c,
  }), 'locked.kwm');
  const many = {};
  for (let i = 0; i <= 10000; ++i) many[`m${String(i).padStart(5, '0')}.txt`] = Buffer.from('x');
  const files = [['cut.zip', cut.subarray(0, second + 300)], ['hostile.zip', hostile], ['many.zip', zipSync(many, { level: 0 })],
    ['texts.zip', zipSync({ 'readme.txt': Buffer.from('no songs') })]];
  for (const [name, bytes] of files) fs.writeFileSync(path.join(scratch, name), bytes);
  await page.setInputFiles('#files', files.map(([name]) => path.join(scratch, name)));
  await page.waitForSelector('#error:not([hidden])', { timeout: 20000 });
  const text = await page.textContent('#error');
  for (const line of ['cut.zip: damaged: cut short', 'hostile.zip/big.kwm: larger than 64 MiB', 'hostile.zip/broken.kwm: not a module',
    'hostile.zip/inner.zip: an archive inside an archive is not opened', 'hostile.zip/locked.kwm: encrypted, skipped',
    'many.zip: more than 10000 members: the rest are not read', 'texts.zip: no module files in this archive']) {
    expect(text.includes(line), `no "${line}" in: ${text}`);
  }
  expect(!text.includes('cover.txt') && !text.includes('m00001'), `files that are not modules are named: ${text}`);
  const names = await playlistNames(page);
  expect(names.join() === 'cut.zip/a.kwm,hostile.zip/a.kwm', `the list: ${names}`);
  await page.waitForFunction(() => window.kwplayPage.state.playing && window.kwplayPage.state.position > 0.2, null, { timeout: 10000 });
  expect(problems.length === 0, `page errors: ${problems.join('; ')}`);
  await page.close();
});

test('a dropped folder adds its modules by content; the list moves by keyboard and drag, survives a reload and clears', async () => {
  const { page, problems } = await openPage({ width: 360, height: 740 });
  const [a, b, c] = modules;
  // A folder as a drop gives it: entries, read a batch at a time.
  await page.evaluate(({ a, b }) => {
    const file = (name, bytes) => ({ isFile: true, isDirectory: false, name, file: (ok) => ok(new File([new Uint8Array(bytes)], name)) });
    const folder = (name, children) => ({ isFile: false, isDirectory: true, name,
      createReader: () => { let batches = [children.slice(0, 1), children.slice(1), []]; return { readEntries: (ok) => ok(batches.shift()) }; } });
    const tree = folder('music', [file('b-song.bin', b), file('notes.txt', [1, 2, 3]), folder('deeper', [file('a-song', a)])]);
    const event = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: { types: ['Files'], files: [], items: [{ kind: 'file', webkitGetAsEntry: () => tree }] } });
    document.body.dispatchEvent(event);
  }, { a: [...fs.readFileSync(a)], b: [...fs.readFileSync(b)] });
  await page.waitForFunction(() => window.kwplayPage.state.playlist.length === 2 && window.kwplayPage.state.playing, null, { timeout: 10000 });
  const names = () => page.evaluate(() => window.kwplayPage.state.playlist.map((e) => e.name).join());
  expect(await names() === 'b-song.bin,a-song', `the folder gave ${await names()}`);
  expect((await page.textContent('#status')).includes('1 file in the folders dropped is not a module') && await page.isHidden('#error'),
    `status: ${await page.textContent('#status')}`);
  await page.setInputFiles('#files', c);
  await page.waitForFunction(() => window.kwplayPage.state.playlist.length === 3, null, { timeout: 10000 });
  // Alt+↑ on the third song makes it the second; a drag takes the first to the end.
  await page.focus('#playlist li:nth-child(3) button');
  await page.keyboard.press('Alt+ArrowUp');
  expect(await names() === `b-song.bin,${path.basename(c)},a-song`, `after Alt+↑: ${await names()}`);
  expect(await page.evaluate(() => document.activeElement.closest('li') === document.querySelector('#playlist li:nth-child(2)')), 'the moved song lost the focus');
  await page.dragAndDrop('#playlist li:nth-child(1)', '#playlist li:nth-child(3)');
  expect(await names() === `${path.basename(c)},a-song,b-song.bin`, `after the drag: ${await names()}`);
  await page.click('#playlist li:nth-child(2) button');
  await page.waitForFunction(() => window.kwplayPage.state.current === 1 && window.kwplayPage.state.playing, null, { timeout: 15000 });
  await page.evaluate(() => window.kwplayPage.kept());
  await page.reload();
  await page.waitForFunction(() => window.kwplayPage.state.playlist.length === 3, null, { timeout: 10000 });
  expect(await names() === `${path.basename(c)},a-song,b-song.bin` && await page.textContent('#title') === nativeInfo(a).name,
    `after a reload: ${await names()}, showing ${await page.textContent('#title')}`);
  await page.keyboard.press(' ');
  await page.waitForFunction(() => window.kwplayPage.state.playing && window.kwplayPage.state.current === 1, null, { timeout: 15000 });
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  expect(width <= 360, `the page is ${width} px wide in a 360 px window`);
  await page.click('#clear-list');
  await page.evaluate(() => window.kwplayPage.kept());
  await page.reload();
  await page.waitForLoadState('load');
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
  expect((await page.locator('#playlist li').count()) === 0 && await page.textContent('#title') === 'No song', 'the list came back after Clear list');
  expect(problems.length === 0, `page errors: ${problems.join('; ')}`);
  await page.close();
});

let passed = 0, failed = 0;
const started = Date.now();
// A failing test gets one more try, as the native tests do under ctest: a
// browser on a busy machine now and then misses an event the test waits for
// (the test itself has passed); a real failure fails twice.
for (const { name, fn } of tests) {
  if (only && !only.test(name)) continue;
  for (let attempt = 1; ; ++attempt) {
    try {
      await fn();
      ++passed;
      console.log(`ok    ${name}${attempt > 1 ? ' (second try)' : ''}`);
      break;
    } catch (error) {
      if (attempt < 2) {
        console.log(`again ${name}\n      ${error.message}`);
        continue;
      }
      ++failed;
      console.log(`FAIL  ${name}\n      ${error.message}`);
      break;
    }
  }
}

if (screenshot) {
  const { page } = await openPage({ width: 1000, height: 860 });
  await page.setInputFiles('#files', modules);
  await page.waitForFunction(() => window.kwplayPage.state.position > 3, null, { timeout: 15000 });
  await page.screenshot({ path: screenshot });
  console.log(`screenshot: ${screenshot}`);
}

// Intervals between animation frames over 10 s of play, with the views
// shown or not (the same page without them, for comparison on this machine).
async function measureFrames(withViews) {
  const { page } = await openPage({ width: 1000, height: 900 });
  if (withViews) {
    await page.click('#show-pattern');
    await page.click('#show-scopes');
  }
  await page.setInputFiles('#files', modules);
  await page.waitForFunction(() => window.kwplayPage.state.playing && window.kwplayPage.state.position > 1, null, { timeout: 15000 });
  const stamps = await page.evaluate(() => new Promise((resolve) => {
    const times = [];
    const frame = (t) => {
      times.push(t);
      if (t - times[0] < 10000) requestAnimationFrame(frame); else resolve(times);
    };
    requestAnimationFrame(frame);
  }));
  // The main thread's work for a frame that redraws both views.
  const work = withViews ? await page.evaluate(() => {
    const took = [];
    for (let i = 0; i < 300; ++i) {
      const t = performance.now();
      window.kwplayPage.redrawViews();
      document.body.offsetHeight;  // the layout the new rows need
      took.push(performance.now() - t);
    }
    took.sort((a, b) => a - b);
    return { median: took[150], worst: took[299] };
  }) : null;
  await page.close();
  if (work) console.log(`drawing both views: median ${work.median.toFixed(3)} ms, worst ${work.worst.toFixed(3)} ms a frame`);
  const gaps = stamps.slice(1).map((t, i) => t - stamps[i]).sort((a, b) => a - b);
  const median = gaps[gaps.length >> 1], worst = gaps[gaps.length - 1];
  const late = gaps.filter((g) => g > 1.5 * median).length;
  console.log(`frame times, views ${withViews ? 'shown' : 'hidden'}, over ${((stamps[stamps.length - 1] - stamps[0]) / 1000).toFixed(1)} s: ` +
    `${gaps.length} frames, median ${median.toFixed(2)} ms, worst ${worst.toFixed(2)} ms, ${late} longer than 1.5 times the median`);
}

if (frameTimes) {
  await measureFrames(false);
  await measureFrames(true);
}

// A demo song of about 3 minutes: Harbor Lights with its A and B parts (the
// steps between the two-step intro and the two-step ending, which jumps back
// to A) played five times over.
function composeLongSong() {
  const text = fs.readFileSync(path.join(repo, 'modules/src/harbor_lights.txt'), 'utf8').split('\n');
  const steps = text.filter((line) => line.startsWith('step '));
  const middle = steps.slice(2, -2);
  const source = path.join(scratch, 'long.txt'), module = path.join(scratch, 'long.kwm');
  fs.writeFileSync(source, [...text.filter((line) => !line.startsWith('step ')), ...steps.slice(0, 2),
    ...middle, ...middle, ...middle, ...middle, ...middle, ...steps.slice(-2)].join('\n'));
  execFileSync(path.join(path.dirname(kwplay), '../tools/compose/kwcompose'), [source, module], { stdio: 'pipe' });
  return module;
}

if (loudnessTime) {
  const module = composeLongSong();
  const want = nativeLoudness(module);
  const { page } = await openPage();
  const runs = await page.evaluate(async (bytes) => {
    const { KwPlay } = await import('./kwplay.js');
    const wasmBinary = await (await fetch('kwplay-core.wasm')).arrayBuffer();
    const times = [];
    let figures = null, length = 0;
    for (let run = 0; run < 5; ++run) {
      const song = await KwPlay.load(new Uint8Array(bytes), { wasmBinary });
      const started = performance.now();
      figures = song.loudness();
      times.push(performance.now() - started);
      length = song.info().length;
      song.free();
    }
    return { times, figures, length };
  }, [...fs.readFileSync(module)]);
  await page.close();
  expectSameLoudness(runs.figures, want, 'the long song');
  const times = runs.times.sort((a, b) => a - b);
  console.log(`measuring the loudness of a ${(runs.length / 60).toFixed(2)}-minute song in the page: median ${times[2].toFixed(0)} ms, ` +
    `fastest ${times[0].toFixed(0)} ms, slowest ${times[4].toFixed(0)} ms (5 runs)`);
}

await browser.close();
server.close();
elsewhere.close();
fs.rmSync(scratch, { recursive: true, force: true });
console.log(`browser tests took ${((Date.now() - started) / 1000).toFixed(1)} s`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
