// The page's sound files (web/soundfile.js) held to scripts/render's: a
// table of WAV, AIFF and CAF inputs (plain and extensible, 16 and 24 bits and
// float, odd sizes, layouts, 0 frames, rates of 1 Hz to 192 kHz, chunks
// around the samples) each read by the page and written back at 16, 24
// and 32 bits must give the render's file byte for byte, with knee 2 and
// cut 3 (where velkor~ passes every sample of these files as it is).
// Files the render refuses, the page refuses too; a compressed file is
// left to the browser's decoder, at the rate the page finds in it.
//   node test_soundfile.js ROOT WORKDIR
// The render runs from VELKOR_BUILD_DIR's build (VELKOR_NO_BUILD=1).
'use strict';
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const [root, work] = process.argv.slice(2);
const sf = require(path.join(root, 'web', 'soundfile.js'));
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

// ---- the inputs, written here byte by byte ----
const le = (n, bytes) => { const b = Buffer.alloc(bytes); b.writeUIntLE(n, 0, bytes); return b; };
const be = (n, bytes) => { const b = Buffer.alloc(bytes); b.writeUIntBE(n, 0, bytes); return b; };
const chunk = (id, body, size = body.length, big = false) =>
  Buffer.concat([Buffer.from(id), big ? be(size, 4) : le(size, 4), body, Buffer.alloc(body.length & 1)]);

// sample i of channel c: full scale both ways, 0, -0, the smallest codes,
// a sine; floats also past full scale and subnormal
function value(i, c, float) {
  const special = float ? [0, -0, 1, -1, 1.5, -1.25, 1e-40, -3e-45, 2 ** -24] : [0, 1, -1, 1 / 32768, -1 / 32768, 32767 / 32768];
  return i < special.length ? special[(i + c) % special.length] : 0.9 * Math.sin(0.01 * i * (c + 1) + c);
}

// interleaved samples: CODE 'float', or bits 16 / 24 as codes, ENDIAN 'le' or 'be'
function samples(channels, frames, bits, endian = 'le') {
  const float = bits === 32, width = bits / 8;
  const out = Buffer.alloc(channels * frames * width);
  let at = 0;
  for (let i = 0; i < frames; i++)
    for (let c = 0; c < channels; c++, at += width) {
      const x = value(i, c, float);
      if (float) endian === 'le' ? out.writeFloatLE(x, at) : out.writeFloatBE(x, at);
      else {
        const q = Math.max(-(2 ** (bits - 1)), Math.min(2 ** (bits - 1) - 1, Math.round(x * 2 ** (bits - 1))));
        endian === 'le' ? out.writeIntLE(q, at, width) : out.writeIntBE(q, at, width);
      }
    }
  return out;
}

function wav({ channels = 2, rate = 48000, bits = 16, frames = 301, tag = bits === 32 ? 3 : 1, mask = null,
               before = [], after = [], body = null, claimed = null }) {
  const width = Math.ceil(bits / 8);
  let fmt = Buffer.concat([le(mask === null ? tag : 0xfffe, 2), le(channels, 2), le(rate, 4),
                           le(rate * channels * width, 4), le(channels * width, 2), le(bits, 2)]);
  if (mask !== null)
    fmt = Buffer.concat([fmt, le(22, 2), le(bits, 2), le(mask, 4), le(tag, 2),
                         Buffer.from('000000001000800000aa00389b71', 'hex')]);
  const data = body || samples(channels, frames, bits);
  const riff = Buffer.concat([Buffer.from('WAVE'), chunk('fmt ', fmt), ...before,
                              chunk('data', data, claimed === null ? data.length : claimed), ...after]);
  return Buffer.concat([Buffer.from('RIFF'), le(riff.length, 4), riff]);
}

// AIFF's 80-bit rate
function extended(rate) {
  const e = Math.floor(Math.log2(rate));
  const mant = BigInt(Math.round(rate * 2 ** (63 - e)));
  const b = Buffer.alloc(10);
  b.writeUInt16BE(16383 + e, 0);
  b.writeBigUInt64BE(mant, 2);
  return b;
}

