// The page: a source, an AudioWorklet node "velkor" (Pd inside, see
// worklet.js, with a velkor~ for each channel of the source, two at
// least), then the mix to the speakers' channels, an output volume and a
// protective limiter, its controls and its pictures.
// window.velkor.render() shapes a signal offline through the same worklet
// (scripts/web render, the page's download and the browser tests use it).
'use strict';

const SCOPE_FRAMES = 1024;
const CHANNELS = 2;
const LEVELS_PER_SECOND = 4;      // how often the level figures change
const SPOKEN_LEVELS_MS = 2000;    // how often a screen reader hears them
const CLIP_HOLD_MS = 1500;        // how long the warning outlives the last peak over full scale
const $ = (id) => document.getElementById(id);

// Two builds of the module: with WebAssembly SIMD (velkor~'s simd128
// path) and without (its portable loop).  An engine without SIMD cannot
// load the first at all, so the page asks the engine whether it validates.
// ?path=portable or ?path=simd128 in the page's address forces one.
const VARIANTS = ['simd128', 'portable'];
const wasmBytes = {};
async function moduleBytes(variant) {
  if (!wasmBytes[variant]) {
    const r = await fetch(`velkor-${variant}.wasm`);
    if (!r.ok) throw new Error(`velkor-${variant}.wasm: ${r.status}`);
    wasmBytes[variant] = await r.arrayBuffer();
  }
  return wasmBytes[variant];
}

let chosen = null;
async function variant() {
  if (!chosen) {
    const asked = new URLSearchParams(location.search).get('path');
    if (asked && !VARIANTS.includes(asked)) throw new Error(`no such path: ${asked}`);
    chosen = asked || (WebAssembly.validate(await moduleBytes('simd128')) ? 'simd128' : 'portable');
  }
  return chosen;
}

// A velkor node in CTX, with a velkor~ for each of its CHANNELS, resolved
// once Pd inside it runs; node.path is the kernels' code path the module
// took.
async function velkorNode(ctx, { mute = false, scope = 0, channels = 1 } = {}) {
  const v = await variant();
  const wasm = await moduleBytes(v);
  await ctx.audioWorklet.addModule(`velkor-${v}-worklet.js`);
  const node = new AudioWorkletNode(ctx, 'velkor', {
    numberOfInputs: 3, numberOfOutputs: 1, outputChannelCount: [channels],
    channelCount: channels, channelCountMode: 'explicit', channelInterpretation: 'discrete',
    processorOptions: { wasm: wasm.slice(0), mute, scope, channels },
  });
  node.channels = channels;
  await new Promise((resolve, reject) => {
    node.port.onmessage = (e) => {
      for (const line of e.data.log || []) console.log(`pd: ${line}`);
      if (e.data.error) reject(new Error(e.data.error));
      else if (e.data.ready) { node.path = e.data.path; resolve(); }
    };
  });
  return node;
}

// The transfer, in doubles from the float inputs, to a float (for the
// curve; velkor~ itself shapes what is heard).
function transfer(s, k, c) {
  const a = Math.abs(s);
  if (k > a) return s;
  const r = c > 1e-6 ? 1 / c : 1;
  const v = r * (k + (a - k) * (c - k));
  return Math.fround(s > 0 ? v : -v);
}

// SIGNAL (Float32Array) shaped offline at RATE; KNEE and CUT are numbers
// or Float32Arrays as long as SIGNAL.  Resolves to a Float32Array of the
// same length.  render.path is the path the last render took.
async function render(signal, rate, knee, cut, mute = false) {
  const frames = signal.length;
  if (frames === 0) return new Float32Array(0);
  // velkor~ shapes each sample alone, so the context's rate changes no
  // sample: a rate the browser refuses renders at one it takes
  if (!playableRate(rate)) rate = 48000;
  const ctx = new OfflineAudioContext(1, frames, rate);
  const node = await velkorNode(ctx, { mute });
  render.path = node.path;
  const feed = (values, input) => {
    const buf = ctx.createBuffer(1, frames, rate);
    if (typeof values === 'number') buf.getChannelData(0).fill(values);
    else buf.copyToChannel(values, 0);
    const src = ctx.createBufferSource();
    src.buffer = buf;
    src.connect(node, 0, input);
    src.start(0);
  };
  feed(signal, 0);
  feed(knee, 1);
  feed(cut, 2);
  node.connect(ctx.destination);
  const out = await ctx.startRendering();
  return out.getChannelData(0);
}

