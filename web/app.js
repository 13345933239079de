// The page: one AudioWorklet node "velkor" (Pd with velkor~ inside, see
// worklet.js) between a source and the speakers, its controls and its
// pictures.  window.velkor.render() shapes a signal offline through the
// same worklet (scripts/web render and the browser tests use it).
'use strict';

const SCOPE_FRAMES = 1024;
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

// A velkor node in CTX, resolved once Pd inside it runs; node.path is the
// kernels' code path the module took.
async function velkorNode(ctx, { mute = false, scope = 0 } = {}) {
  const v = await variant();
  const wasm = await moduleBytes(v);
  await ctx.audioWorklet.addModule(`velkor-${v}-worklet.js`);
  const node = new AudioWorkletNode(ctx, 'velkor', {
    numberOfInputs: 3, numberOfOutputs: 1, outputChannelCount: [1],
    channelCount: 1, channelCountMode: 'explicit', channelInterpretation: 'speakers',
    processorOptions: { wasm: wasm.slice(0), mute, scope },
  });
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
  return out.getChannelData(0).slice();
}

// ---- live page ----
const state = { ctx: null, node: null, source: null, kind: 'osc', file: null, scope: null,
                gain: null, scopes: 0 };

function paramValue(name) {
  const v = Number($(name).value);
  return Number.isFinite(v) ? v : 0;
}

function setParam(name, v) {
  if (state.node) state.node.parameters.get(name).setValueAtTime(v, state.ctx.currentTime);
  drawCurve();
}

function bindPair(name, onChange) {
  const range = $(`${name}-range`), box = $(name);
  range.addEventListener('input', () => { box.value = range.value; onChange(Number(range.value)); });
  box.addEventListener('input', () => {
    const v = Number(box.value);
    if (box.value.trim() === '' || !Number.isFinite(v)) return;
    range.value = String(v);
    onChange(v);
  });
}

function noiseBuffer(ctx) {
  const buf = ctx.createBuffer(1, ctx.sampleRate * 2, ctx.sampleRate);
  const d = buf.getChannelData(0);
  for (let i = 0; i < d.length; i++) d[i] = Math.random() * 2 - 1;
  return buf;
}

function startSource() {
  const ctx = state.ctx;
  if (state.source) { state.source.stop(); state.source.disconnect(); }
  let src;
  if (state.kind === 'osc') {
    src = ctx.createOscillator();
    src.frequency.value = paramValue('freq');
  } else {
    src = ctx.createBufferSource();
    src.buffer = state.kind === 'noise' ? noiseBuffer(ctx) : state.file;
    src.loop = true;
  }
  src.connect(state.gain);
  src.start();
  state.source = src;
}

async function start() {
  const button = $('start');
  if (state.ctx) {
    if (state.ctx.state === 'running') { await state.ctx.suspend(); button.textContent = 'Resume audio'; button.setAttribute('aria-pressed', 'false'); $('status').textContent = 'Paused.'; }
    else { await state.ctx.resume(); button.textContent = 'Pause audio'; button.setAttribute('aria-pressed', 'true'); $('status').textContent = 'Running.'; }
    return;
  }
  button.disabled = true;
  $('status').textContent = 'Starting Pd…';
  try {
    const ctx = new AudioContext();
    state.ctx = ctx;
    const node = await velkorNode(ctx, { mute: $('mute').checked, scope: SCOPE_FRAMES });
    state.node = node;
    node.port.onmessage = (e) => {
      for (const line of e.data.log || []) console.log(`pd: ${line}`);
      if (e.data.error) { console.error(e.data.error); $('status').textContent = e.data.error; }
      if (e.data.scope) { state.scope = e.data.scope; state.scopes++; }
    };
    node.parameters.get('knee').value = paramValue('knee');
    node.parameters.get('cut').value = paramValue('cut');
    state.gain = ctx.createGain();
    state.gain.gain.value = paramValue('gain');
    state.gain.connect(node, 0, 0);
    node.connect(ctx.destination);
    startSource();
    await ctx.resume();
    button.textContent = 'Pause audio';
    button.setAttribute('aria-pressed', 'true');
    $('status').textContent = `Running: Pd at ${ctx.sampleRate} Hz with velkor~ (${node.path} path).`;
    $('path').textContent = node.path === 'simd128' ? 'its WebAssembly SIMD path (simd128)' : 'its portable loop';
    requestAnimationFrame(frame);
  } catch (e) {
    console.error(e);
    $('status').textContent = `Could not start: ${e.message}`;
  } finally {
    button.disabled = false;
  }
}

// ---- pictures ----
function canvasCtx(id) {
  const c = $(id), g = c.getContext('2d');
  g.clearRect(0, 0, c.width, c.height);
  return [c, g];
}