// a layout chunk's body: a CoreAudio layout tag, no bitmap, no descriptions
const layoutTag = (code, n) => Buffer.concat([be(code * 65536 + n, 4), be(n === 0 ? 3 : 0, 4), be(0, 4)]);

function aiff({ channels = 2, rate = 44100, bits = 16, frames = 301, type = null, claimed = frames, offset = 0,
                chan = null }) {
  const endian = type === 'sowt' ? 'le' : 'be';
  let comm = Buffer.concat([be(channels, 2), be(claimed, 4), be(bits, 2), extended(rate)]);
  if (type) comm = Buffer.concat([comm, Buffer.from(type), Buffer.from([0, 0])]);
  const data = Buffer.concat([be(offset, 4), be(0, 4), Buffer.alloc(offset), samples(channels, frames, bits, endian)]);
  const form = Buffer.concat([Buffer.from(type ? 'AIFC' : 'AIFF'), chunk('COMM', comm, comm.length, true),
                              ...(chan ? [chunk('CHAN', chan, chan.length, true)] : []),
                              chunk('SSND', data, data.length, true)]);
  return Buffer.concat([Buffer.from('FORM'), be(form.length, 4), form]);
}

function caf({ channels = 2, rate = 44100, bits = 16, frames = 301, little = false, float = bits === 32,
               toEnd = false, chan = null }) {
  const desc = Buffer.alloc(32);
  desc.writeDoubleBE(rate, 0);
  desc.write('lpcm', 8);
  desc.writeUInt32BE((float ? 1 : 0) | (little ? 2 : 0), 12);
  desc.writeUInt32BE(channels * bits / 8, 16);
  desc.writeUInt32BE(1, 20);
  desc.writeUInt32BE(channels, 24);
  desc.writeUInt32BE(bits, 28);
  const data = Buffer.concat([Buffer.alloc(4), samples(channels, frames, bits, little ? 'le' : 'be')]);
  const size = Buffer.alloc(8);
  size.writeBigInt64BE(toEnd ? -1n : BigInt(data.length));
  const descSize = Buffer.alloc(8);
  descSize.writeBigInt64BE(32n);
  const chanSize = Buffer.alloc(8);
  chanSize.writeBigInt64BE(chan ? BigInt(chan.length) : 0n);
  return Buffer.concat([Buffer.from('caff'), be(1, 2), be(0, 2), Buffer.from('desc'), descSize, desc,
                        Buffer.from('data'), size, data, ...(chan ? [Buffer.from('chan'), chanSize, chan] : [])]);
}