// The render engine's loop: the driver that serves the page hands out
// chunks of interleaved frames at engine/in (float32; each frame CHANNELS
// inputs, then knee, then cut) and takes each shaped chunk (CHANNELS a
// frame) at engine/out, until engine/in gives an empty chunk or CHUNKS
// chunks are done.  One chunk at a time, each channel through its own
// velkor~.  Resolves to {path, more}: more when the stream goes on (in a
// fresh page: Chromium keeps what each offline worklet leaves until the
// page goes, so a driver reloads to keep memory flat).
async function stream(channels, rate, mute = false, chunks = Infinity) {
  const width = channels + 2;
  let cols = null, shaped = null;
  for (let n = 0; n < chunks; n++) {
    // what the last chunk left is collected before the next comes, where
    // the driver lets the page ask (Chromium's --js-flags=--expose-gc)
    if (typeof globalThis.gc === 'function') globalThis.gc();
    const r = await fetch('engine/in', { cache: 'no-store' });
    if (!r.ok) throw new Error(`engine/in: ${r.status} ${await r.text()}`);
    const frame = new Float32Array(await r.arrayBuffer());
    const frames = frame.length / width;
    if (frames === 0) return { path: render.path, more: false };
    // the columns and the shaped frames reuse one set of arrays: a chunk
    // leaves as little as it can for the collector
    if (!cols || cols[0].length !== frames) {
      cols = Array.from({ length: width }, () => new Float32Array(frames));
      shaped = new Float32Array(frames * channels);
    }
    for (let i = 0; i < frames; i++) for (let c = 0; c < width; c++) cols[c][i] = frame[i * width + c];
    for (let c = 0; c < channels; c++) {
      const out = await render(cols[c], rate, cols[channels], cols[channels + 1], mute);
      for (let i = 0; i < frames; i++) shaped[i * channels + c] = out[i];
    }
    const w = await fetch('engine/out', { method: 'POST', body: shaped });
    if (!w.ok) throw new Error(`engine/out: ${w.status} ${await w.text()}`);
  }
  return { path: render.path, more: true };
}

// ---- the controls: each a slider and a box showing one value in use ----

// min, max: what the box takes; log: the slider moves on a log scale;
// float: the value reaches velkor~ as a 32-bit float.  apply sends the
// value in use to where it acts.
const CONTROLS = {
  knee: { min: 0, max: 1, value: 0.25, float: true, apply: (v) => setParam('knee', v) },
  cut: { min: 0, max: 2, value: 0.5, float: true, apply: (v) => setParam('cut', v) },
  freq: { min: 20, max: 20000, value: 220, log: true, apply: (v) => {
    if (state.source && state.kind === 'osc') state.source.frequency.setValueAtTime(v, state.ctx.currentTime);
  } },
  gain: { min: 0, max: 2, value: 0.9, apply: (v) => {
    if (state.gain) state.gain.gain.setValueAtTime(v, state.ctx.currentTime);
  } },
  volume: { min: -60, max: 0, value: -12, apply: (v) => {
    if (state.volume) state.volume.gain.setValueAtTime(dbToGain(v), state.ctx.currentTime);
  } },
};
const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;

const dbToGain = (db) => 10 ** (db / 20);
const value = (name) => CONTROLS[name].value;

// The number TEXT stands for in control NAME, or {error} saying why not.
function parseEntry(name, text) {
  const ctl = CONTROLS[name], t = text.trim();
  const v = Number(t);
  if (!NUMBER.test(t) || !Number.isFinite(v) || (ctl.float && !Number.isFinite(Math.fround(v))))
    return { error: `not a number` };
  if (v < ctl.min || v > ctl.max) return { error: `takes ${ctl.min} to ${ctl.max}` };
  // velkor~ would get 0 where the box showed the number: a float rounds
  // it to 0, or the browser's audio flushes it (below the least normal float)
  if (ctl.float && v !== 0 && Math.abs(Math.fround(v)) < 2 ** -126) return { error: 'is not 0 but would become 0' };
  return { value: v };
}

function sliderOf(name, v) {
  const ctl = CONTROLS[name];
  return ctl.log ? Math.log10(v) : v;
}

