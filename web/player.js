// SPDX-License-Identifier: MIT
// The web player page: files in, a playlist, transport, seeking, voice
// meters and mute toggles, an oscilloscope and the song's details. The page
// checks each file with kwplay.js before it is listed; the sound itself is
// made in the AudioWorklet (player-worklet.js), which reports back. This
// file owns the page's state and its controls; its helpers own nothing of it
// and call nothing back:
//   links.js           songs by address: the page's ?url=, fetching with limits
//   archives.js        what a file holds: a module, a gzipped one, a zip's modules
//   dropped.js         the files of dropped folders
//   playlist-store.js  the list kept in IndexedDB
//   exporting.js       Export WAV, run by export-worker.js in a Web Worker
//   loudness.js        songs' loudness for normalising, measured by loudness-worker.js
//   sw.js              the service worker that keeps the site for offline use
//   heard.js           which block the listener hears now, from the worklet's reports
//   pattern-view.js    the pattern rows around the row heard
//   voice-scopes.js    each voice's waveform up to the frame heard
import { KwPlay, SAMPLE_RATE } from './kwplay.js';
import { addressFor, fetchModule, nameOfUrl, parseTime, readAddress } from './links.js';
import { download, framesOf, kMaxExportSeconds, startExport, wavName } from './exporting.js';
import { describeLoudness, measureLoudness } from './loudness.js';
import { kStoreBudget, loadList, saveList } from './playlist-store.js';
import { droppedFiles } from './dropped.js';
import { openFile } from './archives.js';
import { Heard } from './heard.js';
import { PatternView } from './pattern-view.js';
import { clearedCanvas, VoiceScopes } from './voice-scopes.js';

const $ = (id) => document.getElementById(id);
const ui = {
  files: $('files'), error: $('error'), prev: $('prev'), play: $('play'), next: $('next'), repeat: $('repeat'),
  title: $('title'), time: $('time'), seek: $('seek'), length: $('length'), scope: $('scope'),
  playlist: $('playlist'), details: $('details'), instruments: $('instruments'),
  copyLink: $('copy-link'), status: $('status'), clearList: $('clear-list'),
  export: $('export'), exportLength: $('export-length'), exportProgress: $('export-progress'), exportCancel: $('export-cancel'),
  voices: [...document.querySelectorAll('.voice')],
  showPattern: $('show-pattern'), showScopes: $('show-scopes'), pattern: $('pattern'), voiceScopes: $('voice-scopes'),
  volume: $('volume'), volumeValue: $('volume-value'), width: $('width'), widthValue: $('width-value'),
  normalize: $('normalize'),
};

const kStageKey = 'kwplay.stage';  // the volume and width sliders and the Normalize switch in localStorage
const kViewsKey = 'kwplay.views';  // whether the pattern view and the voice scopes are shown

const state = {
  playlist: [],      // { name, bytes, info, and id (a song kept in storage) or url (as the address named it);
                     //   loudness once measured for normalising }
  current: -1,
  playing: false,
  info: null,        // of the song in the worklet
  position: 0,
  muted: [false, false, false, false],
  scope: new Int8Array(0),
  seeking: false,    // the user holds the seek bar
  moving: false,     // the worklet is on its way to a seek's position
  waiting: false,    // the song shown is not in the worklet yet (a list restored)
  repeat: false,     // the list starts again after its last song
  stage: readStage(),  // { width (percent), gain (dB), normalize }: the listening controls, kept in localStorage
  views: readViews(),  // { pattern, scopes }: shown or not, kept in localStorage
};

let wasm = null;     // the core's bytes, fetched once for the page and the worklet
let audio = null;    // { context, node }
let messageId = 0;
let epoch = 0;       // counts the seeks and songs sent to the worklet
let selecting = 0;   // counts the songs chosen: a choice overtaken while it waits is dropped
const pending = new Map();  // worklet replies by message id
const tapWaiters = [];
let tapOnLoad = 0;   // frames of the next song's start to post back

// The controls' settings from the last visit; out of range or missing, the defaults.
function readStage() {
  const stage = { width: 100, gain: 0, normalize: false };
  try {
    const kept = JSON.parse(localStorage.getItem(kStageKey) || '{}');
    if (Number.isFinite(kept.width) && kept.width >= 0 && kept.width <= 200) stage.width = kept.width;
    if (Number.isFinite(kept.gain) && kept.gain >= -60 && kept.gain <= 12) stage.gain = kept.gain;
    stage.normalize = kept.normalize === true;
  } catch { /* storage refused or spoilt: the defaults */ }
  return stage;
}