const list = chunk('LIST', Buffer.concat([Buffer.from('INFO'), chunk('ISFT', Buffer.from('odd\0x'))]));
const inputs = {
  'mono-16.wav': wav({ channels: 1, rate: 44100 }),
  'stereo-16.wav': wav({}),
  'stereo-24-odd.wav': wav({ bits: 24, frames: 333, rate: 96000 }),
  'mono-24-odd.wav': wav({ channels: 1, bits: 24, frames: 77 }),
  'stereo-float.wav': wav({ bits: 32 }),
  'chunks-around.wav': wav({ before: [list, chunk('junk', Buffer.alloc(3))], after: [list] }),
  'ext-stereo-24.wav': wav({ bits: 24, mask: 0x3 }),
  'ext-5.1-16.wav': wav({ channels: 6, mask: 0x3f, frames: 64 }),
  'ext-quad-float.wav': wav({ channels: 4, bits: 32, tag: 3, mask: 0x33 }),
  'ext-mono-centre.wav': wav({ channels: 1, mask: 0x4 }),
  'ext-mask-0.wav': wav({ mask: 0 }),
  'ext-mask-too-few.wav': wav({ mask: 0x1 }),
  'ext-mask-too-many.wav': wav({ channels: 3, mask: 0x3f }),
  'ext-mask-high-bits.wav': wav({ mask: 0x80000000 }),
  'data-size-unfinished.wav': wav({ claimed: 0xffffffff, frames: 99 }),
  'zero-frames-16.wav': wav({ frames: 0 }),
  'zero-frames-ext.wav': wav({ frames: 0, mask: 0x3, bits: 32 }),
  'zero-frames-mono-float.wav': wav({ channels: 1, frames: 0, bits: 32 }),
  'rate-1.wav': wav({ channels: 1, rate: 1, frames: 5 }),
  'rate-2000.wav': wav({ channels: 1, rate: 2000, frames: 101 }),
  'rate-192000.wav': wav({ rate: 192000, frames: 1000 }),
  'aiff-16.aiff': aiff({}),
  'aiff-24-mono.aif': aiff({ channels: 1, bits: 24, frames: 99, rate: 22050 }),
  'aifc-sowt.aifc': aiff({ type: 'sowt', rate: 48000 }),
  'aifc-float.aifc': aiff({ type: 'fl32', bits: 32, channels: 3 }),
  'aifc-none-2000.aifc': aiff({ type: 'NONE', rate: 2000, channels: 1 }),
  'aiff-offset.aiff': aiff({ offset: 6 }),
  'aifc-offset-odd-mono.aifc': aiff({ type: 'sowt', channels: 1, offset: 3 }),
  'caf-16.caf': caf({}),
  'caf-24-little.caf': caf({ bits: 24, little: true, channels: 1, rate: 96000 }),
  'caf-float.caf': caf({ bits: 32, channels: 3 }),
  // layouts by their CoreAudio tag, as libsndfile writes and reads them:
  // whole, a file of fewer channels taking the first speakers, of more
  // having none for the rest; orders a WAV cannot name; unknown tags
  'aiff-5.1.aiff': aiff({ channels: 6, frames: 50, chan: layoutTag(121, 6) }),
  'aiff-stereo-float.aifc': aiff({ type: 'fl32', bits: 32, chan: layoutTag(101, 2) }),
  'aiff-5.1-tag-2-channels.aiff': aiff({ chan: layoutTag(121, 6) }),
  'aiff-stereo-tag-3-channels.aiff': aiff({ channels: 3, chan: layoutTag(101, 2) }),
  'aiff-c-l-r.aiff': aiff({ channels: 3, chan: layoutTag(114, 3) }),
  'aiff-c-l-r-tag-mono.aiff': aiff({ channels: 1, chan: layoutTag(114, 3) }),
  'aiff-mono-tag.aiff': aiff({ channels: 1, chan: layoutTag(100, 1) }),
  'aiff-tag-miscounted.aiff': aiff({ chan: layoutTag(101, 6) }),
  'aiff-bitmap-tag.aiff': aiff({ chan: layoutTag(1, 0) }),
  'caf-quad-float.caf': caf({ channels: 4, bits: 32, chan: layoutTag(108, 4) }),
  'caf-6.1.caf': caf({ channels: 7, bits: 24, frames: 40, chan: layoutTag(125, 7) }),
  'caf-dvd-18.caf': caf({ channels: 5, chan: layoutTag(138, 5) }),
};

const build = process.env.VELKOR_BUILD_DIR;
function render(args) {
  return spawnSync(path.join(root, 'scripts', 'render'), args, {
    env: { ...process.env, VELKOR_BUILD_DIR: build, VELKOR_NO_BUILD: '1' }, encoding: 'utf8',
  });
}

