"""Drives the page of build/web in Debian's headless Chromium through
chromedriver (python3-selenium), served by a private static server on
127.0.0.1.  Used by scripts/web render and by the browser tests.

    web.py render WEBDIR [--path P] [--knee K] [--cut C] [--mute] [--] IN OUT
    web.py render-jobs WEBDIR FILE   one render a line of FILE (its arguments), one browser
    web.py bench WEBDIR BENCH_JS...
"""
import array
import base64
import contextlib
import functools
import math
import http.server
import os
import shlex
import shutil
import struct
import sys
import tempfile
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


@contextlib.contextmanager
def serve(webdir):
    """A static server of WEBDIR on 127.0.0.1 (a free port); yields its URL."""
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass
    handler = functools.partial(Quiet, directory=webdir)
    httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    thread = threading.Thread(target=httpd.serve_forever, daemon=True)
    thread.start()
    try:
        yield 'http://127.0.0.1:%d/' % httpd.server_address[1]
    finally:
        httpd.shutdown()
        httpd.server_close()


@contextlib.contextmanager
def chromium(width=1280, height=1000):
    """Debian's chromium, headless, with a fresh profile; yields the driver."""
    profile = tempfile.mkdtemp(prefix='velkor-chromium-')
    opts = webdriver.ChromeOptions()
    opts.binary_location = shutil.which('chromium') or '/usr/bin/chromium'
    for flag in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update',
                 '--disable-sync', '--user-data-dir=' + profile,
                 '--window-size=%d,%d' % (width, height)):
        opts.add_argument(flag)
    if os.geteuid() == 0:
        # Chromium refuses to start its sandbox as root; CI runs as root.
        # The pages it opens are only our own, from 127.0.0.1.
        opts.add_argument('--no-sandbox')
    opts.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    service = Service(shutil.which('chromedriver') or '/usr/bin/chromedriver')
    driver = webdriver.Chrome(service=service, options=opts)
    try:
        driver.set_script_timeout(600)
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


# ---- WAV files: what the render reads and writes ----

class WavError(Exception):
    pass


def read_wav(path):
    """(rate, channels as lists of float32 bytes) of a PCM or float WAV."""
    with open(path, 'rb') as f:
        data = f.read()
    if len(data) < 12 or data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise WavError('%s: not a WAV file' % path)
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if cid == b'fmt ':
            fmt = body
        elif cid == b'data':
            samples = body
        at += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise WavError('%s: no fmt or data chunk' % path)
    tag, channels, rate = struct.unpack('<HHI', fmt[:8])
    bits = struct.unpack('<H', fmt[14:16])[0]
    if tag == 0xFFFE and len(fmt) >= 26:
        tag = struct.unpack('<H', fmt[24:26])[0]
    width = bits // 8
    if channels < 1 or not ((tag == 3 and bits == 32) or (tag == 1 and bits in (16, 24, 32))):
        raise WavError('%s: only 16/24/32-bit PCM and 32-bit float WAV are read' % path)
    frames = len(samples) // (width * channels)
    samples = samples[:frames * channels * width]
    def little(a):
        a.frombytes(samples)
        if sys.byteorder != 'little':
            a.byteswap()
        return a
    if tag == 3:
        values = little(array.array('f'))
    elif bits in (16, 32):
        scale = 1.0 / (1 << (bits - 1))
        values = array.array('f', (v * scale for v in little(array.array('h' if bits == 16 else 'i'))))
    else:
        values = array.array('f', (int.from_bytes(samples[i:i + 3], 'little', signed=True) / 8388608.0
                                   for i in range(0, len(samples), 3)))
    return rate, [values[c::channels].tobytes() for c in range(channels)]