function readViews() {
  try {
    const kept = JSON.parse(localStorage.getItem(kViewsKey) || '{}');
    return { pattern: kept.pattern === true, scopes: kept.scopes === true };
  } catch {
    return { pattern: false, scopes: false };
  }
}

// The pattern view and the scopes follow the block heard, not the one the
// worklet renders ahead; the worklet reports blocks only while one is shown,
// and the voices' samples only while the scopes are.
const heard = new Heard();
const patternView = new PatternView(ui.pattern);
const voiceScopes = new VoiceScopes([...ui.voiceScopes.querySelectorAll('canvas')]);
let viewSong = 0;  // the load whose reports the views take
let loaded = null;  // the list entry of that load: the song in the worklet

function showViews() {
  ui.showPattern.setAttribute('aria-pressed', String(state.views.pattern));
  ui.showScopes.setAttribute('aria-pressed', String(state.views.scopes));
  ui.pattern.hidden = !state.views.pattern;
  ui.voiceScopes.hidden = !state.views.scopes;
}

function toggleView(which) {
  state.views = { ...state.views, [which]: !state.views[which] };
  showViews();
  if (audio) audio.node.port.postMessage({ type: 'views', views: state.views });
  try {
    localStorage.setItem(kViewsKey, JSON.stringify(state.views));
  } catch { /* not kept: the views still work */ }
}

function drawViews() {
  if (!audio || (!state.views.pattern && !state.views.scopes)) return;
  const frame = Heard.frameAt(audio.context);
  // The scopes read their canvases' sizes before the pattern's text changes the layout.
  if (state.views.scopes) voiceScopes.show(heard, frame, state.muted);
  if (state.views.pattern) patternView.show(heard.blockAt(frame));
}

const formatGain = (db) => `${db > 0 ? '+' : db < 0 ? '\u2212' : ''}${Math.abs(db)} dB`;

function showStage() {
  const { width, gain, normalize } = state.stage;
  ui.normalize.checked = normalize;
  ui.volume.value = String(gain);
  ui.width.value = String(width);
  ui.volume.setAttribute('aria-valuetext', formatGain(gain));
  ui.volumeValue.textContent = formatGain(gain);
  ui.width.setAttribute('aria-valuetext', `${width} %`);
  ui.widthValue.textContent = `${width} %`;
}

// A control moved: the worklet glides to it within one tick, and it is kept
// for the next visit. Normalising starts once the song's loudness is measured.
function setStage() {
  const normalizing = !state.stage.normalize && ui.normalize.checked;
  state.stage = { width: Number(ui.width.value), gain: Number(ui.volume.value), normalize: ui.normalize.checked };
  showStage();
  if (audio) audio.node.port.postMessage({ type: 'stage', stage: state.stage });
  try {
    localStorage.setItem(kStageKey, JSON.stringify(state.stage));
  } catch { /* not kept: it still plays */ }
  if (normalizing) normalizeCurrent();
}

// ---- loudness, for normalising ----

// The loudness of a listed song, measured once in the loudness worker: a
// Promise of its figures, or of null for a song that never repeats (no pass
// to measure) or one that could not be measured (said on the page).
function loudnessOf(entry) {
  if (!entry.measuring) {
    entry.measuring = entry.info.lengthCapped ? Promise.resolve(null) : coreBytes()
      .then((wasm) => measureLoudness(entry.bytes, wasm))
      .then((loudness) => (entry.loudness = loudness))
      .catch((error) => {
        showStatus(`${entry.name}: its loudness could not be measured (${error.message}); it plays at its own level`);
        return null;
      });
  }
  return entry.measuring;
}

// With the Normalize switch on, the song in the worklet gets its figures as
// soon as they are measured; the worklet then normalises it at once.
async function normalizeCurrent() {
  const entry = loaded, load = viewSong;
  if (!state.stage.normalize || !entry || !audio) return;
  const loudness = await loudnessOf(entry);
  if (!loudness || load !== viewSong) return;
  audio.node.port.postMessage({ type: 'loudness', song: load, loudness });
  if (state.playlist[state.current] === entry) showSong();
}