function firstDifference(a, b) {
  for (let i = 0; i < Math.min(a.length, b.length); i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : Math.min(a.length, b.length);
}

const asArrayBuffer = (buf) => buf.buffer.slice(buf.byteOffset, buf.byteOffset + buf.length);

for (const [name, bytes] of Object.entries(inputs)) {
  const file = path.join(work, name);
  fs.writeFileSync(file, bytes);
  let sound;
  try {
    sound = sf.read(asArrayBuffer(bytes));
  } catch (e) {
    check(false, `${name}: the page reads it (${e.message})`);
    continue;
  }
  for (const bits of [16, 24, 32]) {
    const out = path.join(work, `${path.parse(name).name}-${bits}.wav`);
    const r = render(['--knee', '2', '--cut', '3', '--bits', String(bits), file, out]);
    if (r.status !== 0) {
      check(false, `${name}: scripts/render --bits ${bits} renders it: ${r.stderr.trim()}`);
      continue;
    }
    const want = fs.readFileSync(out);
    const got = Buffer.from(sf.write(sound.data, sound.rate, bits === 32 ? 'float' : bits, sound.layout));
    const at = firstDifference(got, want);
    check(at < 0, `${name} at ${bits} bits: the page's WAV is the render's, byte for byte` +
      (at < 0 ? '' : ` (first difference at byte ${at} of ${want.length}; the page's has ${got.length})`));
  }
}

// what neither takes: the page's reason, and the render refuses too
const refused = [
  ['8-bit.wav', wav({ bits: 8, frames: 10 }), /8-bit WAV/],
  ['32-bit-integer.wav', wav({ bits: 32, tag: 1, frames: 10 }), /32-bit integer WAV/],
  ['64-bit-float.wav', wav({ bits: 64, tag: 3, frames: 10, body: Buffer.alloc(160) }), /64-bit float WAV/],
  ['mu-law.wav', wav({ bits: 8, tag: 7, frames: 10 }), /compressed WAV/],
  ['cut-short.wav', wav({ claimed: 2000 }), /claims 500 frames, but the file holds 301 frames/],
  ['cut-short.aiff', aiff({ claimed: 400 }), /claims 400 frames, but the file holds 301 frames/],
  ['65-channels.wav', wav({ channels: 65, frames: 2 }), /65 channels/],
  ['8-bit.aiff', aiff({ bits: 8, frames: 10 }), /8-bit AIFF/],
  ['32-bit-integer.caf', caf({ bits: 32, float: false, frames: 10 }), /32-bit integer CAF/],
  ['data-to-end.caf', caf({ toEnd: true }), /gives no size/],
];
for (const [name, bytes, why] of refused) {
  const file = path.join(work, name);
  fs.writeFileSync(file, bytes);
  let message = null;
  try {
    sf.read(asArrayBuffer(bytes));
  } catch (e) {
    message = e.message;
  }
  const r = render([file, path.join(work, `refused-${name}.wav`)]);
  check(message !== null && why.test(message) && r.status === 1,
        `${name}: the page refuses it (${message}) as the render does (exit ${r.status}: ${r.stderr.trim()})`);
}

// a compressed file goes to the browser's decoder, at the rate its
// stream holds (the decoder itself gives its context's): encoded by ffmpeg
const encoded = [['mp3', 44100, []], ['mp3', 22050, []], ['mp3', 8000, []], ['ogg', 44100, ['-c:a', 'libvorbis']],
                 ['opus', 48000, ['-c:a', 'libopus']], ['flac', 96000, []], ['m4a', 44100, []], ['aac', 32000, []]];
for (const [ext, rate, codec] of encoded) {
  const file = path.join(work, `tone-${rate}.${ext}`);
  const r = spawnSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `sine=frequency=440:duration=1:sample_rate=${rate}`,
                                 ...codec, '-ar', String(rate), file], { encoding: 'utf8' });
  if (r.status !== 0) {
    check(false, `ffmpeg makes ${path.basename(file)}: ${r.error || r.stderr}`);
    continue;
  }
  const bytes = asArrayBuffer(fs.readFileSync(file));
  const got = sf.nativeRate(bytes);
  check(sf.read(bytes) === null && got === rate, `${path.basename(file)} is left to the browser's decoder, at ${got} Hz`);
}

console.log(failures ? `soundfile: ${failures} checks failed` : 'soundfile: all checks passed');
process.exit(failures ? 1 : 0);
