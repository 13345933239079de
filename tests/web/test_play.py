"""The page's live play and its texts in headless Chromium: a file of many
channels is shaped channel by channel before the mix to the speakers, and
the curve holds every dot; the limiter passes quiet sound at unity gain;
the status while paused; numbers that would reach velkor~ as 0; the notes
name the labels the visitor sees; the packages link never leads back to
the page; on a phone, a start shows at once that something happens.
Screenshots at desktop and phone width go to OUTDIR.

    test_play.py ROOT WEBDIR OUTDIR WAVTOOL

(the arguments of test_page.py, whose helpers this uses)
"""
import contextlib
import math
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # nothing of the test in the checkout
import test_page as page  # noqa: E402
from test_page import check, f32, scope_after, set_value, settled, wait_for, web  # noqa: E402

from selenium.webdriver.common.keys import Keys  # noqa: E402

outdir = page.outdir


def viewport(d, width, height, phone=False):
    """the page's viewport exactly WIDTH by HEIGHT (a window's size leaves
    the browser's own bars out), as a phone's where PHONE"""
    d.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                      {'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': phone})
    time.sleep(0.3)


def start(d):
    d.find_element('id', 'start').click()
    scope_after(d, 0)


@contextlib.contextmanager
def served_at_top(webdir):
    """WEBDIR served as a user serves it, by scripts/web serve on a free
    port (the tests' own server puts the page under a secret folder)"""
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        port = s.getsockname()[1]
    env = dict(os.environ, VELKOR_WEB_DIR=webdir)
    server = subprocess.Popen([os.path.join(page.root, 'scripts', 'web'), 'serve', str(port)], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    url = 'http://127.0.0.1:%d/' % port
    try:
        for _ in range(100):
            try:
                urllib.request.urlopen(url, timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        yield url
    finally:
        os.killpg(server.pid, 15)
        server.wait(timeout=10)


def test_packages_link(d):
    """served at the top (scripts/web serve), the page says where packages
    are instead of linking back to itself; beside a release, it links there"""
    with served_at_top(page.webdir) as url:
        d.get(url)
        got = d.execute_script('''
            const a = document.getElementById('packages-link');
            const p = a.closest('p');
            return [a.offsetParent !== null, a.href, p.innerText];''')
    shown, href, text = got
    check(not (shown and href.rstrip('/') == url.rstrip('/')) and 'scripts/release' in text,
          'served at the top, the packages link does not lead back to the page, and the text says where '
          'packages are: %r' % got)
    dek = 'velkor~[v0.1.0](Linux-amd64-32).dek'
    with tempfile.TemporaryDirectory(prefix='velkor-release-') as release:
        os.symlink(page.webdir, os.path.join(release, 'velkor~-web'))
        open(os.path.join(release, dek), 'wb').close()
        with web.serve(release) as rurl:
            d.get(rurl + 'velkor~-web/')
            shown, href, _ = d.execute_script('''
                const a = document.getElementById('packages-link');
                return [a.offsetParent !== null, a.href, ''];''')
            listing = urllib.request.urlopen(href).read().decode() if shown else ''
            check(shown and href == rurl and urllib.request.quote(dek) in listing,
                  'beside a release the packages link leads to its folder, the .dek in it (%r, %r)' % (shown, href))


def canvases_in_view(d):
    """the canvases within the first screen, as images"""
    return d.execute_script('''
        return Array.from(document.querySelectorAll('canvas')).filter((c) => {
            const r = c.getBoundingClientRect();
            return c.offsetParent && r.bottom > 0 && r.top < window.innerHeight && r.height > 20;
        }).map((c) => [c.id, c.toDataURL()]);''')


def test_phone_start(d, url):
    """at 390 px, what velkor~ does is in view right after the start, and moves"""
    viewport(d, 390, 844, phone=True)
    d.get(url)
    before = [i for i, _ in canvases_in_view(d)]
    start(d)
    time.sleep(0.5)
    first = dict(canvases_in_view(d))
    time.sleep(0.5)
    second = dict(canvases_in_view(d))
    moving = [i for i in second if i in first and first[i] != second[i]]
    check(moving and not before,
          'at 390 px a picture of the live signal comes into the first screen with the start, and moves '
          '(before: %r, moving after: %r)' % (before, moving))
    d.save_screenshot(os.path.join(outdir, 'play-phone-start.png'))
    viewport(d, 390, 3000, phone=True)  # the whole page in one picture
    d.save_screenshot(os.path.join(outdir, 'play-phone.png'))


def test_paused_status(d):
    """paused, the status says so, with the rate and path, and not that it runs"""
    running = d.find_element('id', 'status').text
    d.find_element('id', 'start').click()
    paused = wait_for(d, "const s = document.getElementById('status').textContent; return s.startsWith('Paused') && s;")
    d.find_element('id', 'start').click()
    resumed = wait_for(d, "const s = document.getElementById('status').textContent; return s.startsWith('Running') && s;")
    facts = running.split(':', 1)[-1]
    check(paused and 'Running' not in paused and paused.endswith(facts) and ' Hz' in facts and
          'path' in facts and resumed == running,
          'paused, the status says so with the rate and path (%r), and running again as before (%r)' % (paused, resumed))


def test_note_labels(d):
    """a note on an unusable entry names the control by the label beside it"""
    for name in ('knee', 'cut', 'freq', 'gain', 'volume'):
        label = d.find_element('css selector', 'label[for="%s-range"]' % name).text
        box = d.find_element('id', name)
        box.send_keys(Keys.CONTROL, 'a')
        box.send_keys('abc')
        note = d.find_element('id', name + '-note').text
        box.send_keys(Keys.ESCAPE)
        check(note.startswith(label + ' ') and (label == name or name not in note),
              'the note on %s names its label %r: %r' % (name, label, note))


def test_tiny_numbers(d):
    """a number that is not 0 but would reach velkor~ as 0 is refused and
    said so: below a float's range, or a subnormal float, which the
    browser's audio flushes to 0; the least normal float is taken"""
    cases = [  # control, entry, taken
        ('knee', '1e-50', False), ('cut', '1e-50', False), ('knee', '1e-46', False),
        ('cut', '2E-300', False), ('cut', '1e-40', False), ('knee', '1.5e-45', False),
        ('knee', '1.1754944e-38', True), ('cut', '2e-38', True),
    ]
    for name, entry, taken in cases:
        good = 0.3 if name == 'knee' else 0.7
        set_value(d, name, good)
        box = d.find_element('id', name)
        box.send_keys(Keys.CONTROL, 'a')
        box.send_keys(entry)
        note = d.find_element('id', name + '-note').text
        box.send_keys(Keys.TAB)
        want = float(entry) if taken else good
        got = page.agreement(d, name)
        check(got[2] == want and got[3] == f32(want) and got[4] == f32(want) and
              (taken or (got[0] == str(good) and 'would become 0' in note)),
              '%s %s is %s (box, slider, in use, worklet, curve: %r; note %r)'
              % (name, entry, 'taken' if taken else 'refused, as it would become 0', got, note))
    set_value(d, 'knee', 0.25)
    set_value(d, 'cut', 0.5)


def test_limiter(d):
    """below its threshold the limiter changes no level: on and off sound
    alike for quiet sound; what is loud still stays within full scale"""
    gains = d.execute_script('''
        const levels = arguments[0];
        return Promise.all(levels.map(async (db) => {
            const rate = 48000, ctx = new OfflineAudioContext(1, rate, rate);
            const p = window.velkor.protector(ctx);
            const osc = new OscillatorNode(ctx, {frequency: 440});
            const amp = new GainNode(ctx, {gain: 10 ** (db / 20)});
            osc.connect(amp); amp.connect(p.input); osc.start();
            const out = (await ctx.startRendering()).getChannelData(0).subarray(rate / 2);
            let sum = 0; for (const v of out) sum += v * v;
            const rms = Math.sqrt(sum / out.length);
            return 20 * Math.log10(rms * Math.SQRT2 / 10 ** (db / 20));
        }));''', [-40, -20, -12, -6])
    check(all(abs(g) < 0.02 for g in gains),
          'a sine at -40, -20, -12 and -6 dBFS passes the limiter at 0 dB (%r dB)' % [round(g, 3) for g in gains])


def test_channels(d):
    """six channels, each through its own velkor~ and with its own level,
    every dot within the curve, all muted at once; three channels all
    reach the speakers"""
    amps = [0.9, 0.2, 0.5, 0.1, 0.7, 0.3]
    path = page.tone_file(os.path.join(outdir, 'six.wav'),
                          [lambda i, a=a, c=c: a * math.sin(2 * math.pi * (250 + 50 * c) * i / 48000)
                           for c, a in enumerate(amps)], frames=48000 * 2)
    info = page.choose_file(d, path)
    set_value(d, 'knee', 0.2)
    set_value(d, 'cut', 0.4)
    settled(d, 0.2, 0.4)
    wait_for(d, 'return window.velkor.state.channelScopes.length === 6')  # once the file plays
    got = d.execute_script('''
        const s = window.velkor.state;
        return [s.channelScopes.map((sc) => sc && [Math.max(...sc.input.map(Math.abs)), Math.max(...sc.output.map(Math.abs)),
                                                   Array.from(sc.input), Array.from(sc.output), sc.knee[0], sc.cut[0]]),
                s.view, Number(document.getElementById('gain').value)];''')
    scopes, view, gain = got
    peaks = [sc and sc[0] for sc in scopes]
    check(len(scopes) == 6 and all(sc and abs(sc[0] - gain * a) < 0.01 * a for sc, a in zip(scopes, amps)),
          "%s: each of the six channels reaches its own velkor~ at the file's level times %g (peaks %r)" % (info, gain, peaks))
    wrong = [(c, i) for c, sc in enumerate(scopes) if sc for i, (x, y) in enumerate(zip(sc[2], sc[3]))
             if not page.same(y, page.shape(x, sc[4], sc[5]))]
    check(scopes and not wrong, 'each channel is shaped as the transfer says (first wrong: %r)' % wrong[:1])
    inside = all(sc and sc[0] <= view['xSpan'] and sc[1] <= view['ySpan'] for sc in scopes)
    check(scopes and inside, 'every dot of every channel lies within the curve (spans %r, %r; peaks %r)'
          % (view['xSpan'], view['ySpan'], [sc and sc[:2] for sc in scopes]))
    d.save_screenshot(os.path.join(outdir, 'play-desktop.png'))
    d.find_element('id', 'mute').click()
    silent = wait_for(d, '''const s = window.velkor.state.channelScopes;
        return s.length === 6 && s.every((sc) => sc.output.every((y) => y === 0) && sc.input.some((x) => x !== 0));''', 5)
    d.find_element('id', 'mute').click()
    check(silent, 'mute silences all six channels while their input goes on')

    third = page.tone_file(os.path.join(outdir, 'third.wav'),
                           [lambda i: 0.0, lambda i: 0.0, lambda i: 0.5 * math.sin(2 * math.pi * 400 * i / 48000)])
    page.choose_file(d, third)
    wait_for(d, 'return window.velkor.state.channelScopes.length === 3')
    settled(d, 0.2, 0.4)
    heard = d.execute_script('''
        const s = window.velkor.state, a = new AnalyserNode(s.ctx, {fftSize: 2048});
        s.volume.connect(a);
        return new Promise((done) => setTimeout(() => {
            const f = new Float32Array(2048); a.getFloatTimeDomainData(f); s.volume.disconnect(a);
            done(Math.max(...f.map(Math.abs)));
        }, 300));''')
    check(heard > 0.01, "a 3-channel file's third channel alone reaches the speakers (peak %r)" % heard)


def main():
    os.makedirs(outdir, exist_ok=True)
    with web.serve(page.webdir) as url, web.chromium() as d:
        page.run(test_packages_link, d)
        page.run(test_phone_start, d, url)
        viewport(d, 1280, 800)
        d.get(url)
        start(d)
        for test in (test_paused_status, test_note_labels, test_tiny_numbers, test_limiter, test_channels):
            page.run(test, d)
        page.check_console(d)
    return page.summary('play')


if __name__ == '__main__':
    sys.exit(main())