function fromSlider(name, pos) {
  const ctl = CONTROLS[name];
  return ctl.log ? Math.round(10 ** pos) : pos;
}

// V becomes the value in use of NAME: the slider follows, and the box
// unless the entry came from it.
function use(name, v, fromBox = false) {
  const ctl = CONTROLS[name];
  ctl.value = v;
  $(`${name}-range`).value = String(sliderOf(name, v));
  if (!fromBox) $(name).value = String(v);
  note(name, '');
  ctl.apply(v);
  drawCurve();
}

// what the visitor sees as the control's name: its slider's label
const labelOf = (name) => document.querySelector(`label[for="${name}-range"]`).textContent.trim();

function note(name, text) {
  $(name).setAttribute('aria-invalid', text ? 'true' : 'false');
  $(`${name}-note`).textContent = text;
}

function bindControl(name) {
  const ctl = CONTROLS[name], range = $(`${name}-range`), box = $(name);
  // the range, here the one place of it, for the slider and the box's label
  range.min = String(sliderOf(name, ctl.min));
  range.max = String(sliderOf(name, ctl.max));
  if (ctl.log) range.step = 'any';
  box.setAttribute('aria-label', `${box.getAttribute('aria-label')}, from ${ctl.min} to ${ctl.max}`);
  use(name, ctl.value);
  range.addEventListener('input', () => use(name, fromSlider(name, Number(range.value))));
  // while typing, an unusable entry is marked; Enter or leaving the box
  // makes a usable one the value in use, and gives an unusable one way to it
  box.addEventListener('input', () => {
    const p = parseEntry(name, box.value);
    note(name, 'value' in p || box.value.trim() === '' ? '' : `${labelOf(name)} ${p.error}: still ${ctl.value}`);
  });
  const commit = () => {
    const p = parseEntry(name, box.value);
    if ('value' in p) { if (p.value !== ctl.value) use(name, p.value, true); else note(name, ''); }
    else { box.value = String(ctl.value); note(name, ''); }
  };
  box.addEventListener('change', commit);
  box.addEventListener('blur', commit);
  box.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') commit();
    if (e.key === 'Escape') { box.value = String(ctl.value); note(name, ''); }
  });
}

// ---- live page ----
// nodes: the velkor node playing (one, with a velkor~ per channel)
const state = { ctx: null, nodes: [], source: null, kind: 'osc', file: null, fileName: '',
                filePeak: 1, scope: null, gain: null, mix: [], volume: null, limiter: null, scopes: 0,
                status: '', peak: 0, channelScopes: [], overUntil: 0, view: null, lastDownload: null,
                building: Promise.resolve() };

function setParam(name, v) {
  for (const node of state.nodes) node.parameters.get(name).setValueAtTime(Math.fround(v), state.ctx.currentTime);
}

function noiseBuffer(ctx) {
  const buf = ctx.createBuffer(1, ctx.sampleRate * 2, ctx.sampleRate);
  const d = buf.getChannelData(0);
  for (let i = 0; i < d.length; i++) d[i] = Math.random() * 2 - 1;
  return buf;
}

// the layouts whose mix to the speakers the browser knows (mono, stereo,
// quad, 5.1); it would drop the channels past the second of any other
const SPEAKER_LAYOUTS = [1, 2, 4, 6];

// how many velkor~ the source needs: one per channel of a file, and a
// mono source reaches both of a stereo pair
const sourceWidth = () => (state.kind === 'file' && state.file ? Math.max(CHANNELS, state.file.numberOfChannels) : CHANNELS);

// a velkor node of WIDTH channels for live play, with the knee, cut and
// mute in use
async function liveNode(width) {
  const node = await velkorNode(state.ctx, { channels: width, scope: SCOPE_FRAMES });
  node.port.onmessage = (e) => {
    for (const line of e.data.log || []) console.log(`pd: ${line}`);
    if (e.data.error) { console.error(e.data.error); $('status').textContent = e.data.error; }
    if (e.data.scope && state.nodes[0] === node) takeScope(e.data.scope);
  };
  for (const name of ['knee', 'cut']) node.parameters.get(name).value = Math.fround(value(name));
  node.port.postMessage({ mute: $('mute').checked });
  return node;
}

