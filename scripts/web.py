#!/usr/bin/python3
"""Drives the page of build/web in Debian's headless Chromium through
chromedriver (python3-selenium), served by a private static server on
127.0.0.1: the browser's part of the web render engine (the render's front
end, tools/render, runs it), and of the browser tests and the benchmark.

    web.py engine WEBDIR CHANNELS RATE [--path P] [--mute] [--tmp DIR]
        frames of CHANNELS inputs, knee and cut (float32 in this machine's
        order, interleaved) on stdin, the shaped frames (CHANNELS each) on
        stdout; the last line on stderr says how many went through and
        velkor~'s path, or why not (exit 1).  DIR, which must not exist,
        becomes the browser's folder (its profile and temporary files),
        removed at the end
    web.py bench WEBDIR BENCH_JS...
"""
import ctypes
import os
import signal
import sys


def end_with_parent():
    """The render that runs this driver starts it to die with it, but a
    driver killed outright would leave chromedriver and the browser behind:
    a TERM instead (Linux's parent-death signal), or the render's own, ends
    the driver as an exit does, closing the browser and removing its folder
    first.  Set before anything else, so that a TERM finds it there; once
    the driver is ending, further signals wait."""
    def ending(*_):
        for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(s, signal.SIG_IGN)
        sys.exit(1)
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, ending)
    try:
        ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (AttributeError, OSError):
        pass  # not Linux: the render's TERM still ends it
    if os.getppid() == 1:
        sys.exit(1)


if __name__ == '__main__' and sys.argv[1:2] == ['engine']:
    end_with_parent()

import array  # noqa: E402
import contextlib  # noqa: E402
import functools  # noqa: E402
import hmac  # noqa: E402
import math  # noqa: E402
import http.server  # noqa: E402
import io  # noqa: E402
import secrets  # noqa: E402
import shutil  # noqa: E402
import struct  # noqa: E402
import tempfile  # noqa: E402
import threading  # noqa: E402

try:
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.chrome.service import Service
except ImportError as e:
    print('web: cannot drive the browser without python3-selenium (%s)' % e, file=sys.stderr)
    sys.exit(1)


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
    chunks at engine/in and engine/out; yields its URL.  Every user of the
    machine reaches that port, so it answers only requests under a secret
    first folder of its URL, fresh from the system's random source each
    time, and refuses the rest (403): only the page it was opened for
    reads IN or gives back OUT."""
    key = secrets.token_urlsafe(32)

    class Handler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def parse_request(self):
            if not super().parse_request():
                return False
            given, slash, rest = self.path[1:].partition('/')
            # in constant time: the answer tells nothing of how much was right
            if not (hmac.compare_digest(given.encode(), key.encode()) and slash):
                self.close_connection = True
                self.reply(403, b'', 'text/plain')
                return False
            self.path = '/' + rest
            return True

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
        yield 'http://127.0.0.1:%d/%s/' % (httpd.server_address[1], key)
    finally:
        httpd.shutdown()
        httpd.server_close()


def end_group():
    """Ends what is left of this driver's process group (the render made it
    its leader): a browser whose chromedriver died is no child of ours."""
    me = os.getpid()
    for p in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open('/proc/%s/stat' % p) as f:
                if int(p) != me and int(f.read().rsplit(')', 1)[1].split()[2]) == me:
                    os.kill(int(p), signal.SIGKILL)
        except (OSError, ValueError, IndexError):
            pass


@contextlib.contextmanager
def chromium(width=1280, height=1000, folder=None, leader=False):
    """Debian's chromium, headless, with a fresh profile; yields the driver.
    Its profile and its temporary files (TMPDIR) lie in FOLDER, made here
    (which must not exist yet) or else a fresh one in TMPDIR, and removed
    with all in it at the end, however the driver ends; LEADER: this
    process leads its group (the render made it so), and what is left of
    the group is ended first.  DevTools on a pipe, not on a port of
    127.0.0.1 that every user of the machine could drive it by."""
    made = None
    try:
        # within the try: a TERM may come between any two steps
        made = os.mkdir(folder, 0o700) or folder if folder else tempfile.mkdtemp(prefix='velkor-chromium-')
        tmp = os.path.join(made, 't')
        os.mkdir(tmp)
        # Chromium's socket (TMPDIR/.org.chromium.Chromium.XXXXXX/SingletonSocket)
        # must fit a socket's 107 bytes, or the browser does not start: in a
        # longer TMPDIR its folders lie beside ours
        if len(os.fsencode(tmp)) + 46 > 107:
            tmp = tempfile.gettempdir()
        with chromium_in(width, height, os.path.join(made, 'profile'), tmp) as driver:
            yield driver
    finally:
        if leader:
            end_group()
        if made:
            shutil.rmtree(made, ignore_errors=True)


@contextlib.contextmanager
def chromium_in(width, height, profile, tmp):
    opts = webdriver.ChromeOptions()
    opts.binary_location = shutil.which('chromium') or '/usr/bin/chromium'
    for flag in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update',
                 '--disable-sync', '--js-flags=--expose-gc', '--user-data-dir=' + profile,
                 '--remote-debugging-pipe', '--window-size=%d,%d' % (width, height)):
        opts.add_argument(flag)
    if os.geteuid() == 0:
        # Chromium refuses to start its sandbox as root; CI runs as root.
        # The pages it opens are only our own, from 127.0.0.1.
        opts.add_argument('--no-sandbox')
    opts.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    service = Service(shutil.which('chromedriver') or '/usr/bin/chromedriver', env=dict(os.environ, TMPDIR=tmp))
    driver = webdriver.Chrome(service=service, options=opts)
    try:
        driver.set_script_timeout(24 * 3600)  # a render of any length streams in one call
        yield driver
    finally:
        try:
            driver.quit()
        except Exception:  # chromedriver gone: the browser is ended as the rest of the group
            with contextlib.suppress(Exception):
                service.stop()


def little(a, raw):
    """A (an array) with RAW's little-endian values"""
    a.frombytes(raw)
    if sys.byteorder != 'little':
        a.byteswap()
    return a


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
    """web.py engine WEBDIR CHANNELS RATE [--path P] [--mute] [--tmp DIR]:
    frames on stdin, shaped frames on stdout; 0, or 1 with a message"""
    webdir, channels, rate = args[0], int(args[1]), int(args[2])
    path = args[args.index('--path') + 1] if '--path' in args else None
    folder = args[args.index('--tmp') + 1] if '--tmp' in args else None
    mute = '--mute' in args
    out = sys.stdout.buffer

    def write(data):
        out.write(data)
        out.flush()
    engine = Engine(channels, sys.stdin.buffer.read, write)
    try:
        with serve(webdir, engine) as url, chromium(folder=folder, leader=os.getpgrp() == os.getpid()) as driver:
            took = stream_through(driver, url, engine, rate, mute, path)
    except (EngineError, RuntimeError, OSError, WebDriverException) as e:
        print('web: %s' % str(e).splitlines()[0], file=sys.stderr)
        return 1
    print('web: %d frames through velkor~ in the page\'s worklet (%s path)' % (engine.frames, took), file=sys.stderr)
    return 0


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
    if len(sys.argv) > 4 and sys.argv[1] == 'engine':
        sys.exit(engine_cmd(sys.argv[2:]))
    if len(sys.argv) > 2 and sys.argv[1] == 'bench':
        sys.exit(bench_cmd(sys.argv[2:]))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
