#!/usr/bin/python3
"""Drives the page of build/web in Debian's headless Chromium through
chromedriver (python3-selenium), served by a private static server on
127.0.0.1.  Used by scripts/web render and by the browser tests.

    web.py engine WEBDIR CHANNELS RATE [--path P] [--mute]
                                     the render engine: frames of CHANNELS inputs, knee and cut
                                     (float32, interleaved) on stdin, the shaped frames on stdout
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
import io
import os
import shlex
import shutil
import struct
import sys
import tempfile
import threading

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service


# frames a chunk of the render engine carries each way: big enough that a
# chunk's start in the page (a context and a Pd per channel) is small
# against its rendering, small enough that memory stays flat
CHUNK_FRAMES = 1 << 19


class EngineError(Exception):
    pass


class Engine:
    """The driver's end of the page's render loop (velkor.stream in
    app.js): READ(n) gives up to n bytes of interleaved float32 frames
    (CHANNELS inputs, knee, cut), WRITE(bytes) takes the shaped frames
    (CHANNELS each).  One chunk is out at a time."""

    def __init__(self, channels, read, write):
        self.channels, self.read, self.write = channels, read, write
        self.pending = None
        self.frames = 0

    def next_in(self):
        if self.pending is not None:
            raise EngineError('the page asked for a chunk before it gave back the last')
        width = (self.channels + 2) * 4
        data = self.read(CHUNK_FRAMES * width)
        if len(data) % width:
            raise EngineError('the input ends within a frame')
        self.pending = len(data) // width
        return data

    def take_out(self, data):
        if self.pending is None or len(data) != self.pending * self.channels * 4:
            raise EngineError('the page gave back %d bytes for %s frames' % (len(data), self.pending))
        self.write(data)
        self.frames += self.pending
        self.pending = None


@contextlib.contextmanager
def serve(webdir, engine=None):
    """A static server of WEBDIR on 127.0.0.1 (a free port), and ENGINE's
    chunks at engine/in and engine/out; yields its URL."""
    class Handler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def reply(self, status, body, kind='application/octet-stream'):
            self.send_response(status)
            self.send_header('Content-Type', kind)
            self.send_header('Content-Length', str(len(body)))
            self.send_header('Cache-Control', 'no-store')
            self.end_headers()
            self.wfile.write(body)

        def engine_call(self, step):
            if engine is None:
                return self.reply(404, b'no render here', 'text/plain')
            try:
                self.reply(200, step())
            except (EngineError, OSError) as e:
                engine.error = engine.error or str(e)
                self.reply(500, str(e).encode(), 'text/plain')

        def do_GET(self):
            if self.path.split('?')[0] == '/engine/in':
                return self.engine_call(engine.next_in if engine else None)
            return super().do_GET()

        def do_POST(self):
            if self.path.split('?')[0] != '/engine/out':
                return self.reply(404, b'', 'text/plain')
            body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
            self.engine_call(lambda: engine.take_out(body) or b'')
    if engine is not None:
        engine.error = None
    handler = functools.partial(Handler, directory=webdir)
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
                 '--disable-sync', '--js-flags=--expose-gc', '--user-data-dir=' + profile,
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
        driver.set_script_timeout(24 * 3600)  # a render of any length streams in one call
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


# ---- WAV files: what the render reads and writes ----

class WavError(Exception):
    pass


class WavReader:
    """A PCM or float WAV file, read a chunk of frames at a time as float32:
    rate, channels, frames, and read(n) giving up to n frames as one
    float32 array per channel."""

    def __init__(self, path):
        self.f = open(path, 'rb')
        head = self.f.read(12)
        if len(head) < 12 or head[:4] != b'RIFF' or head[8:12] != b'WAVE':
            raise WavError('%s: not a WAV file' % path)
        fmt = None
        while True:
            h = self.f.read(8)
            if len(h) < 8:
                raise WavError('%s: no fmt or data chunk' % path)
            cid, size = h[:4], struct.unpack('<I', h[4:])[0]
            if cid == b'data' and fmt is not None:
                break
            body = self.f.read(size + (size & 1))
            if cid == b'fmt ':
                fmt = body[:size]
        tag, channels, rate = struct.unpack('<HHI', fmt[:8])
        bits = struct.unpack('<H', fmt[14:16])[0]
        if tag == 0xFFFE and len(fmt) >= 26:
            tag = struct.unpack('<H', fmt[24:26])[0]
        if channels < 1 or not ((tag == 3 and bits == 32) or (tag == 1 and bits in (16, 24, 32))):
            raise WavError('%s: only 16/24/32-bit PCM and 32-bit float WAV are read' % path)
        self.path, self.rate, self.channels, self.tag, self.bits = path, rate, channels, tag, bits
        self.width = bits // 8
        self.frames = size // (self.width * channels)
        self.left = self.frames

    def read(self, n):
        n = min(n, self.left)
        raw = self.f.read(n * self.width * self.channels)
        if len(raw) < n * self.width * self.channels:
            raise WavError('%s: shorter than its header says (it shrank?)' % self.path)
        self.left -= n
        if self.tag == 3:
            values = little(array.array('f'), raw)
        elif self.bits == 24:
            values = array.array('f', (int.from_bytes(raw[i:i + 3], 'little', signed=True) / 8388608.0
                                       for i in range(0, len(raw), 3)))
        else:
            scale = 1.0 / (1 << (self.bits - 1))
            values = array.array('f', (v * scale for v in little(array.array('h' if self.bits == 16 else 'i'), raw)))
        return [values[c::self.channels] for c in range(self.channels)]

    def close(self):
        self.f.close()


def little(a, raw):
    a.frombytes(raw)
    if sys.byteorder != 'little':
        a.byteswap()
    return a


def read_wav(path):
    """(rate, channels as float32 bytes) of a whole WAV file"""
    w = WavReader(path)
    try:
        return w.rate, [c.tobytes() for c in w.read(w.frames)]
    finally:
        w.close()


def wav_header(rate, channels, frames):
    """the header of a 32-bit float WAV of FRAMES frames"""
    size = frames * channels * 4
    fmt = struct.pack('<HHIIHH', 3, channels, rate, rate * channels * 4, channels * 4, 32)
    return b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 12 + 8 + size) + b'WAVE' + \
        b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'fact' + struct.pack('<II', 4, frames) + \
        b'data' + struct.pack('<I', size)


def write_wav(path, rate, channels):
    """32-bit float WAV of CHANNELS (float32 bytes each)"""
    n = len(channels)
    frames = len(channels[0]) // 4 if channels else 0
    body = array.array('f', bytes(frames * n * 4))
    for c, data in enumerate(channels):
        body[c::n] = little(array.array('f'), data)
    if sys.byteorder != 'little':
        body.byteswap()
    with open(path, 'wb') as f:
        f.write(wav_header(rate, n, frames) + body.tobytes())


# ---- the engine: what the page shapes, streamed through it ----

# chunks a page streams before the driver loads it afresh: Chromium frees
# what each chunk's offline worklets leave behind only with the page
PAGE_CHUNKS = 4

STREAM_JS = """
const [channels, rate, mute, chunks, done] = arguments;
const t0 = performance.now();
window.velkor.stream(channels, rate, mute, chunks)
  .then((r) => done({ path: r.path || null, more: r.more, ms: performance.now() - t0 }),
        (e) => done({ error: String(e && e.message || e) }));