// The source, each of its channels through its own velkor~, then the mix
// to the speakers' channels: velkor~ is not linear, so a mix before it
// would be another sound.  Built again for each source, one build at a
// time; the build's promise rejects where it fails, and the status says so.
function startSource() {
  const built = state.building.then(playSource);
  state.building = built.catch((e) => { $('status').textContent = `Could not play: ${e.message || e}`; });
  return built;
}

async function playSource() {
  const ctx = state.ctx, was = state.nodes[0];
  // (the source may change while a node starts)
  let node = was;
  while (!node || node.channels !== sourceWidth()) {
    if (node && node !== was) node.port.postMessage({ end: true });
    node = await liveNode(sourceWidth());
  }
  const width = node.channels;
  if (state.source) { state.source.stop(); state.source.disconnect(); }
  for (const old of [state.gain, ...state.mix, node]) if (old) old.disconnect();
  // a node of another width is done: Pd in it goes
  if (was && was !== node) { was.disconnect(); was.port.postMessage({ end: true }); }
  state.nodes = [node];
  state.channelScopes = [];
  // the gain keeps the source's channels apart (only a mono one is spread)
  state.gain = new GainNode(ctx, { gain: value('gain'), channelCount: width,
                                   channelCountMode: 'explicit', channelInterpretation: 'speakers' });
  state.gain.connect(node, 0, 0);
  // a layout the browser knows is mixed by the volume's speaker rules; any
  // other, channel by channel, left and right in turn
  state.mix = [];
  if (SPEAKER_LAYOUTS.includes(width)) node.connect(state.volume);
  else {
    const split = new ChannelSplitterNode(ctx, { numberOfOutputs: width });
    const merge = new ChannelMergerNode(ctx, { numberOfInputs: CHANNELS });
    node.connect(split);
    for (let c = 0; c < width; c++) split.connect(merge, c, c % CHANNELS);
    merge.connect(state.volume);
    state.mix = [split, merge];
  }
  let src;
  if (state.kind === 'osc') {
    src = ctx.createOscillator();
    src.frequency.value = value('freq');
  } else {
    src = ctx.createBufferSource();
    src.buffer = state.kind === 'noise' ? noiseBuffer(ctx) : state.file;
    src.loop = true;
  }
  src.connect(state.gain);
  src.start();
  state.source = src;
}

// The way to the speakers: the volume, which mixes to their channels,
// then (unless turned off) a limiter and a clip at full scale.  The
// download and the render never pass here.
function routeOutput() {
  const { volume, limiter, ctx } = state;
  volume.disconnect();
  if ($('limit').checked) volume.connect(limiter.input);
  else volume.connect(ctx.destination);
}

// The browsers' compressor (one code in Chromium, Firefox and Safari)
// adds a make-up gain: 0.6 of what it takes off a full-scale input, which
// with a knee of 0 is threshold·(1 − 1/ratio) dB.  The limiter takes it
// back, so below its threshold sound passes at unity gain.
const LIMITER = { threshold: -3, knee: 0, ratio: 20, attack: 0.001, release: 0.1 };

function protector(ctx) {
  const comp = new DynamicsCompressorNode(ctx, LIMITER);
  const unity = new GainNode(ctx, { gain: dbToGain(0.6 * LIMITER.threshold * (1 - 1 / LIMITER.ratio)) });
  const clip = new WaveShaperNode(ctx, { curve: new Float32Array([-1, 1]) });
  comp.connect(unity);
  unity.connect(clip);
  clip.connect(ctx.destination);
  return { input: comp };
}

function showRunning(running) {
  const button = $('start');
  button.textContent = running ? 'Pause audio' : 'Resume audio';
  button.setAttribute('aria-pressed', String(running));
  $('status').textContent = `${running ? 'Running' : 'Paused'}: ${state.status}`;
}