def write_wav(path, rate, channels):
    """32-bit float WAV of CHANNELS (float32 bytes each), written beside
    PATH and moved into place when complete."""
    n = len(channels)
    frames = len(channels[0]) // 4 if channels else 0
    body = array.array('f', bytes(frames * n * 4))
    for c, data in enumerate(channels):
        one = array.array('f')
        one.frombytes(data)
        body[c::n] = one
    if sys.byteorder != 'little':
        body.byteswap()
    body = body.tobytes()
    fmt = struct.pack('<HHIIHH', 3, n, rate, rate * n * 4, n * 4, 32)
    fact = struct.pack('<I', frames)
    riff = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + \
        b'fact' + struct.pack('<I', 4) + fact + b'data' + struct.pack('<I', len(body)) + body
    tmp = path + '.part'
    with open(tmp, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', len(riff)) + riff)
    os.replace(tmp, path)


RENDER_JS = '''
const [rate, signal, knee, cut, mute, done] = arguments;
const f32 = (b64) => { const s = atob(b64); const u = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) u[i] = s.charCodeAt(i); return new Float32Array(u.buffer); };
const b64 = (f) => { const u = new Uint8Array(f.buffer, f.byteOffset, f.byteLength); let s = '';
  for (let i = 0; i < u.length; i += 32768) s += String.fromCharCode.apply(null, u.subarray(i, i + 32768));
  return btoa(s); };
const param = (p) => typeof p === 'string' ? f32(p) : f32(p.value)[0];
const args = [f32(signal), rate, param(knee), param(cut), mute];
const t0 = performance.now();
window.velkor.render(...args)
  .then((out) => done({ ms: performance.now() - t0, out: b64(out), path: window.velkor.render.path }),
        (e) => done({ error: String(e && e.message || e) }));
'''


def render_in(driver, rate, signal, knee, cut, mute=False):
    """SIGNAL (float32 bytes) shaped by the page's worklet; KNEE and CUT are
    floats or float32 bytes of the same length."""
    # a constant goes as the float32 it becomes (JSON has no NaN or inf)
    enc = lambda b: base64.b64encode(b).decode() if isinstance(b, (bytes, bytearray)) else \
        {'value': base64.b64encode(struct.pack('<f', b)).decode()}
    result = driver.execute_async_script(RENDER_JS, rate, enc(signal), enc(knee), enc(cut), mute)
    if 'error' in result:
        raise RuntimeError('the page could not render: ' + result['error'])
    render_in.ms = result['ms']
    return base64.b64decode(result['out']), result['path']


def param_arg(value, frames):
    """a number, or the first channel of a WAV file with at least FRAMES frames"""
    try:
        return float(value)
    except ValueError:
        pass
    _, chans = read_wav(value)
    if len(chans[0]) < frames * 4:
        raise WavError('%s is shorter than the input' % value)
    return chans[0][:frames * 4]


USAGE = 'usage: scripts/web render [--path portable|simd128] [--knee K] [--cut C] [--mute] [--] IN OUT'


class Usage(Exception):
    pass


def parse_render(rest):
    """(path, knee, cut, mute, IN, OUT) of render's arguments"""
    rest = list(rest)
    knee, cut, mute, files, path = '0.25', '0.5', False, [], None
    while rest:
        a = rest.pop(0)
        if a in ('--knee', '--cut', '--path') and rest:
            if a == '--knee':
                knee = rest.pop(0)
            elif a == '--cut':
                cut = rest.pop(0)
            else:
                path = rest.pop(0)
        elif a == '--mute':
            mute = True
        elif a == '--':
            files += rest
            rest = []
        elif a.startswith('-') and a != '-':
            raise Usage()
        else:
            files.append(a)
    if len(files) != 2 or path not in (None, 'portable', 'simd128'):
        raise Usage()
    return path, knee, cut, mute, files[0], files[1]


def render_jobs(webdir, jobs):
    """each job (render's arguments) in one browser; 0, 1 (a job failed) or 2"""
    try:
        jobs = [parse_render(j) for j in jobs]
    except Usage:
        print(USAGE, file=sys.stderr)
        return 2
    for path, knee, cut, mute, src, dst in jobs:
        if not os.path.isfile(src):
            print('render: %s: no such file' % src, file=sys.stderr)
            return 1
        if os.path.exists(dst) and os.path.samefile(src, dst):
            print('render: OUT is the input', file=sys.stderr)
            return 2
    status = 0
    with serve(webdir) as url, chromium() as driver:
        for path, knee, cut, mute, src, dst in jobs:
            try:
                rate, chans = read_wav(src)
                frames = len(chans[0]) // 4
                k, c = param_arg(knee, frames), param_arg(cut, frames)
                driver.get(url + ('?path=' + path if path else ''))
                out = [render_in(driver, rate, ch, k, c, mute) for ch in chans]
            except (OSError, WavError, RuntimeError) as e:
                print('render: %s' % e, file=sys.stderr)
                status = status or 1
                continue
            write_wav(dst, rate, [o for o, _ in out])
            print('render: %s: %d frames of %d channels at %d Hz through velkor~ in the page\'s worklet (%s path)'
                  % (dst, frames, len(chans), rate, out[0][1]))
    return status


def bench_cmd(args):
    """ns per sample of the kernels on each build's paths, in Chromium; then
    the time to render 30 s of audio through the page with each module"""
    webdir, benches = args[0], args[1:]
    with serve(webdir) as url, chromium() as driver:
        for js in benches:
            with open(js) as f:
                code = f.read()
            driver.get(url)
            lines = driver.execute_async_script('''
                const [code, done] = arguments; const lines = [];
                const Module = { print: (l) => lines.push(l), onExit: () => done(lines),
                                 postRun: () => setTimeout(() => done(lines), 0) };
                (new Function('Module', code))(Module);''', code)
            for line in lines:
                print('chromium kernels (%s build): %s ns/sample' % (os.path.basename(os.path.dirname(os.path.dirname(js))), line))
        rate, frames = 48000, 48000 * 30
        import random
        rnd = random.Random(1)
        signal = struct.pack('<%df' % frames, *(rnd.uniform(-1.5, 1.5) for _ in range(frames)))
        knee = struct.pack('<%df' % frames, *(0.2 + 0.1 * math.sin(i * 0.001) for i in range(frames)))
        for path in ('portable', 'simd128'):
            driver.get(url + '?path=' + path)
            best = None
            for _ in range(3):
                _, took = render_in(driver, rate, signal, knee, 0.5)
                t = render_in.ms / 1000
                best = t if best is None or t < best else best
            print('chromium OfflineAudioContext render of 30 s, knee a signal (%s path): %.3f s' % (took, best))
    return 0


if __name__ == '__main__':
    if len(sys.argv) > 2 and sys.argv[1] == 'render':
        sys.exit(render_jobs(sys.argv[2], [sys.argv[3:]]))
    if len(sys.argv) > 3 and sys.argv[1] == 'render-jobs':
        with open(sys.argv[3]) as f:
            sys.exit(render_jobs(sys.argv[2], [shlex.split(l) for l in f if l.strip()]))
    if len(sys.argv) > 2 and sys.argv[1] == 'bench':
        sys.exit(bench_cmd(sys.argv[2:]))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