function formatTime(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

function showError(text) {
  ui.error.textContent = text;
  ui.error.hidden = !text;
}

async function coreBytes() {
  if (!wasm) {
    const response = await fetch(new URL('kwplay-core.wasm', import.meta.url));
    if (!response.ok) throw new Error('the player could not load its core (kwplay-core.wasm)');
    wasm = await response.arrayBuffer();
    await KwPlay.init({ wasmBinary: wasm });
  }
  return wasm;
}

// The AudioContext runs at the stream's own rate, so no resampling happens.
async function startAudio() {
  if (audio) return audio;
  const bytes = await coreBytes();
  const context = new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: 'playback' });
  await context.audioWorklet.addModule(new URL('player-worklet.js', import.meta.url));
  const node = new AudioWorkletNode(context, 'kwplay', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
    processorOptions: { wasm: bytes },
  });
  node.connect(context.destination);
  node.port.onmessage = (event) => onWorkletMessage(event.data);
  audio = { context, node };
  return audio;
}

function send(message) {
  const id = ++messageId;
  audio.node.port.postMessage({ ...message, id });
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}

function onWorkletMessage(message) {
  if (message.type === 'view') {
    if (message.song === viewSong) heard.add(message);
  } else if (message.type === 'status') {
    // Reports sent before the worklet saw the last seek or song are stale.
    if (message.epoch !== epoch) return;
    if (!state.seeking) state.position = message.position;
    state.moving = message.seeking;
    state.scope = message.scope;
    if (Date.now() - addressShownAt >= 1000) {
      updateAddress();
      showMediaPosition();
    }
    message.levels.forEach((level, v) => {
      ui.voices[v].querySelector('.meter span').style.width = `${(100 * level) / 64}%`;
    });
    showPosition();
  } else if (message.type === 'ended') {
    if (message.epoch === epoch) endOfSong();
  } else if (message.type === 'tap') {
    const waiter = tapWaiters.shift();
    if (waiter) waiter({ start: message.start, samples: message.samples });
  } else if (pending.has(message.id)) {
    const { resolve, reject } = pending.get(message.id);
    pending.delete(message.id);
    if (message.type === 'error') reject(new Error(message.message));
    else resolve(message);
  }
}

function showStatus(text) {
  ui.status.textContent = text;
}

let nextId = Date.now();

// Files are read and checked here; only modules join the playlist. Files
// found in dropped folders that are not modules are only counted. A file
// may be a gzipped module or a zip of them (told by content, archives.js).
function addFiles(files) {
  return addSources(files.map((item) => {
    const { file, inFolder } = item instanceof Blob ? { file: item, inFolder: false } : item;
    return {
      name: file.name,
      id: `song-${++nextId}`,
      quiet: inFolder,
      read: async () => file,
    };
  }));
}

// Sources are { name, read() giving the bytes or a Blob, and id (kept in
// storage) or url (from the web); kept: the bytes are a song from storage,
// taken as they are }. A zip's members join as songs of their own, kept in
// storage whatever brought the zip. Returns whether any joined the list.
async function addSources(sources, { play = true } = {}) {
  let passedOver = 0;
  showError('');
  const refused = [];
  const firstNew = state.playlist.length;
  try {
    await coreBytes();
  } catch (error) {
    showError(error.message);
    return false;
  }
  for (const source of sources) {
    let opened;
    try {
      const data = await source.read();
      opened = source.kept ? { files: [{ name: source.name, bytes: data }], problems: [] } : await openFile(source.name, data);
    } catch (error) {
      if (source.quiet) ++passedOver;
      else refused.push(`${source.name}: ${error.message}`);
      continue;
    }
    const [listed, said] = [state.playlist.length, refused.length];
    refused.push(...opened.problems);
    for (const { name, bytes } of opened.files) {
      let song = null;
      try {
        song = await KwPlay.load(bytes);
        const from = opened.archive ? { id: `song-${++nextId}` } : { url: source.url, id: source.id };
        state.playlist.push({ name, bytes, info: song.info(), ...from });
      } catch (error) {
        // A zip's other files (covers, texts) pass silently; one named as a module does not.
        if (source.quiet && !opened.archive) ++passedOver;
        else if (!opened.archive || /\.kwm$/i.test(name)) refused.push(`${name}: ${error.message}`);
      } finally {
        if (song) song.free();
      }
    }
    if (opened.archive && state.playlist.length === listed && refused.length === said) refused.push(`${source.name}: no module files in this archive`);
  }
  if (refused.length) showError(`Not played — ${refused.join('; ')}`);
  if (passedOver) showStatus(`${passedOver} ${passedOver === 1 ? 'file' : 'files'} in the folders dropped ${passedOver === 1 ? 'is' : 'are'} not a module`);
  renderPlaylist();
  const added = state.playlist.length > firstNew;
  if (added) keepList();
  if (play && added && (state.current < 0 || !state.playing)) await select(firstNew, true);
  return added;
}