async function start() {
  const button = $('start');
  if (state.ctx) {
    if (state.ctx.state === 'running') { await state.ctx.suspend(); showRunning(false); }
    else { await state.ctx.resume(); showRunning(true); }
    return;
  }
  button.disabled = true;
  $('status').textContent = 'Starting Pd…';
  const ctx = new AudioContext();
  try {
    state.ctx = ctx;
    state.volume = new GainNode(ctx, { gain: dbToGain(value('volume')), channelCount: CHANNELS,
                                       channelCountMode: 'explicit', channelInterpretation: 'speakers' });
    state.limiter = protector(ctx);
    routeOutput();
    await startSource();
    await ctx.resume();
    state.status = `Pd at ${ctx.sampleRate} Hz with velkor~ (${state.nodes[0].path} path), one per channel.`;
    showRunning(true);
    $('path').textContent = state.nodes[0].path === 'simd128' ? 'its WebAssembly SIMD path (simd128)' : 'its portable loop';
    $('live').hidden = false;
    requestAnimationFrame(frame);
  } catch (e) {
    // nothing of the failed start stays: the next click starts afresh
    Object.assign(state, { ctx: null, nodes: [], source: null, gain: null, mix: [], volume: null, limiter: null });
    ctx.close().catch(() => {});
    button.textContent = 'Start audio';
    button.setAttribute('aria-pressed', 'false');
    $('status').textContent = `Could not start: ${e.message}`;
  } finally {
    button.disabled = false;
  }
}

// a scope chunk of each velkor~: the left one is drawn; all count for the
// peak and give the curve its dots
function takeScope(scopes) {
  state.channelScopes = scopes;
  state.scope = scopes[0];
  state.scopes++;
  let peak = 0;
  for (const { output } of scopes) for (const y of output) peak = Math.max(peak, Number.isNaN(y) ? Infinity : Math.abs(y));
  const now = performance.now();
  if (now >= state.overUntil) state.peak = 0;
  if (peak > 1) {
    state.overUntil = now + CLIP_HOLD_MS;
    state.peak = Math.max(state.peak, peak);
  }
}

// ---- pictures ----
function canvasCtx(id) {
  const c = $(id), g = c.getContext('2d');
  g.clearRect(0, 0, c.width, c.height);
  return [c, g];
}

// the page's colours, read from its style once (nothing changes them)
const colours = new Map();
const colour = (name) => {
  if (!colours.has(name)) colours.set(name, getComputedStyle(document.documentElement).getPropertyValue(`--${name}`).trim());
  return colours.get(name);
};

// a tick step of about a fifth of SPAN: 1, 2 or 5 times a power of ten
function tickStep(span) {
  const raw = span / 5, p = 10 ** Math.floor(Math.log10(raw));
  return [1, 2, 5, 10].map((m) => m * p).find((s) => s >= raw);
}

const tickLabel = (v, step) => (Math.abs(v) < step / 2 ? '0' : Number(v.toPrecision(6)).toString());

// What the curve shows: inputs up to the source's peak (and past the
// knee), outputs up to the largest the transfer gives there.
function curveView() {
  const k = Math.fround(value('knee')), c = Math.fround(value('cut'));
  const inPeak = value('gain') * (state.kind === 'file' ? state.filePeak : 1);
  const xSpan = Math.max(inPeak, k * 1.2, 0.1) * 1.1;
  const xs = [];
  const STEPS = 400;
  for (let i = 0; i <= STEPS; i++) xs.push((i / STEPS * 2 - 1) * xSpan);
  if (k < xSpan) xs.push(-k, k, Math.fround(k), -Math.fround(k));  // the jump at the knee, exactly
  xs.sort((a, b) => a - b);
  let maxOut = 0;
  const points = xs.map((s) => { const o = transfer(Math.fround(s), k, c); maxOut = Math.max(maxOut, Math.abs(o)); return [s, o]; });
  const ySpan = Math.max(maxOut, xSpan) * 1.1;
  return { knee: k, cut: c, xSpan, ySpan, maxOut, points };
}