"""


def stream_through(driver, url, engine, rate, mute=False, path=None):
    """ENGINE's frames through the page at URL (its module forced to PATH),
    PAGE_CHUNKS chunks a page; the path velkor~ took (None for no frames)"""
    took, stream_through.ms = None, 0
    while True:
        driver.get(url + ('?path=' + path if path else ''))
        result = driver.execute_async_script(STREAM_JS, engine.channels, rate, mute, PAGE_CHUNKS)
        if engine.error:
            raise EngineError(engine.error)
        if 'error' in result:
            raise RuntimeError('the page could not render: ' + result['error'])
        stream_through.ms += result['ms']
        took = result['path'] or took
        if not result['more']:
            return took


def shape(driver, webdir, rate, signal, knee, mute=False, path=None, cut=0.5):
    """SIGNAL (float32 bytes, one channel) shaped in the page of WEBDIR,
    with KNEE (float32 bytes as long) and a constant CUT: the float32 bytes
    and the path taken"""
    frames = len(signal) // 4
    frame = array.array('f', bytes(frames * 12))
    frame[0::3] = little(array.array('f'), signal)
    frame[1::3] = little(array.array('f'), knee)
    frame[2::3] = array.array('f', [cut]) * frames
    if sys.byteorder != 'little':
        frame.byteswap()
    src, out = io.BytesIO(frame.tobytes()), io.BytesIO()
    engine = Engine(1, src.read, out.write)
    with serve(webdir, engine) as url:
        took = stream_through(driver, url, engine, rate, mute, path)
    return out.getvalue(), took


def engine_cmd(args):
    """web.py engine WEBDIR CHANNELS RATE [--path P] [--mute]: frames on
    stdin, shaped frames on stdout; 0, or 1 with a message"""
    webdir, channels, rate = args[0], int(args[1]), int(args[2])
    path = args[args.index('--path') + 1] if '--path' in args else None
    mute = '--mute' in args
    out = sys.stdout.buffer

    def write(data):
        out.write(data)
        out.flush()
    engine = Engine(channels, sys.stdin.buffer.read, write)
    try:
        with serve(webdir, engine) as url, chromium() as driver:
            took = stream_through(driver, url, engine, rate, mute, path)
    except (EngineError, RuntimeError, OSError, WebDriverException) as e:
        print('web: %s' % str(e).splitlines()[0], file=sys.stderr)
        return 1
    print('web: %d frames through velkor~ in the page\'s worklet (%s path)' % (engine.frames, took), file=sys.stderr)
    return 0


class Param:
    """knee or cut of a render: a number, or the first channel of a WAV
    file with at least FRAMES frames, read FRAMES at a time"""

    def __init__(self, value, frames):
        self.reader = None
        try:
            self.value = float(value)
            return
        except ValueError:
            pass
        self.reader = WavReader(value)
        if self.reader.frames < frames:
            raise WavError('%s is shorter than the input' % value)

    def read(self, n):
        if self.reader is None:
            return array.array('f', [self.value]) * n
        return self.reader.read(n)[0]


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


def render_file(driver, webdir, job):
    """one render: IN's frames, with knee and cut, streamed through the page
    into OUT (written beside it, moved into place when complete)"""
    path, knee, cut, mute, src, dst = job
    reader = WavReader(src)
    k, c = Param(knee, reader.frames), Param(cut, reader.frames)
    n = reader.channels
    tmp = dst + '.part'

    def read(size):
        frames = reader.read(size // ((n + 2) * 4))
        if not frames[0]:
            return b''
        m = len(frames[0])
        frame = array.array('f', bytes(m * (n + 2) * 4))
        for ch, col in enumerate(frames + [k.read(m), c.read(m)]):
            frame[ch::n + 2] = col
        if sys.byteorder != 'little':
            frame.byteswap()
        return frame.tobytes()
    try:
        with open(tmp, 'wb') as out:
            out.write(wav_header(reader.rate, n, reader.frames))
            engine = Engine(n, read, out.write)
            with serve(webdir, engine) as u:
                took = stream_through(driver, u, engine, reader.rate, mute, path)
        if engine.frames != reader.frames:
            raise EngineError('%d of %d frames came back' % (engine.frames, reader.frames))
        os.replace(tmp, dst)
    finally:
        reader.close()
        if os.path.exists(tmp):
            os.unlink(tmp)
    return reader.frames, n, reader.rate, took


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
    with chromium() as driver:
        for job in jobs:
            try:
                frames, n, rate, took = render_file(driver, webdir, job)
            except (OSError, WavError, EngineError, RuntimeError, WebDriverException) as e:
                print('render: %s' % e, file=sys.stderr)
                status = status or 1
                continue
            print('render: %s: %d frames of %d channels at %d Hz through velkor~ in the page\'s worklet (%s path)'
                  % (job[5], frames, n, rate, took))
    return status


def bench_cmd(args):
    """ns per sample of the kernels on each build's paths, in Chromium; then
    the time to render 30 s of audio through the page with each module"""
    webdir, benches = args[0], args[1:]
    with chromium() as driver:
        with serve(webdir) as url:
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
            best = None
            for _ in range(3):
                _, took = shape(driver, webdir, rate, signal, knee, path=path)
                t = stream_through.ms / 1000
                best = t if best is None or t < best else best
            print('chromium render of 30 s streamed through the page, knee a signal (%s path): %.3f s' % (took, best))
    return 0


if __name__ == '__main__':
    if len(sys.argv) > 2 and sys.argv[1] == 'render':
        sys.exit(render_jobs(sys.argv[2], [sys.argv[3:]]))
    if len(sys.argv) > 3 and sys.argv[1] == 'render-jobs':
        with open(sys.argv[3]) as f:
            sys.exit(render_jobs(sys.argv[2], [shlex.split(l) for l in f if l.strip()]))
    if len(sys.argv) > 4 and sys.argv[1] == 'engine':
        sys.exit(engine_cmd(sys.argv[2:]))
    if len(sys.argv) > 2 and sys.argv[1] == 'bench':
        sys.exit(bench_cmd(sys.argv[2:]))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
