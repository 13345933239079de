#!/usr/bin/python3
"""Drives the page of build/web in Debian's headless Chromium, served by a
private static server on 127.0.0.1: the browser's part of the web render
engine (the render's front end, tools/render, runs it), over the
browser's DevTools pipe, and of the browser tests and the benchmark,
through chromedriver (python3-selenium).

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
    driver killed outright would leave the browser behind:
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
import fcntl  # noqa: E402
import functools  # noqa: E402
import hmac  # noqa: E402
import math  # noqa: E402
import http.server  # noqa: E402
import io  # noqa: E402
import json  # noqa: E402
import secrets  # noqa: E402
import shutil  # noqa: E402
import struct  # noqa: E402
import subprocess  # noqa: E402
import tempfile  # noqa: E402
import threading  # noqa: E402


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
    its leader): the helpers of a browser that died, or of one whose
    chromedriver died, are no children of ours."""
    me = os.getpid()
    for p in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open('/proc/%s/stat' % p) as f:
                if int(p) != me and int(f.read().rsplit(')', 1)[1].split()[2]) == me:
                    os.kill(int(p), signal.SIGKILL)
        except (OSError, ValueError, IndexError):
            pass


@contextlib.contextmanager
def chromium(width=1280, height=1000, folder=None, leader=False, pipe=False):
    """Debian's chromium, headless, with a fresh profile; yields what drives
    it: chromedriver's (selenium's) driver, or with PIPE a Pipe, which
    does only what the render engine asks and needs no chromedriver, whose
    port on 127.0.0.1 any user of the machine could drive it by.  Its
    profile and its temporary files (TMPDIR) lie in FOLDER, made here (which
    must not exist yet) or else a fresh one in TMPDIR, and removed with all
    in it at the end, however the driver ends; LEADER: this process leads
    its group (the render made it so), and what is left of the group is
    ended first."""
    made = None
    try:
        # within the try: a TERM may come between any two steps
        made = os.mkdir(folder, 0o700) or folder if folder else tempfile.mkdtemp(prefix='velkor-chromium-')
        tmp = os.path.join(made, 't')
        os.mkdir(tmp)
        # Chromium's socket must fit a socket's 107 bytes, or the browser
        # does not start: in a longer TMPDIR its folders lie beside ours
        if len(os.fsencode(tmp)) + len('/org.chromium.Chromium.XXXXXX/SingletonSocket') > 107:
            tmp = tempfile.gettempdir()
        flags = browser_flags(width, height, os.path.join(made, 'profile'))
        env = dict(os.environ, TMPDIR=tmp)
        with (Pipe(flags, env, os.path.join(made, 'browser.log')) if pipe else selenium_driver(flags, env)) as driver:
            yield driver
    finally:
        if leader:
            end_group()
        if made:
            shutil.rmtree(made, ignore_errors=True)


def browser_flags(width, height, profile):
    """Chromium's flags: headless, PROFILE, its DevTools on a pipe (the
    descriptors 3 and 4), not on a port of 127.0.0.1"""
    flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update',
             '--disable-sync', '--js-flags=--expose-gc', '--user-data-dir=' + profile,
             '--remote-debugging-pipe', '--window-size=%d,%d' % (width, height)]
    if os.geteuid() == 0:
        # Chromium refuses to start its sandbox as root; CI runs as root.
        # The pages it opens are only our own, from 127.0.0.1.
        flags.append('--no-sandbox')
    return flags


def browser_binary():
    return shutil.which('chromium') or '/usr/bin/chromium'


@contextlib.contextmanager
def selenium_driver(flags, env):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    opts = webdriver.ChromeOptions()
    opts.binary_location = browser_binary()
    for flag in flags:
        opts.add_argument(flag)
    opts.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    service = Service(shutil.which('chromedriver') or '/usr/bin/chromedriver', env=env)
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