function drawCurve() {
  const [cv, g] = canvasCtx('curve');
  const view = curveView();
  state.view = { knee: view.knee, cut: view.cut, xSpan: view.xSpan, ySpan: view.ySpan, maxOut: view.maxOut };
  const w = cv.width, h = cv.height, pad = 28;
  const x = (v) => pad + (v / view.xSpan + 1) * (w - 2 * pad) / 2;
  const y = (v) => pad + (1 - v / view.ySpan) * (h - 2 * pad) / 2;
  g.lineWidth = 1;
  g.font = '12px system-ui';
  g.fillStyle = colour('plot-text');
  const grid = (span, along) => {
    const step = tickStep(span);
    for (let v = -Math.floor(span / step) * step; v <= span + step / 1e6; v += step) {
      g.strokeStyle = Math.abs(v) < step / 2 ? colour('plot-axis') : colour('plot-grid');
      g.beginPath();
      if (along === 'x') { g.moveTo(x(v), pad); g.lineTo(x(v), h - pad); }
      else { g.moveTo(pad, y(v)); g.lineTo(w - pad, y(v)); }
      g.stroke();
      const label = tickLabel(v, step);
      if (along === 'x') { g.textAlign = 'center'; g.fillText(label, x(v), h - pad + 14); }
      else { g.textAlign = 'right'; g.fillText(label, pad - 3, y(v) + 4); }
    }
  };
  grid(view.xSpan, 'x');
  grid(view.ySpan, 'y');
  g.textAlign = 'left';
  g.fillText('in →', w - pad - 30, h - pad - 4);
  g.fillText('out ↑', pad + 4, pad + 12);
  if (view.knee < view.xSpan) {
    g.strokeStyle = colour('knee'); g.setLineDash([5, 4]);
    for (const s of [-view.knee, view.knee]) { g.beginPath(); g.moveTo(x(s), pad); g.lineTo(x(s), h - pad); g.stroke(); }
    g.setLineDash([]);
    g.fillStyle = colour('knee');
    g.textAlign = 'center';
    g.fillText(`knee ${Number(view.knee.toPrecision(4))}`, x(view.knee), pad - 8);
  }
  g.strokeStyle = colour('curve'); g.lineWidth = 2.5; g.beginPath();
  view.points.forEach(([s, o], i) => { if (i === 0) g.moveTo(x(s), y(o)); else g.lineTo(x(s), y(o)); });
  g.stroke();
  g.fillStyle = 'rgba(196,70,43,0.55)';
  for (const { input, output } of state.channelScopes)
    for (let i = 0; i < input.length; i += 4) g.fillRect(x(input[i]) - 1.5, y(output[i]) - 1.5, 3, 3);
}

// the left channel's input and output on canvas ID
function drawScope(id) {
  const [c, g] = canvasCtx(id);
  const w = c.width, h = c.height;
  g.strokeStyle = colour('plot-grid'); g.beginPath(); g.moveTo(0, h / 2); g.lineTo(w, h / 2); g.stroke();
  if (!state.scope) return;
  const { input, output } = state.scope;
  const n = Math.min(input.length, 512);
  let top = 1;
  for (let i = 0; i < n; i++) top = Math.max(top, Math.abs(input[i]) || 0, Math.abs(output[i]) || 0);
  const scale = h / 2 / top;
  for (const [data, name] of [[input, 'in'], [output, 'out']]) {
    g.strokeStyle = colour(name); g.lineWidth = 2; g.beginPath();
    for (let i = 0; i < n; i++) {
      const v = Number.isFinite(data[i]) ? data[i] : 0;
      const px = i / (n - 1) * w, py = h / 2 - v * scale * 0.95;
      if (i === 0) g.moveTo(px, py); else g.lineTo(px, py);
    }
    g.stroke();
  }
}

function rmsDb(data) {
  let sum = 0;
  for (const v of data) sum += v * v;
  const rms = Math.sqrt(sum / data.length);
  return rms > 0 ? 20 * Math.log10(rms) : -Infinity;
}

const dbText = (db) => (Number.isFinite(db) ? `${db.toFixed(1)} dB` : '−∞ dB');

// the level figures a few times a second, the spoken summary more rarely
let levelsAt = 0, spokenAt = 0;
function showLevels(now) {
  if (!state.scope || now - levelsAt < 1000 / LEVELS_PER_SECOND) return;
  levelsAt = now;
  const din = rmsDb(state.scope.input), dout = rmsDb(state.scope.output);
  const show = (db, bar, text) => {
    $(bar).style.width = `${Math.max(0, Math.min(100, (db + 60) / 66 * 100))}%`;
    $(text).textContent = dbText(db);
  };
  show(din, 'meter-in', 'level-in');
  show(dout, 'meter-out', 'level-out');
  const diff = dout - din;
  $('level-diff').textContent = Number.isFinite(diff) ? `out − in: ${diff >= 0 ? '+' : ''}${diff.toFixed(1)} dB` : 'out is silent';
  if (now - spokenAt >= SPOKEN_LEVELS_MS) {
    spokenAt = now;
    $('levels-spoken').textContent = `Levels: in ${dbText(din)}, out ${dbText(dout)}.`;
  }
}