async function select(index, play) {
  if (index < 0 || index >= state.playlist.length) return;
  const entry = state.playlist[index];
  const choice = ++selecting;
  state.current = index;
  state.waiting = false;
  try {
    await startAudio();
    // Normalised, a song starts at its level: measured first when it was not
    // (a moment; the next song is measured while this one plays).
    if (state.stage.normalize) {
      await loudnessOf(entry);
      if (choice !== selecting) return;
    }
    viewSong = ++epoch;
    loaded = entry;
    heard.reset();
    patternView.setSong(entry.bytes);
    const reply = await send({ type: 'load', bytes: entry.bytes.slice(), muted: state.muted, stage: state.stage, views: state.views,
      loudness: entry.loudness || null, tap: tapOnLoad, epoch });
    tapOnLoad = 0;
    state.info = reply.info;
    state.position = 0;
    showSong();
    renderPlaylist();
    updateAddress();
    showMediaSession();
    keepList();
    await setPlaying(play);
    const next = state.playlist[index + 1] || (state.repeat ? state.playlist[0] : null);
    if (state.stage.normalize && next) loudnessOf(next);
  } catch (error) {
    showError(`${entry.name}: ${error.message}`);
  }
}

async function setPlaying(on) {
  if (!audio || state.current < 0) return;
  state.playing = on;
  if (on) await audio.context.resume();
  audio.node.port.postMessage({ type: 'play', on });
  ui.play.classList.toggle('playing', on);
  ui.play.setAttribute('aria-label', on ? 'Pause' : 'Play');
  if (media) media.playbackState = on ? 'playing' : 'paused';
  showMediaPosition();
}

// ---- export to WAV ----

let exporting = null;  // the export under way: { cancel }

// The song shown, to NAME.wav: one pass, or the length typed in.
async function exportSong() {
  const entry = state.playlist[state.current];
  if (!entry || exporting) return;
  const typed = ui.exportLength.value.trim();
  const seconds = typed === '' ? null : parseTime(typed);
  if (seconds !== null && !(seconds > 0 && seconds <= kMaxExportSeconds)) {
    showError(`Export length "${typed}": give seconds or m:ss, more than 0 and at most ${kMaxExportSeconds / 60}:00 (empty for one pass)`);
    ui.exportLength.focus();
    return;
  }
  const frames = seconds === null ? Math.min(entry.info.lengthFrames, framesOf(kMaxExportSeconds)) : framesOf(seconds);
  const name = wavName(entry.name);
  showError('');
  showStatus(`Exporting ${name}…`);
  ui.export.disabled = true;
  ui.exportProgress.value = 0;
  ui.exportProgress.hidden = ui.exportCancel.hidden = false;
  ui.exportCancel.focus();
  try {
    exporting = startExport(entry.bytes, await coreBytes(), frames, (share) => { ui.exportProgress.value = share; });
    const wav = await exporting.done;
    if (wav) {
      download(wav, name);
      showStatus(`Exported ${name}`);
    } else {
      showStatus('Export cancelled');
    }
  } catch (error) {
    showStatus('');
    showError(`Export of ${name}: ${error.message}`);
  } finally {
    const hadFocus = document.activeElement === ui.exportCancel;
    exporting = null;
    ui.exportProgress.hidden = ui.exportCancel.hidden = true;
    ui.export.disabled = state.current < 0;
    if (hadFocus) ui.export.focus();
  }
}

// ---- the system's media controls (keys, the browser's media hub, a phone's lock screen) ----

const media = 'mediaSession' in navigator ? navigator.mediaSession : null;

function showMediaSession() {
  if (!media) return;
  const entry = state.playlist[state.current];
  media.metadata = new MediaMetadata({
    title: state.info.name || entry.name,
    album: entry.name,  // a module names no artist or album: the file says where it came from
    artwork: [{ src: new URL('icon.svg', location.href).href, sizes: 'any', type: 'image/svg+xml' }],
  });
}

function showMediaPosition() {
  if (!media || !media.setPositionState || !state.info) return;
  const duration = state.info.length;
  media.setPositionState({ duration, playbackRate: 1, position: Math.min(Math.max(0, state.position), duration) });
}

async function stop() {
  await setPlaying(false);
  seekTo(0);
}

