"""Drives the page of build/web in Debian's headless Chromium through
chromedriver (python3-selenium), served by a private static server on
127.0.0.1.  Used by scripts/web render and by the browser tests.

    web.py render WEBDIR [--knee K] [--cut C] [--mute] [--] IN OUT
"""
import base64
import contextlib
import functools
import http.server
import os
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
    out = [bytearray() for _ in range(channels)]
    pack = struct.Struct('<f')
    for i in range(frames * channels):
        raw = samples[i * width:(i + 1) * width]
        if tag == 3:
            out[i % channels] += raw
        else:
            v = int.from_bytes(raw, 'little', signed=True)
            out[i % channels] += pack.pack(v / float(1 << (bits - 1)))
    return rate, [bytes(c) for c in out]


def write_wav(path, rate, channels):
    """32-bit float WAV of CHANNELS (float32 bytes each), written beside
    PATH and moved into place when complete."""
    n = len(channels)
    frames = len(channels[0]) // 4 if channels else 0
    body = bytearray(frames * n * 4)
    for c, data in enumerate(channels):
        for i in range(frames):
            at = (i * n + c) * 4
            body[at:at + 4] = data[i * 4:i * 4 + 4]
    fmt = struct.pack('<HHIIHH', 3, n, rate, rate * n * 4, n * 4, 32)
    fact = struct.pack('<I', frames)
    riff = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + \
        b'fact' + struct.pack('<I', 4) + fact + b'data' + struct.pack('<I', len(body)) + bytes(body)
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
window.velkor.render(f32(signal), rate, param(knee), param(cut), mute)
  .then((out) => done({ out: b64(out) }), (e) => done({ error: String(e && e.message || e) }));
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
    return base64.b64decode(result['out'])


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


def render_cmd(args):
    usage = 'usage: scripts/web render [--knee K] [--cut C] [--mute] [--] IN OUT'
    webdir, rest = args[0], args[1:]
    knee, cut, mute, files = '0.25', '0.5', False, []
    while rest:
        a = rest.pop(0)
        if a in ('--knee', '--cut') and rest:
            if a == '--knee':
                knee = rest.pop(0)
            else:
                cut = rest.pop(0)
        elif a == '--mute':
            mute = True
        elif a == '--':
            files += rest
            rest = []
        elif a.startswith('-') and a != '-':
            print(usage, file=sys.stderr)
            return 2
        else:
            files.append(a)
    if len(files) != 2:
        print(usage, file=sys.stderr)
        return 2
    src, dst = files
    if os.path.exists(dst) and os.path.samefile(src, dst):
        print('render: OUT is the input', file=sys.stderr)
        return 2
    try:
        rate, chans = read_wav(src)
        frames = len(chans[0]) // 4
        k, c = param_arg(knee, frames), param_arg(cut, frames)
    except (OSError, WavError) as e:
        print('render: %s' % e, file=sys.stderr)
        return 1
    with serve(webdir) as url, chromium() as driver:
        driver.get(url)
        out = [render_in(driver, rate, ch, k, c, mute) for ch in chans]
    write_wav(dst, rate, out)
    print('render: %s: %d frames of %d channels at %d Hz through velkor~ in the page\'s worklet'
          % (dst, frames, len(chans), rate))
    return 0


if __name__ == '__main__':
    if len(sys.argv) > 2 and sys.argv[1] == 'render':
        sys.exit(render_cmd(sys.argv[2:]))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