// the warning says only when it begins, ends, or the protection changes
function showClip(now) {
  let text = '';
  if (now < state.overUntil) {
    text = `velkor~'s output is beyond full scale (peaks of ${Number.isFinite(state.peak) ? Number(state.peak.toPrecision(3)) : 'NaN or ∞'}). ` +
      ($('limit').checked ? 'The limiter holds it back from the speakers; the download keeps it.'
                          : 'Turn the volume down, or the limiter on.');
  }
  const was = $('clip').textContent;
  if ((text === '') !== (was === '') || (text && was.endsWith('on.') !== text.endsWith('on.'))) $('clip').textContent = text;
}

function frame(now) {
  drawCurve();
  drawScope('scope');
  // the live view by the start button, where the pictures lie a screen below
  if ($('live-scope').offsetParent) drawScope('live-scope');
  showLevels(now);
  showClip(now);
  requestAnimationFrame(frame);
}

// ---- a file: chosen or dropped; shaped live and for the download ----
const SOUNDFILE = globalThis.velkorSoundfile;
// what Chromium's AudioBuffer, and so its contexts, take
const BUFFER_RATES = [3000, 768000], BUFFER_CHANNELS = 32;
const playableRate = (rate) => rate >= BUFFER_RATES[0] && rate <= BUFFER_RATES[1];
// sound: the file loaded, as readSound gives it (state.file is its live
// buffer); fileText: its description; chosen: how many files were chosen
Object.assign(state, { sound: null, fileText: '', chosen: 0 });

function fileInfo(text, busy) {
  $('file-info').textContent = text;
  $('decoding').hidden = !busy;
  $('drop').setAttribute('aria-busy', String(busy));
}

// FILE's sound: {data (a Float32Array a channel, as the render reads
// them), rate, frames, layout, what (its type, in words)} for the
// download, and buffer (an AudioBuffer) for live play.  WAV, AIFF and CAF
// are read here, by the render's rules; anything else is left to the browser's
// decoder, at the rate its stream holds.
async function readSound(file) {
  const bytes = await file.arrayBuffer();
  let buffer = null;
  const sound = SOUNDFILE.read(bytes, (n, frames, rate) => {
    // the samples straight into the live buffer, where it can hold them
    if (frames === 0 || n > BUFFER_CHANNELS || !playableRate(rate))
      return Array.from({ length: n }, () => new Float32Array(frames));
    buffer = new AudioBuffer({ numberOfChannels: n, length: frames, sampleRate: rate });
    return Array.from({ length: n }, (_, c) => buffer.getChannelData(c));
  });
  if (sound) return { ...sound, what: `${sound.encoding} ${sound.kind}`, buffer: buffer || playableCopy(sound) };
  const rate = SOUNDFILE.nativeRate(bytes) || (state.ctx ? state.ctx.sampleRate : 48000);
  try {
    buffer = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
  } catch (e) {
    throw new Error('neither WAV, AIFF nor CAF, and not a compressed file this browser decodes');
  }
  const data = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
  return { data, rate, frames: buffer.length, layout: null, what: 'decoded by the browser', buffer };
}

// What live play can hold of a SOUND an AudioBuffer cannot take as it is:
// at most BUFFER_CHANNELS channels, at least a frame, and a rate beyond the
// buffer's resampled (linearly) to the context's.
function playableCopy({ data, rate, frames }) {
  const to = playableRate(rate) ? rate : state.ctx ? state.ctx.sampleRate : 48000;
  const length = Math.max(1, Math.round(frames * to / rate));
  const n = Math.min(data.length, BUFFER_CHANNELS);
  const buffer = new AudioBuffer({ numberOfChannels: n, length, sampleRate: to });
  for (let c = 0; c < n && frames > 0; c++) {
    const from = data[c], out = buffer.getChannelData(c);
    for (let i = 0; i < length; i++) {
      const at = i * rate / to, j = Math.floor(at), f = at - j;
      out[i] = j + 1 < frames ? from[j] + (from[j + 1] - from[j]) * f : from[frames - 1];
    }
  }
  return buffer;
}

