// The AudioWorklet processor "velkor": Pd (libpd) with velkor~ inside, one
// velkor~ for each channel of input 0, one instance of Pd per node.
// scripts/web build puts emscripten's glue (createVelkorModule) in front of
// this file.
//
// Inputs: 0 the signal, processorOptions.channels of them (1 unless
// given); 1 knee and 2 cut, each a signal that, when connected, takes the
// place of the AudioParam of the same name (a render feeds knee and cut
// per sample this way, including the values an AudioParam refuses: NaN,
// infinities), for every channel alike.  Output 0: each velkor~'s output,
// a channel each.  Messages in: {mute: bool}, {scope: frames} (how many
// frames of input and output pairs to post, 0 to stop), {end: true} (the
// node is done: Pd goes, and the browser may drop the node).  Messages
// out: {ready}, {error}, {log: lines Pd printed}, {scope: [{input, output,
// knee, cut}, one a channel]}: what each velkor~ took in and gave, frame
// by frame.  processorOptions: wasm (the module's bytes), channels, mute,
// scope.
const QUANTUM = 128;

class VelkorProcessor extends AudioWorkletProcessor {
  static get parameterDescriptors() {
    return [
      { name: 'knee', defaultValue: 0.25, automationRate: 'a-rate' },
      { name: 'cut', defaultValue: 0.5, automationRate: 'a-rate' },
    ];
  }

  constructor(options) {
    super();
    const opts = options.processorOptions || {};
    this.channels = opts.channels || 1;
    this.scopeFrames = opts.scope || 0;
    this.scope = null;
    this.scopeAt = 0;
    this.lines = [];
    this.ended = false;
    try {
      // the module compiles here, from the bytes the page fetched: the
      // worklet has no fetch, and a synchronous start means the first
      // quantum is already shaped
      const mod = { wasmBinary: opts.wasm, print: (l) => this.lines.push(l), printErr: (l) => this.lines.push(l) };
      createVelkorModule(mod);
      const status = mod._velkor_web_init(sampleRate, this.channels);
      if (status !== 0) throw new Error(`Pd did not start (status ${status})`);
      if (opts.mute) mod._velkor_web_mute(1);
      this.mod = mod;
      this.heap = mod.HEAPF32;
      // the channels' inputs, then knee's and cut's; the channels' outputs
      this.inputs = Array.from({ length: this.channels + 2 }, (_, c) => mod._velkor_web_input(c) >> 2);
      this.outputs = Array.from({ length: this.channels }, (_, c) => mod._velkor_web_output(c) >> 2);
      this.port.postMessage({ ready: true, path: mod.UTF8ToString(mod._velkor_web_path()),
                              log: this.lines.splice(0) });
    } catch (e) {
      this.port.postMessage({ error: String(e && e.message || e), log: this.lines.splice(0) });
    }
    this.port.onmessage = (e) => {
      const m = e.data;
      if (this.mod && 'mute' in m) this.mod._velkor_web_mute(m.mute ? 1 : 0);
      if ('scope' in m) this.scopeFrames = m.scope | 0;
      if (m.end) { this.ended = true; this.mod = this.heap = null; }
    };
  }

  // one of Pd's inputs: a connected signal, or the parameter (one value
  // when it holds still), or silence
  feed(slot, channel, param, n) {
    const at = this.inputs[slot];
    if (channel) this.heap.set(channel.subarray(0, n), at);
    else if (!param) this.heap.fill(0, at, at + n);
    else if (param.length === 1) this.heap.fill(param[0], at, at + n);
    else this.heap.set(param.subarray(0, n), at);
  }

  process(inputs, outputs, parameters) {
    if (this.ended) return false;
    const out = outputs[0];
    if (!this.mod || !out[0]) return true;
    const n = out[0].length, k = this.channels;
    for (let c = 0; c < k; c++) this.feed(c, inputs[0][c], null, n);
    this.feed(k, inputs[1] && inputs[1][0], parameters.knee, n);
    this.feed(k + 1, inputs[2] && inputs[2][0], parameters.cut, n);
    if (this.mod._velkor_web_process(n) !== 0) {
      this.port.postMessage({ error: 'velkor~ did not process the block' });
      this.mod = null;
      return true;
    }
    for (let c = 0; c < k; c++) out[c].set(this.heap.subarray(this.outputs[c], this.outputs[c] + n));
    if (this.lines.length) this.port.postMessage({ log: this.lines.splice(0) });
    if (this.scopeFrames > 0) this.record(n);
    return true;
  }

  // what each velkor~ took and gave, frame by frame, for the page's scope
  record(n) {
    const f = this.scopeFrames, k = this.channels;
    if (!this.scope || this.scope[0].input.length !== f) {
      const knee = new Float32Array(f), cut = new Float32Array(f);
      this.scope = Array.from({ length: k }, () => ({ input: new Float32Array(f), output: new Float32Array(f), knee, cut }));
      this.scopeAt = 0;
    }
    const take = Math.min(n, f - this.scopeAt);
    const copy = (to, from) => to.set(this.heap.subarray(from, from + take), this.scopeAt);
    this.scope.forEach((s, c) => { copy(s.input, this.inputs[c]); copy(s.output, this.outputs[c]); });
    copy(this.scope[0].knee, this.inputs[k]);
    copy(this.scope[0].cut, this.inputs[k + 1]);
    this.scopeAt += take;
    if (this.scopeAt === f) {
      this.port.postMessage({ scope: this.scope });
      this.scope = null;
    }
  }
}

registerProcessor('velkor', VelkorProcessor);