class Pipe:
    """Chromium driven over its DevTools pipe (JSON messages ended by a NUL,
    commands in on its descriptor 3, answers and events out on 4): one
    page, loaded (get) and given a script that calls back (as selenium's
    execute_async_script).  A browser that dies ends the pipe, and the
    next step fails at once, with the browser's own last fatal line (its
    stderr goes to LOG)."""

    def __init__(self, flags, env, log):
        to_browser, from_browser = os.pipe(), os.pipe()
        self.log = log
        # bash puts the browser's ends on 3 and 4 (from 10 and up, so that
        # neither is put over the other), then becomes the browser
        ends = [fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10) for fd in (to_browser[0], from_browser[1])]
        with open(log, 'wb') as err:
            move = 'exec 3<&%d 4>&%d %d<&- %d>&- "$@"' % (ends[0], ends[1], ends[0], ends[1])
            self.proc = subprocess.Popen(['/bin/bash', '-c', move, 'bash', browser_binary()] + flags + ['about:blank'],
                                         env=env, pass_fds=ends, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=err)
        for fd in ends + [to_browser[0], from_browser[1]]:
            os.close(fd)
        self.commands, self.answers = to_browser[1], from_browser[0]
        self.id, self.buf, self.events = 0, b'', []
        target = self.call('Target.createTarget', url='about:blank')['targetId']
        self.session = self.call('Target.attachToTarget', targetId=target, flatten=True)['sessionId']
        self.call('Page.enable', session=self.session)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        with contextlib.suppress(OSError, EngineError):
            self.call('Browser.close')
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.commands)
        os.close(self.answers)

    def message(self):
        while b'\0' not in self.buf:
            data = os.read(self.answers, 1 << 16)
            if not data:
                try:
                    code = self.proc.wait(5)
                except subprocess.TimeoutExpired:
                    code = None
                with open(self.log, errors='replace') as f:
                    fatal = [line.split('] ', 1)[-1].strip() for line in f if ':FATAL:' in line]
                raise EngineError(('cannot run the browser %s' % browser_binary() if code == 127 else
                                   'the browser was killed by signal %d' % -code if code and code < 0 else
                                   'the browser ended (exit %s)' % code) + (': ' + fatal[-1] if fatal else ''))
            self.buf += data
        one, _, self.buf = self.buf.partition(b'\0')
        return json.loads(one)

    def call(self, method, session=None, **params):
        self.id += 1
        data = json.dumps(dict({'id': self.id, 'method': method, 'params': params},
                               **({'sessionId': session} if session else {}))).encode() + b'\0'
        while data:
            data = data[os.write(self.commands, data):]
        while True:
            m = self.message()
            if m.get('id') == self.id:
                if 'error' in m:
                    raise EngineError('the browser refused %s: %s' % (method, m['error'].get('message')))
                return m.get('result', {})
            self.events.append(m)

    def get(self, url):
        self.events = []
        r = self.call('Page.navigate', session=self.session, url=url)
        if r.get('errorText'):
            raise EngineError('the page did not load: %s' % r['errorText'])
        while not any(e.get('method') == 'Page.loadEventFired' for e in self.events):
            self.events.append(self.message())

    def execute_async_script(self, js, *args):
        code = '(new Promise((done) => (function () {%s\n}).apply(null, %s.concat([done]))))' % (js, json.dumps(args))
        r = self.call('Runtime.evaluate', session=self.session, expression=code, awaitPromise=True,
                      returnByValue=True)
        if 'exceptionDetails' in r:
            d = r['exceptionDetails']
            raise RuntimeError('the page could not render: ' + d.get('exception', {}).get('description', d.get('text')))
        return r['result'].get('value')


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
        with serve(webdir, engine) as url, \
                chromium(folder=folder, leader=os.getpgrp() == os.getpid(), pipe=True) as browser:
            took = stream_through(browser, url, engine, rate, mute, path)
    except (EngineError, RuntimeError, OSError) as e:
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