if (media) {
  const actions = {
    play: () => (state.waiting ? select(state.current, true) : setPlaying(true)),
    pause: () => setPlaying(false),
    stop,
    previoustrack: () => select(state.current - 1, true),
    nexttrack: () => select(state.current + 1, true),
    seekto: (details) => seekTo(details.seekTime),
    seekbackward: (details) => seekTo(state.position - (details.seekOffset || 5)),
    seekforward: (details) => seekTo(state.position + (details.seekOffset || 5)),
  };
  for (const [action, handler] of Object.entries(actions)) {
    try {
      media.setActionHandler(action, handler);
    } catch {
      // A browser without this action leaves it out.
    }
  }
}

// A song has played its pass: the next one, the first again when the list
// repeats, or a stop at the start of the last one.
async function endOfSong() {
  if (state.current + 1 < state.playlist.length) await select(state.current + 1, true);
  else if (state.repeat) await select(0, true);
  else await stop();
}

function toggleRepeat() {
  state.repeat = !state.repeat;
  ui.repeat.setAttribute('aria-pressed', String(state.repeat));
}

function seekTo(seconds) {
  if (!audio || !state.info || state.waiting || !Number.isFinite(seconds)) return;
  seconds = Math.min(Math.max(0, seconds), state.info.length);
  state.position = seconds;
  audio.node.port.postMessage({ type: 'seek', seconds, epoch: ++epoch });
  showPosition();
  updateAddress();
  showMediaPosition();
}

// ---- the list kept for the next visit ----

let keeping = Promise.resolve();
let overBudget = new Set();
// Saves the list's order and songs; one save at a time, in order.
function keepList() {
  const entries = state.playlist.slice();
  const current = state.playlist[state.current] ? state.playlist[state.current].id : null;
  keeping = keeping.then(() => saveList(entries, current)).then((left) => {
    const fresh = left.filter((entry) => !overBudget.has(entry.id));
    overBudget = new Set(left.map((entry) => entry.id));
    if (fresh.length) {
      showStatus(`${fresh.map((e) => e.name).join(', ')}: not kept for the next visit (the page keeps at most ${kStoreBudget / (1024 * 1024)} MB of songs)`);
    }
  });
  return keeping;
}

// The list kept from the last visit; the song shown then is shown again.
async function restoreList() {
  const kept = await loadList();
  if (!kept || !kept.songs.length) return;
  await addSources(kept.songs.map((song) => ({ name: song.name, id: song.id, kept: true, read: async () => song.bytes })), { play: false });
  const index = state.playlist.findIndex((entry) => entry.id === kept.current);
  if (index >= 0 && !readAddress(location.search).urls.length) {
    // Shown, not loaded: the sound starts on play, after the user's click.
    state.current = index;
    state.info = state.playlist[index].info;
    state.waiting = true;
    showSong();
    renderPlaylist();
  }
}

function togglePlay() {
  if (state.waiting) select(state.current, true);
  else setPlaying(!state.playing);
}

function moveEntry(from, to) {
  if (from === to || from < 0 || to < 0 || from >= state.playlist.length || to >= state.playlist.length) return;
  const playing = state.playlist[state.current];
  const [entry] = state.playlist.splice(from, 1);
  state.playlist.splice(to, 0, entry);
  state.current = state.playlist.indexOf(playing);
  renderPlaylist();
  ui.playlist.querySelectorAll('button.song')[to].focus();
  showStatus(`${entry.info.name || entry.name}: now number ${to + 1} of ${state.playlist.length}`);
  updateAddress();
  keepList();
}

async function clearList() {
  await setPlaying(false);
  state.playlist = [];
  state.current = -1;
  state.info = null;
  state.position = 0;
  heard.reset();
  patternView.setSong(null);
  ui.title.textContent = 'No song';
  ui.details.replaceChildren();
  ui.instruments.hidden = true;
  ui.seek.disabled = ui.play.disabled = ui.prev.disabled = ui.next.disabled = ui.export.disabled = true;
  ui.copyLink.hidden = true;
  ui.seek.max = '0';
  showPosition();
  renderPlaylist();
  updateAddress();
  keepList();
  showStatus('The list is empty');
}

// ---- links ----