// The file chosen last is the one loaded, however long the ones before
// take to read; one that cannot be read leaves the loaded one in place,
// named.
async function takeFile(file) {
  const choice = ++state.chosen;
  const loaded = state.fileText ? `\nStill loaded: ${state.fileText}` : '';
  fileInfo(`Reading ${file.name}…${loaded}`, true);
  let sound;
  try {
    sound = await readSound(file);
  } catch (e) {
    if (choice === state.chosen) fileInfo(`Cannot read ${file.name}: ${e.message || e}.${loaded}`, false);
    return;
  }
  if (choice !== state.chosen) return;
  let peak = 0;
  for (const d of sound.data) for (const v of d) peak = Math.max(peak, Math.abs(v));
  const n = sound.data.length;
  const chans = n === 1 ? 'mono' : n === 2 ? 'stereo' : `${n} channels`;
  const played = sound.buffer.sampleRate !== sound.rate ? ` (played at ${sound.buffer.sampleRate} Hz)` : '';
  const fileText = `${file.name}: ${(sound.frames / sound.rate).toFixed(1)} s, ${chans}, ${sound.rate} Hz${played}, ${sound.what}`;
  Object.assign(state, { file: sound.buffer, sound, fileName: file.name, fileText, filePeak: peak || 1, kind: 'file' });
  $('file-radio').disabled = false;
  $('file-radio').checked = true;
  $('download').disabled = false;
  fileInfo(fileText, false);
  if (state.nodes.length) startSource();
  drawCurve();
}

// the file shaped offline by velkor~, each channel through its own, with
// the knee, cut and mute in use, as a WAV of the chosen format
async function download() {
  // the file chosen now, whatever is chosen while it renders
  const { sound, fileName } = state, bits = $('format').value === 'float' ? 'float' : Number($('format').value);
  const button = $('download');
  button.disabled = true;
  $('download-status').textContent = 'Rendering…';
  try {
    const k = Math.fround(value('knee')), c = Math.fround(value('cut'));
    const channels = [];
    for (const d of sound.data) channels.push(await render(d, sound.rate, k, c, $('mute').checked));
    const bytes = SOUNDFILE.write(channels, sound.rate, bits, sound.layout);
    const name = `${fileName.replace(/\.[^.]*$/, '')}-velkor.wav`;
    state.lastDownload = { name, bytes };
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
    $('download-status').textContent = `${name}: ${sound.frames} frames of ${channels.length} channels at ` +
      `${sound.rate} Hz, knee ${value('knee')}, cut ${value('cut')} (${render.path} path).`;
  } catch (e) {
    $('download-status').textContent = `Could not render: ${e.message || e}`;
  } finally {
    button.disabled = false;
  }
}

// The packages lie beside the release's web zip, and the link leads
// there.  A page served at the top of its server (scripts/web serve) has
// no release around it, and the link would lead back to the page: there
// the page says where packages come from instead.
function packagesLink() {
  const a = $('packages-link');
  const to = new URL(a.getAttribute('href'), location.href).href;
  if (to !== new URL('./', location.href).href && to !== location.href.split('#')[0]) return;
  a.hidden = true;
  $('packages-where').hidden = false;
}

function init() {
  $('start').addEventListener('click', start);
  for (const name of Object.keys(CONTROLS)) bindControl(name);
  $('mute').addEventListener('change', () => { for (const node of state.nodes) node.port.postMessage({ mute: $('mute').checked }); });
  $('limit').addEventListener('change', () => { if (state.volume) routeOutput(); });
  for (const r of document.querySelectorAll('input[name=source]'))
    r.addEventListener('change', () => { state.kind = r.value; if (state.nodes.length) startSource(); drawCurve(); });
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => { e.preventDefault(); drop.classList.remove('over'); if (e.dataTransfer.files[0]) takeFile(e.dataTransfer.files[0]); });
  drop.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); $('file').click(); } });
  $('file').addEventListener('change', () => {
    const file = $('file').files[0];
    // emptied at once, so the same file can be chosen again
    $('file').value = '';
    if (file) takeFile(file);
  });
  $('download').addEventListener('click', download);
  packagesLink();
  drawCurve();
  drawScope('scope');
}

window.velkor = { render, stream, transfer, state, pcmCode: SOUNDFILE.pcmCode, protector, controls: CONTROLS };
init();
