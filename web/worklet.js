// The AudioWorklet processor "velkor": Pd (libpd) with velkor~ inside, one
// instance per node.  scripts/web build puts emscripten's glue
// (createVelkorModule) in front of this file.
//
// Inputs: 0 the signal; 1 knee and 2 cut, each a signal that, when
// connected, takes the place of the AudioParam of the same name (a render
// feeds knee and cut per sample this way, including the values an
// AudioParam refuses: NaN, infinities).  Output 0: velkor~'s output.
// Messages in: {mute: bool}, {scope: frames} (how many frames of input and
// output pairs to post, 0 to stop).  Messages out: {ready}, {error},
// {log: lines Pd printed}, {scope: {input, output, knee, cut}}: what
// velkor~ took in and gave, frame by frame.  processorOptions: wasm (the
// module's bytes), mute, scope.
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
    this.scopeFrames = opts.scope || 0;
    this.scope = null;
    this.scopeAt = 0;
    this.lines = [];
    try {
      // the module compiles here, from the bytes the page fetched: the
      // worklet has no fetch, and a synchronous start means the first
      // quantum is already shaped
      const mod = { wasmBinary: opts.wasm, print: (l) => this.lines.push(l), printErr: (l) => this.lines.push(l) };
      createVelkorModule(mod);
      const status = mod._velkor_web_init(sampleRate);
      if (status !== 0) throw new Error(`Pd did not start (status ${status})`);
      if (opts.mute) mod._velkor_web_mute(1);
      this.mod = mod;
      this.heap = mod.HEAPF32;
      this.inputs = [0, 1, 2].map((c) => mod._velkor_web_input(c) >> 2);
      this.output = mod._velkor_web_output() >> 2;
      this.port.postMessage({ ready: true, path: mod.UTF8ToString(mod._velkor_web_path()),
                              log: this.lines.splice(0) });
    } catch (e) {
      this.port.postMessage({ error: String(e && e.message || e), log: this.lines.splice(0) });
    }
    this.port.onmessage = (e) => {
      const m = e.data;
      if (this.mod && 'mute' in m) this.mod._velkor_web_mute(m.mute ? 1 : 0);
      if ('scope' in m) this.scopeFrames = m.scope | 0;
    };
  }

  // one channel of an input into Pd's input buffer: a connected signal, or
  // the parameter (one value when it holds still)
  feed(slot, channel, param, n) {
    const at = this.inputs[slot];
    if (channel) this.heap.set(channel.subarray(0, n), at);
    else if (param.length === 1) this.heap.fill(param[0], at, at + n);
    else this.heap.set(param.subarray(0, n), at);
  }

  process(inputs, outputs, parameters) {
    const out = outputs[0][0];
    if (!this.mod || !out) return true;
    const n = out.length;
    const input = inputs[0][0];
    if (input) this.heap.set(input, this.inputs[0]);
    else this.heap.fill(0, this.inputs[0], this.inputs[0] + n);
    this.feed(1, inputs[1] && inputs[1][0], parameters.knee, n);
    this.feed(2, inputs[2] && inputs[2][0], parameters.cut, n);
    if (this.mod._velkor_web_process(n) !== 0) {
      this.port.postMessage({ error: 'velkor~ did not process the block' });
      this.mod = null;
      return true;
    }
    out.set(this.heap.subarray(this.output, this.output + n));
    if (this.lines.length) this.port.postMessage({ log: this.lines.splice(0) });
    if (this.scopeFrames > 0) this.record(n);
    return true;
  }

  // what velkor~ took and gave, frame by frame, for the page's scope
  record(n) {
    const f = this.scopeFrames;
    if (!this.scope || this.scope.input.length !== f) {
      this.scope = { input: new Float32Array(f), output: new Float32Array(f),
                     knee: new Float32Array(f), cut: new Float32Array(f) };
      this.scopeAt = 0;
    }
    const take = Math.min(n, f - this.scopeAt);
    const from = [this.inputs[0], this.output, this.inputs[1], this.inputs[2]];
    ['input', 'output', 'knee', 'cut'].forEach((k, i) =>
      this.scope[k].set(this.heap.subarray(from[i], from[i] + take), this.scopeAt));
    this.scopeAt += take;
    if (this.scopeAt === f) {
      this.port.postMessage({ scope: this.scope });
      this.scope = null;
    }
  }
}

registerProcessor('velkor', VelkorProcessor);