// The address names the songs that came from the web, the one playing and
// where it stands, so a reload or a shared address comes back there.
let shownAddress = '';
let addressShownAt = 0;
function updateAddress() {
  addressShownAt = Date.now();
  const linked = state.playlist.filter((entry) => entry.url !== undefined);
  const entry = state.playlist[state.current];
  const song = entry && entry.url !== undefined ? linked.indexOf(entry) : -1;
  const query = addressFor(linked.map((e) => e.url), song, song >= 0 ? Math.min(state.position, state.info.length) : 0);
  if (query === shownAddress) return;
  shownAddress = query;
  if (!linked.length && !location.search) return;
  history.replaceState(history.state, '', `${location.pathname}${query}${location.hash}`);
}

// A link to the song playing at its place, for songs that came from the web.
async function copyLink() {
  const entry = state.playlist[state.current];
  if (!entry || entry.url === undefined) return;
  const link = new URL(location.pathname, location.href);
  link.search = addressFor([new URL(entry.url, location.href).href], 0, state.position);
  try {
    await navigator.clipboard.writeText(link.href);
    showStatus('Link copied');
  } catch {
    showStatus(`Copy this link: ${link.href}`);
  }
}

// The songs the page's address names, fetched in order; the one it points
// at plays from its time. Browsers may hold the sound back until a click.
async function openAddress() {
  const wanted = readAddress(location.search);
  if (!wanted.urls.length) return;
  showStatus(`Fetching ${wanted.urls.length === 1 ? nameOfUrl(wanted.urls[0]) : `${wanted.urls.length} songs`}…`);
  const sources = wanted.urls.map((url) => ({ name: nameOfUrl(url), url, read: () => fetchModule(url) }));
  const first = state.playlist.length;
  await addSources(sources, { play: false });
  showStatus('');
  const index = state.playlist.findIndex((entry, n) => n >= first && entry.url === wanted.urls[wanted.song]);
  if (index < 0) {
    if (state.playlist.length > first) await select(first, false); else return;
  } else {
    await select(index, false);
  }
  if (Number.isNaN(wanted.start)) showError(`start=${wanted.startText}: not a time (seconds, or m:ss)`);
  else if (index >= 0 && wanted.start > 0) seekTo(wanted.start);
  await Promise.race([audio.context.resume(), new Promise((resolve) => setTimeout(resolve, 500))]);
  if (audio.context.state === 'running') await setPlaying(true);
  else showStatus('Press play (or space) to start: the browser waits for a click before it plays sound');
}

function toggleMute(voice) {
  state.muted[voice] = !state.muted[voice];
  ui.voices[voice].setAttribute('aria-pressed', String(state.muted[voice]));
  if (audio) audio.node.port.postMessage({ type: 'mute', voice, on: state.muted[voice] });
}

// The clock never passes the length of a pass.
function showPosition() {
  const length = state.info ? state.info.length : 0;
  const position = Math.min(state.position, length);
  ui.time.textContent = state.moving ? 'seeking…' : formatTime(position);
  if (!state.seeking) {
    ui.seek.value = String(position);
    ui.seek.setAttribute('aria-valuetext', `${formatTime(position)} of ${formatTime(length)}`);
  }
}

function showSong() {
  const info = state.info;
  ui.title.textContent = info.name || state.playlist[state.current].name;
  ui.length.textContent = formatTime(info.length);
  ui.seek.max = String(info.length);
  ui.seek.disabled = ui.play.disabled = false;
  ui.prev.disabled = state.current <= 0;
  ui.next.disabled = state.current + 1 >= state.playlist.length;
  ui.copyLink.hidden = state.playlist[state.current].url === undefined;
  ui.export.disabled = exporting !== null;
  const rows = [
    ['File', state.playlist[state.current].name], ['Version', info.version], ['Song name', info.name],
    ['Steps', info.steps], ['Patterns', info.patterns], ['Synth tables', info.synthTables],
    ['Length', `${formatTime(info.length)} (${info.lengthTicks} ticks)` +
      (info.lengthCapped ? ', never repeats: capped at 24 hours' : '')],
  ];
  if (info.missingBytes > 0) rows.push(['Truncated', `${info.missingBytes} bytes missing: played as silence`]);
  const { loudness } = state.playlist[state.current];
  if (loudness) rows.push(['Loudness', describeLoudness(loudness)]);
  ui.details.replaceChildren(...rows.flatMap(([term, value]) => {
    const dt = document.createElement('dt'), dd = document.createElement('dd');
    dt.textContent = term;
    dd.textContent = String(value);
    return [dt, dd];
  }));
  const body = ui.instruments.tBodies[0];
  body.replaceChildren(...info.instruments.map((i) => {
    const tr = document.createElement('tr');
    const groups = i.groups.length ? ` · ${i.groups.join(' ')}` : '';
    const cells = i.synthetic
      ? [i.number, 'synthetic', `wave table ${i.waveTable}${groups}`, i.length, i.volume]
      : [i.number, 'sampled', i.name, i.length, i.volume];
    for (const value of cells) {
      const td = document.createElement('td');
      td.textContent = String(value);
      tr.append(td);
    }
    return tr;
  }));
  ui.instruments.hidden = false;
}

