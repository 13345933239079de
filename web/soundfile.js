// Sound files as scripts/render reads and writes them: WAV (plain or
// extensible), AIFF (or AIFF-C) and CAF of 16 or 24 bits or 32-bit float
// read by the render's rules (a b-bit code q is q/2^(b-1), a float is its own
// bits), and the WAV the render writes of the shaped samples, header and
// all.  The browser's decoder divides a positive 16-bit code by 32767, so
// the page reads these files itself.  A classic script for the page
// (globalThis.velkorSoundfile) and a module for node's unit test.
'use strict';
(function (api) {
  if (typeof module === 'object' && module.exports) module.exports = api;
  else globalThis.velkorSoundfile = api;
})((() => {
  // what Pd's sound files and the render take
  const MAX_CHANNELS = 64, MAX_RATE = 1536000;
  const GUID_TAIL = [0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71];

  const aOrAn = (w) => (/^[aeiou8]/i.test(w) ? `an ${w}` : `a ${w}`);
  const plural = (n, w) => `${n} ${w}${n === 1 ? '' : 's'}`;

  // The chunks of a RIFF (little-endian sizes) or FORM (big-endian) file
  // from offset 12, each {id, body, size}; an odd size is padded to even.
  function* chunks(v, little) {
    for (let at = 12; at + 8 <= v.byteLength;) {
      const size = v.getUint32(at + 4, little);
      yield { id: tag(v, at), body: at + 8, size };
      at += 8 + size + (size & 1);
    }
  }

  const tag = (v, at) => String.fromCharCode(v.getUint8(at), v.getUint8(at + 1), v.getUint8(at + 2), v.getUint8(at + 3));

  // The file's format, from its header: {kind, encoding, channels, rate,
  // bytes (a sample), float, little, layout, dataAt, claimed (frames the
  // header names; null: up to the file's end)}; null for no WAV, AIFF or
  // CAF.
  function header(v) {
    if (v.byteLength < 12) return null;
    const outer = tag(v, 0), inner = tag(v, 8);
    if (outer === 'RIFF' && inner === 'WAVE') return wavHeader(v);
    if (outer === 'FORM' && (inner === 'AIFF' || inner === 'AIFC')) return aiffHeader(v, inner === 'AIFC');
    if (outer === 'caff') return cafHeader(v);
    return null;
  }

  const pcmName = (bits, bytes) => (bits <= 8 ? '8-bit' : bytes === 2 ? '16-bit' : bytes === 3 ? '24-bit' : '32-bit integer');

  function wavHeader(v) {
    const h = { kind: 'WAV', little: true, layout: null };
    for (const c of chunks(v, true)) {
      if (c.id === 'fmt ' && c.body + 16 <= v.byteLength) {
        let code = v.getUint16(c.body, true);
        h.channels = v.getUint16(c.body + 2, true);
        h.rate = v.getUint32(c.body + 4, true);
        const bits = v.getUint16(c.body + 14, true);
        if (code === 0xfffe && c.size >= 40 && c.body + 40 <= v.byteLength) {
          h.layout = layoutOf(v.getUint32(c.body + 20, true), h.channels);
          code = v.getUint16(c.body + 24, true);
        }
        h.bytes = (bits + 7) >> 3;
        h.float = code === 3;
        h.encoding = code === 1 ? pcmName(bits, h.bytes) : code === 3 ? (h.bytes === 4 ? '32-bit float' : '64-bit float') : 'compressed';
      } else if (c.id === 'data' && h.encoding) {
        h.dataAt = c.body;
        h.claimed = c.size === 0xffffffff ? null : Math.floor(c.size / (h.bytes * h.channels));
      }
    }
    return complete(h, 'fmt', 'data');
  }

  function aiffHeader(v, compressed) {
    const h = { kind: 'AIFF', little: false, layout: null, float: false };
    for (const c of chunks(v, false)) {
      if (c.id === 'COMM' && c.body + 18 <= v.byteLength) {
        h.channels = v.getUint16(c.body);
        h.claimed = v.getUint32(c.body + 2);
        const bits = v.getUint16(c.body + 6);
        h.rate = extendedRate(v, c.body + 8);
        h.bytes = (bits + 7) >> 3;
        const type = compressed && c.body + 22 <= v.byteLength ? tag(v, c.body + 18) : 'NONE';
        h.little = type === 'sowt';
        h.float = type === 'fl32' || type === 'FL32';
        const pcm = ['NONE', 'twos', 'sowt'].includes(type);
        h.encoding = pcm ? pcmName(bits, h.bytes) : h.float ? '32-bit float' : type === 'fl64' || type === 'FL64' ? '64-bit float' : 'compressed';
      } else if (c.id === 'SSND' && h.encoding && c.body + 8 <= v.byteLength) {
        // its offset and block size come first
        h.dataAt = c.body + 8 + v.getUint32(c.body);
      } else if (c.id === 'CHAN' && c.body + 4 <= v.byteLength) h.tag = v.getUint32(c.body);
    }
    return complete(h, 'COMM', 'SSND');
  }

  // AIFF's sample rate, an 80-bit float, as libsndfile makes it an integer
  // (its mantissa's top 32 bits, shifted down: the fraction is dropped)
  function extendedRate(v, at) {
    const hi = v.getUint8(at), ex = v.getUint8(at + 1);
    if (hi & 0x80) return 0;
    if (hi <= 0x3f) return 1;
    if (hi > 0x40) return 0x4000000;
    if (ex > 0x1c) return 800000000;
    return Math.floor(v.getUint32(at + 2) / 2 ** (30 - ex));
  }

  // CAF: chunks with 64-bit sizes from offset 8, unpadded; the format in
  // desc (its rate a double, rounded), the samples in data after an edit
  // count.  A data size of -1 (to the file's end) libsndfile calls
  // malformed, so the render refuses it.
  function cafHeader(v) {
    const h = { kind: 'CAF', layout: null };
    for (let at = 8; at + 12 <= v.byteLength;) {
      const id = tag(v, at), body = at + 12, hi = v.getUint32(at + 4), size = hi * 2 ** 32 + v.getUint32(at + 8);
      if (id === 'desc' && body + 32 <= v.byteLength) {
        h.rate = Math.round(v.getFloat64(body));
        const flags = v.getUint32(body + 12);
        h.channels = v.getUint32(body + 24);
        const bits = v.getUint32(body + 28);
        h.bytes = h.channels ? Math.floor(v.getUint32(body + 16) / h.channels) : 0;
        h.float = (flags & 1) !== 0;
        h.little = (flags & 2) !== 0;
        h.encoding = tag(v, body + 8) !== 'lpcm' ? 'compressed' : !h.float ? pcmName(bits, h.bytes)
          : h.bytes === 4 ? '32-bit float' : '64-bit float';
      } else if (id === 'data' && h.encoding) {
        if (hi === 0xffffffff) throw new Error('a CAF file whose data chunk gives no size, which scripts/render does not read');
        h.dataAt = body + 4;
        h.claimed = Math.floor(Math.max(0, size - 4) / (h.bytes * h.channels));
      } else if (id === 'chan' && body + 4 <= v.byteLength) h.tag = v.getUint32(body);
      at = body + size;
    }
    return complete(h, 'desc', 'data');
  }

  // H once its format (in chunk FORMAT) and samples (in SAMPLES) are
  // found, with the layout its layout tag names
  function complete(h, format, samples) {
    if (!h.encoding) throw new Error(`${aOrAn(h.kind)} file with no format (no ${format} chunk)`);
    if (h.dataAt === undefined) throw new Error(`${aOrAn(h.kind)} file with no samples (no ${samples} chunk)`);
    if (h.tag !== undefined) h.layout = tagLayout(h.tag, h.channels);
    return h;
  }

  // the speakers libsndfile names in an extensible WAV's channel mask:
  // its lowest 18 bits
  const SPEAKERS = 18;

  // The speaker layout the render keeps of an extensible WAV's MASK: a
  // speaker for each channel from the mask's lowest bits up, as libsndfile
  // reads it; null for a mask of 0 (no layout); false for one that names
  // fewer speakers than there are channels, a layout libsndfile reads but
  // cannot write (the render's OUT then has none).
  function layoutOf(mask, channels) {
    if (mask === 0) return null;
    let out = 0, n = 0;
    for (let bit = 0; bit < SPEAKERS && n < channels; bit++)
      if (mask & (1 << bit)) { out |= 1 << bit; n++; }
    return n === channels ? out >>> 0 : false;
  }

  // The CoreAudio layout tags (tag >> 16: the kind; tag & 0xffff: its
  // channels) that libsndfile reads from an AIFF's CHAN or a CAF's chan
  // chunk, each kind's speakers as bits of a WAV channel mask (NO: one a
  // WAV cannot name).  A file of fewer channels than its tag takes the
  // first speakers; of more, none for the rest.
  const [L, R, C, LFE, LS, RS, CS, NO] = [0, 1, 2, 3, 4, 5, 8, -1];
  const LAYOUT_TAGS = {
    100: [NO], 101: [L, R], 102: [L, R], 107: [NO, NO, NO, NO], 108: [L, R, LS, RS], 109: [L, R, LS, RS, C],
    113: [L, R, C], 114: [C, L, R], 115: [L, R, C, CS], 116: [C, L, R, CS], 117: [L, R, C, LS, RS],
    118: [L, R, LS, RS, C], 119: [L, C, R, LS, RS], 120: [C, L, R, LS, RS], 121: [L, R, C, LFE, LS, RS],
    122: [L, R, LS, RS, C, LFE], 123: [L, C, R, LS, RS, LFE], 124: [C, L, R, LS, RS, LFE],
    125: [L, R, C, LFE, LS, RS, CS], 131: [L, R, CS], 132: [L, R, LS, RS], 133: [L, R, LFE], 134: [L, R, LFE, CS],
    135: [L, R, LFE, LS, RS], 136: [L, R, C, LFE], 137: [L, R, C, LFE, CS], 138: [L, R, LS, RS, LFE],
    139: [L, R, LS, RS, C, CS], 141: [C, L, R, LS, RS, CS], 142: [C, L, R, LS, RS, CS, LFE],
  };

  // The layout (as layoutOf gives it) that layout tag TAG gives a file of
  // CHANNELS: a WAV mask of its speakers in the mask's order, else false
  function tagLayout(tag, channels) {
    const speakers = LAYOUT_TAGS[tag >>> 16];
    if (!speakers || (tag & 0xffff) !== speakers.length) return null;
    if (channels > speakers.length) return false;
    let mask = 0, last = -1;
    for (const bit of speakers.slice(0, channels)) {
      if (bit <= last) return false;
      mask |= 1 << bit;
      last = bit;
    }
    return mask;
  }

  // BYTES (an ArrayBuffer) as a WAV, AIFF or CAF file, by the render's
  // rules: {kind, encoding, channels, rate, frames, layout, data}, data a
  // Float32Array a channel, from ALLOC(channels, frames, rate) if given
  // (so the samples can go straight into an AudioBuffer); layout as
  // layoutOf gives it.  Null when BYTES are none of these; an Error saying
  // why for a file the render refuses too.
  function read(bytes, alloc = (n, frames) => Array.from({ length: n }, () => new Float32Array(frames))) {
    const v = new DataView(bytes);
    const h = header(v);
    if (!h) return null;
    const { kind, encoding, channels, rate } = h;
    if (!['16-bit', '24-bit', '32-bit float'].includes(encoding))
      throw new Error(`${aOrAn(encoding)} ${kind} file, which neither the page nor scripts/render reads`);
    if (channels < 1 || channels > MAX_CHANNELS)
      throw new Error(`${plural(channels, 'channel')}, but Pd's sound files hold 1 to ${MAX_CHANNELS}`);
    if (!(rate >= 1 && rate <= MAX_RATE)) throw new Error(`a sample rate of ${rate} Hz, beyond what Pd runs at`);
    const frameBytes = h.bytes * channels;
    const held = Math.max(0, Math.floor((v.byteLength - h.dataAt) / frameBytes));
    if (h.claimed !== null && h.claimed > held)
      throw new Error(`its header claims ${plural(h.claimed, 'frame')}, but the file holds ${plural(held, 'frame')} (cut short?)`);
    const frames = h.claimed === null ? held : h.claimed;
    const data = alloc(channels, frames, rate);
    const { little } = h;
    for (let c = 0; c < channels; c++) {
      const out = data[c];
      let at = h.dataAt + c * h.bytes;
      if (h.float) {
        // the bits as stored, NaN's payload too
        const bits = new Uint32Array(out.buffer, out.byteOffset, frames);
        for (let i = 0; i < frames; i++, at += frameBytes) bits[i] = v.getUint32(at, little);
      } else if (h.bytes === 2) {
        for (let i = 0; i < frames; i++, at += frameBytes) out[i] = v.getInt16(at, little) / 32768;
      } else {
        const [lo, hi] = little ? [0, 2] : [2, 0];
        for (let i = 0; i < frames; i++, at += frameBytes)
          out[i] = ((v.getInt8(at + hi) << 16) | (v.getUint8(at + 1) << 8) | v.getUint8(at + lo)) / 8388608;
      }
    }
    return { kind, encoding, channels, rate, frames, layout: h.layout, data };
  }

  // The sample rate of a compressed file's stream, which the browser's
  // decoder does not tell (it decodes to its context's rate): MP3 (after
  // an ID3v2 tag), AAC in ADTS or MP4, Ogg Vorbis, Opus (which decodes at
  // 48 kHz) and FLAC; 0 for any other file.
  function nativeRate(bytes) {
    const b = new Uint8Array(bytes);
    const text = (at, n) => String.fromCharCode(...b.subarray(at, at + n));
    const u32 = (at, little) => new DataView(b.buffer, b.byteOffset + at, 4).getUint32(0, little);
    const streaminfo = (at) => (b[at + 10] << 12) | (b[at + 11] << 4) | (b[at + 12] >> 4);
    if (b.length < 64) return 0;
    if (text(0, 4) === 'fLaC') return streaminfo(8);
    if (text(0, 4) === 'OggS') {
      const packet = 27 + b[26]; // past the page's header and segment table
      if (text(packet, 7) === '\x01vorbis') return u32(packet + 12, true);
      if (text(packet, 8) === 'OpusHead') return 48000;
      if (text(packet, 5) === '\x7fFLAC') return streaminfo(packet + 17);
      return 0;
    }
    if (text(4, 4) === 'ftyp') {
      // the audio sample entry: its rate a 16.16 number, 28 bytes into it
      for (let at = b.indexOf(0x6d, 8); at > 0 && at + 30 < b.length; at = b.indexOf(0x6d, at + 1))
        if (text(at, 4) === 'mp4a') return (b[at + 28] << 8) | b[at + 29];
      return 0;
    }
    let at = text(0, 3) === 'ID3' ? 10 + (b[5] & 0x10 ? 10 : 0) +
      ((b[6] & 0x7f) << 21 | (b[7] & 0x7f) << 14 | (b[8] & 0x7f) << 7 | (b[9] & 0x7f)) : 0;
    // the first frame header: 11 bits set, then what a frame can say
    for (const end = Math.min(b.length - 4, at + 65536); at < end; at++) {
      if (b[at] !== 0xff || (b[at + 1] & 0xe0) !== 0xe0) continue;
      const version = (b[at + 1] >> 3) & 3, layer = (b[at + 1] >> 1) & 3;
      if (layer === 0 && (b[at + 1] & 0xf6) === 0xf0) {
        const adts = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];
        const rate = adts[(b[at + 2] >> 2) & 15];
        if (rate) return rate;
        continue;
      }
      const index = (b[at + 2] >> 2) & 3, bitrate = b[at + 2] >> 4;
      if (version === 1 || layer === 0 || index === 3 || bitrate === 15) continue;
      return [44100, 48000, 32000][index] / (version === 3 ? 1 : version === 2 ? 2 : 4);
    }
    return 0;
  }

  // A sample X as a B-bit PCM code, the render's rule: x·2^(B−1) rounded,
  // halves away from zero; beyond full scale the full-scale code of its
  // sign; NaN is 0.
  function pcmCode(x, bits) {
    if (Number.isNaN(x)) return 0;
    const full = 2 ** (bits - 1);
    const q = Math.sign(x) * Math.round(Math.abs(x) * full);
    return Math.max(-full, Math.min(full - 1, q));
  }

  // CHANNELS (Float32Arrays of one length) at RATE as the WAV file
  // scripts/render writes of them: BITS 16 or 24 (PCM by pcmCode) or
  // 'float'; LAYOUT the input's, as read() gives it.  The render's float
  // file is Pd's own, with its extensible format and the layout's mask in
  // it, but for 0 frames or a layout it cannot keep, which libsndfile
  // writes (with the room its PEAK chunk took kept as a PAD chunk);
  // libsndfile's PCM is a plain format, extensible (with a fact chunk)
  // where there is a layout.
  function write(channels, rate, bits, layout = null) {
    const n = channels.length, frames = n ? channels[0].length : 0;
    const float = bits === 'float' || bits === 32, width = float ? 4 : bits / 8;
    const mask = layout || null;
    const pd = float && frames > 0 && layout !== false;
    const extensible = pd || mask !== null;
    const fmtSize = extensible ? 40 : 16;
    const fact = extensible || float ? 12 : 0;
    const pad = float && !pd ? 8 + 8 + 8 * n : 0;
    const dataSize = frames * n * width;
    const buf = new ArrayBuffer(12 + 8 + fmtSize + fact + pad + 8 + dataSize + (dataSize & 1));
    const v = new DataView(buf);
    let at = 0;
    const chars = (s) => { for (const ch of s) v.setUint8(at++, ch.charCodeAt(0)); };
    const u16 = (x) => { v.setUint16(at, x, true); at += 2; };
    const u32 = (x) => { v.setUint32(at, x, true); at += 4; };
    chars('RIFF'); u32(buf.byteLength - 8); chars('WAVE');
    chars('fmt '); u32(fmtSize); u16(extensible ? 0xfffe : float ? 3 : 1); u16(n); u32(rate);
    u32(rate * n * width); u16(n * width); u16(width * 8);
    if (extensible) {
      u16(22); u16(width * 8); u32(mask || 0); u16(float ? 3 : 1);
      for (const b of GUID_TAIL) v.setUint8(at++, b);
    }
    if (fact) { chars('fact'); u32(4); u32(frames); }
    if (pad) { chars('PAD '); u32(pad - 8); at += pad - 8; }
    chars('data'); u32(dataSize);
    const start = at, step = n * width;
    for (let c = 0; c < n; c++) {
      const x = channels[c];
      let p = start + c * width;
      if (float) {
        const bitsOf = new Uint32Array(x.buffer, x.byteOffset, frames);
        for (let i = 0; i < frames; i++, p += step) v.setUint32(p, bitsOf[i], true);
      } else if (bits === 16) {
        for (let i = 0; i < frames; i++, p += step) v.setInt16(p, pcmCode(x[i], 16), true);
      } else {
        for (let i = 0; i < frames; i++, p += step) {
          const q = pcmCode(x[i], 24);
          v.setUint8(p, q & 0xff); v.setInt16(p + 1, q >> 8, true);
        }
      }
    }
    return new Uint8Array(buf);
  }

  return { read, write, pcmCode, nativeRate };
})());