function drawCurve() {
  const [c, g] = canvasCtx('curve');
  const w = c.width, h = c.height, span = 1.5;
  const x = (v) => (v / span + 1) * w / 2, y = (v) => (1 - v / span) * h / 2;
  g.strokeStyle = '#ddd'; g.lineWidth = 1;
  for (const v of [-1, 0, 1]) {
    g.beginPath(); g.moveTo(x(v), 0); g.lineTo(x(v), h); g.stroke();
    g.beginPath(); g.moveTo(0, y(v)); g.lineTo(w, y(v)); g.stroke();
  }
  g.fillStyle = '#888'; g.font = '12px system-ui';
  g.fillText('in →', w - 34, y(0) - 4); g.fillText('out ↑', x(0) + 4, 12);
  const k = Math.fround(paramValue('knee')), cut = Math.fround(paramValue('cut'));
  g.strokeStyle = '#1f7a4d'; g.lineWidth = 2.5; g.beginPath();
  for (let i = 0; i <= w; i++) {
    const s = Math.fround((i / w * 2 - 1) * span);
    const o = Math.max(-4, Math.min(4, transfer(s, k, cut)));
    if (i === 0) g.moveTo(x(s), y(o)); else g.lineTo(x(s), y(o));
  }
  g.stroke();
  if (state.scope) {
    g.fillStyle = 'rgba(196,70,43,0.55)';
    const { input, output } = state.scope;
    for (let i = 0; i < input.length; i += 4) g.fillRect(x(input[i]) - 1.5, y(output[i]) - 1.5, 3, 3);
  }
}

function drawScope() {
  const [c, g] = canvasCtx('scope');
  const w = c.width, h = c.height;
  g.strokeStyle = '#ddd'; g.beginPath(); g.moveTo(0, h / 2); g.lineTo(w, h / 2); g.stroke();
  if (!state.scope) return;
  const { input, output } = state.scope;
  const n = Math.min(input.length, 512);
  const scale = h / 2 / Math.max(1, ...input.subarray(0, n).map(Math.abs), ...output.subarray(0, n).map(Math.abs));
  for (const [data, colour] of [[input, '#2a6fb0'], [output, '#c4462b']]) {
    g.strokeStyle = colour; g.lineWidth = 2; g.beginPath();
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

function showLevels() {
  if (!state.scope) return;
  const din = rmsDb(state.scope.input), dout = rmsDb(state.scope.output);
  const show = (db, bar, text) => {
    $(bar).style.width = `${Math.max(0, Math.min(100, (db + 60) / 66 * 100))}%`;
    $(text).textContent = Number.isFinite(db) ? `${db.toFixed(1)} dB` : '−∞ dB';
  };
  show(din, 'meter-in', 'level-in');
  show(dout, 'meter-out', 'level-out');
  const diff = dout - din;
  $('level-diff').textContent = Number.isFinite(diff) ? `out − in: ${diff >= 0 ? '+' : ''}${diff.toFixed(1)} dB` : 'out is silent';
}

function frame() {
  drawCurve();
  drawScope();
  showLevels();
  requestAnimationFrame(frame);
}

// ---- wiring ----
async function takeFile(file) {
  try {
    // decoded at the live rate if audio runs; a source resamples anyway
    const ctx = state.ctx || new OfflineAudioContext(1, 1, 48000);
    state.file = await ctx.decodeAudioData(await file.arrayBuffer());
    $('file-radio').disabled = false;
    $('file-radio').checked = true;
    state.kind = 'file';
    $('drop').textContent = `${file.name}: ${state.file.duration.toFixed(1)} s`;
    if (state.node) startSource();
  } catch (e) {
    $('status').textContent = `Cannot read ${file.name}: ${e.message}`;
  }
}

function init() {
  $('start').addEventListener('click', start);
  bindPair('knee', (v) => setParam('knee', v));
  bindPair('cut', (v) => setParam('cut', v));
  bindPair('freq', (v) => { if (state.source && state.kind === 'osc') state.source.frequency.setValueAtTime(v, state.ctx.currentTime); });
  bindPair('gain', (v) => { if (state.gain) state.gain.gain.setValueAtTime(v, state.ctx.currentTime); });
  $('mute').addEventListener('change', () => { if (state.node) state.node.port.postMessage({ mute: $('mute').checked }); });
  for (const r of document.querySelectorAll('input[name=source]'))
    r.addEventListener('change', () => { state.kind = r.value; if (state.node) startSource(); });
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => { e.preventDefault(); drop.classList.remove('over'); if (e.dataTransfer.files[0]) takeFile(e.dataTransfer.files[0]); });
  $('file').addEventListener('change', () => { if ($('file').files[0]) takeFile($('file').files[0]); });
  drawCurve();
  drawScope();
}

window.velkor = { render, transfer, state };
init();