// Each song is a button that plays it; Alt with the up or down arrow, or a
// drag, moves it in the list.
function renderPlaylist() {
  ui.playlist.replaceChildren(...state.playlist.map((entry, index) => {
    const li = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'song';
    button.textContent = `${entry.info.name || entry.name} (${formatTime(entry.info.length)})`;
    button.title = `${entry.name} (Alt+↑/↓ or drag to move it)`;
    button.setAttribute('aria-keyshortcuts', 'Alt+ArrowUp Alt+ArrowDown');
    button.addEventListener('click', () => select(index, true));
    button.addEventListener('keydown', (event) => {
      if (!event.altKey || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) return;
      event.preventDefault();
      moveEntry(index, index + (event.key === 'ArrowUp' ? -1 : 1));
    });
    li.draggable = true;
    li.addEventListener('dragstart', (event) => {
      event.dataTransfer.setData(kEntryType, String(index));
      event.dataTransfer.effectAllowed = 'move';
    });
    li.addEventListener('drop', (event) => {
      const from = event.dataTransfer.getData(kEntryType);
      if (from === '') return;
      event.preventDefault();
      event.stopPropagation();
      document.body.classList.remove('dragging');
      moveEntry(Number(from), index);
    });
    if (index === state.current) {
      li.className = 'current';
      button.setAttribute('aria-current', 'true');
    }
    li.append(button);
    return li;
  }));
  if (state.current >= 0) {
    ui.prev.disabled = state.current <= 0;
    ui.next.disabled = state.current + 1 >= state.playlist.length;
  }
  ui.clearList.disabled = state.playlist.length === 0;
}

const kEntryType = 'application/x-kwplay-entry';  // a song dragged within the list

function drawScope() {
  const { g, width, height } = clearedCanvas(ui.scope);
  const samples = state.playing ? state.scope : new Int8Array(0);
  const frames = samples.length >> 1;
  const colours = ['#5fd4a0', '#6fa8ff'];  // left, right
  for (let side = 0; side < 2; ++side) {
    g.strokeStyle = colours[side];
    g.beginPath();
    for (let x = 0; x < width; ++x) {
      const f = frames ? Math.floor((x * frames) / width) : 0;
      const value = frames ? samples[2 * f + side] : 0;
      const y = height / 2 - (value / 128) * (height / 2 - 2);
      if (x === 0) g.moveTo(x, y); else g.lineTo(x, y);
    }
    g.stroke();
  }
  drawViews();
  requestAnimationFrame(drawScope);
}

ui.files.addEventListener('change', () => {
  addFiles([...ui.files.files]);
  ui.files.value = '';
});
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', async (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  if ([...event.dataTransfer.types].includes(kEntryType)) return;  // a song dropped beside the list
  addFiles(await droppedFiles(event.dataTransfer));
});
ui.clearList.addEventListener('click', clearList);
ui.play.addEventListener('click', () => {
  showStatus('');
  togglePlay();
});
ui.copyLink.addEventListener('click', copyLink);
ui.export.addEventListener('click', exportSong);
ui.exportCancel.addEventListener('click', () => exporting && exporting.cancel());
ui.repeat.addEventListener('click', toggleRepeat);
ui.prev.addEventListener('click', () => select(state.current - 1, true));
ui.next.addEventListener('click', () => select(state.current + 1, true));
// Arrows on the seek bar move 5 seconds, as they do on the page.
ui.seek.addEventListener('keydown', (event) => {
  const step = { ArrowLeft: -5, ArrowDown: -5, ArrowRight: 5, ArrowUp: 5 }[event.key];
  if (!step || event.ctrlKey || event.metaKey || event.altKey) return;
  event.preventDefault();
  seekTo(state.position + step);
});
ui.seek.addEventListener('input', () => {
  state.seeking = true;
  ui.time.textContent = formatTime(Number(ui.seek.value));
});
ui.seek.addEventListener('change', () => {
  state.seeking = false;
  seekTo(Number(ui.seek.value));
});
ui.voices.forEach((button, v) => button.addEventListener('click', () => toggleMute(v)));
ui.showPattern.addEventListener('click', () => toggleView('pattern'));
ui.showScopes.addEventListener('click', () => toggleView('scopes'));
showViews();
ui.volume.addEventListener('input', setStage);
ui.width.addEventListener('input', setStage);
ui.normalize.addEventListener('change', setStage);
showStage();

// Shortcuts, except where the focused control uses the key itself.
document.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const target = event.target;
  const tag = target.tagName;
  const ownsKey = ((tag === 'BUTTON' || (tag === 'INPUT' && target.type === 'file')) && (event.key === ' ' || event.key === 'Enter')) ||
    (tag === 'INPUT' && target.type === 'range' && event.key.startsWith('Arrow'));
  if (ownsKey || (tag === 'INPUT' && target.type !== 'range' && target.type !== 'file')) return;
  switch (event.key) {
    case ' ': togglePlay(); break;
    case 'ArrowLeft': seekTo(state.position - 5); break;
    case 'ArrowRight': seekTo(state.position + 5); break;
    case 'ArrowUp': select(state.current - 1, true); break;
    case 'ArrowDown': select(state.current + 1, true); break;
    case '1': case '2': case '3': case '4': toggleMute(Number(event.key) - 1); break;
    case 'r': toggleRepeat(); break;
    default: return;
  }
  event.preventDefault();
});

requestAnimationFrame(drawScope);
restoreList().then(openAddress);
if ('serviceWorker' in navigator && window.isSecureContext) startOffline();
if ('launchQueue' in window) {
  // Files the installed player was asked to open (the manifest's file_handlers).
  window.launchQueue.setConsumer(async (params) => {
    if (params.files && params.files.length) addFiles(await Promise.all(params.files.map((handle) => handle.getFile())));
  });
}

// The service worker keeps the player for offline use. A new build waits
// until the user lets it take over, so the page never mixes two builds.
async function startOffline() {
  try {
    const registration = await navigator.serviceWorker.register('sw.js');
    const offer = (worker) => {
      if (!navigator.serviceWorker.controller) return;  // the first visit: nothing to update
      showStatus('A new version of the player is ready.');
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = 'Update';
      button.addEventListener('click', () => {
        updateAsked = true;
        worker.postMessage('take-over');
      });
      ui.status.append(' ', button);
    };
    if (registration.waiting) offer(registration.waiting);
    registration.addEventListener('updatefound', () => {
      const worker = registration.installing;
      worker.addEventListener('statechange', () => { if (worker.state === 'installed') offer(worker); });
    });
    let reloading = false;
    navigator.serviceWorker.addEventListener('controllerchange', () => {
      if (reloading || !updateAsked) return;
      reloading = true;
      location.reload();
    });
  } catch {
    // Without a service worker the page still works, only not offline.
  }
}
let updateAsked = false;

// For the tests and the curious: the next `frames` frames the worklet renders,
// or the first ones of the next song loaded.
window.kwplayPage = {
  state,
  get sampleRate() { return audio ? audio.context.sampleRate : 0; },
  tapNextSong(frames) {
    tapOnLoad = frames;
    return new Promise((resolve) => tapWaiters.push(resolve));
  },
  // Resolves when the list is in storage.
  kept: () => keeping,
  // A message straight to the worklet, as the page's own controls send them.
  post(message) {
    audio.node.port.postMessage({ ...message, epoch: message.type === 'seek' ? ++epoch : undefined });
  },
  // What the views show: the context frame heard, the block reported there
  // and the row the pattern view marks (drawn now, as the next frame would),
  // with each voice's last `frames` frames up to the end of that block.
  heard(frames) {
    const frame = audio ? Heard.frameAt(audio.context) : 0;
    const block = heard.blockAt(frame);
    patternView.show(block);
    const voices = [0, 1, 2, 3].map((v) => {
      const samples = new Int8Array(2 * frames);
      if (block) heard.voiceWindow(v, block.contextFrame + block.frames, frames, samples);
      return Array.from(samples);
    });
    return { frame, block, marked: patternView.heardText(), latest: heard.blockAt(Infinity), voicesUpTo: heard.voiceEnd, voices };
  },
  // Draws both views afresh, as when the row heard changes: for measuring their cost.
  redrawViews() {
    patternView.invalidate();
    voiceScopes.invalidate();
    drawViews();
  },
  tap(frames) {
    return new Promise((resolve) => {
      tapWaiters.push(resolve);
      audio.node.port.postMessage({ type: 'tap', frames });
    });
  },
};
