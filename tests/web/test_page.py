"""The page in headless Chromium, as a first-time visitor meets it: it
loads with no console error and asks for nothing outside its folder; audio
starts on a click (on the SIMD module, which Chromium can run); moving the
knee and cut sliders or typing exact values changes what velkor~ gives as
the transfer says, for each source, and mute silences it.  Then what a
visitor could break or miss: entries that are no usable number, a second
file, a failed start, resuming, stereo, the download in each format, the
volume and the limiter, the warning past full scale, the curve's range,
the decoding indicator, the keyboard, the live regions, contrast and width.
The portable module, forced, shapes too.  Screenshots at desktop and phone
width go to OUTDIR.

    test_page.py ROOT WEBDIR OUTDIR WAVTOOL

WAVTOOL (velkor-wavtool) reads the downloads, through libsndfile.
"""
import base64
import math
import os
import re
import struct
import subprocess
import sys
import time
import urllib.request

root, webdir, outdir, wavtool = (os.path.abspath(a) for a in sys.argv[1:5])
sys.path.insert(0, os.path.join(root, 'scripts'))
sys.dont_write_bytecode = True  # nothing of the test in the checkout
import web  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

failures = []


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        failures.append(what)


def f32(x):
    """x rounded to a float; past float's range an infinity, as C's cast
    gives (struct refuses to pack it)"""
    try:
        return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def shape(s, k, c):
    """the reference transfer (tests/common/reference.h), in doubles"""
    mag = abs(s)
    if k > mag:
        return s
    r = 1.0 / c if c > 1e-6 else 1.0
    y = r * (k + (mag - k) * (c - k))
    return f32(y if s > 0 else -y)


def pcm(x, bits):
    """the render's PCM rule: round(x·2^(b−1)), halves away from zero, the
    full-scale code of its sign beyond, NaN as 0"""
    if math.isnan(x):
        return 0
    full = 1 << (bits - 1)
    if math.isinf(x):
        return full - 1 if x > 0 else -full
    q = math.floor(abs(x) * full + 0.5)
    q = q if x > 0 else -q
    return max(-full, min(full - 1, q))


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or struct.pack('<f', a) == struct.pack('<f', b)


def console_errors(driver):
    return [e['message'] for e in driver.get_log('browser')
            if e['level'] in ('SEVERE', 'WARNING')]


def check_console(driver, when=''):
    """no console error or warning since the last look (WHEN: where)"""
    errors = console_errors(driver)
    check(not errors, 'no console error or warning%s%s' % (when, ': %s' % errors if errors else ''))


def summary(name):
    """the test's last line and its exit code"""
    print('%s: %s' % (name, 'all checks passed' if not failures else '%d checks failed' % len(failures)))
    return 1 if failures else 0


def scope_after(driver, since, timeout=10):
    """the first scope chunk the worklet posts after chunk number SINCE"""
    end = time.time() + timeout
    while time.time() < end:
        got = driver.execute_script('''
            const s = window.velkor.state;
            if (s.scopes <= arguments[0]) return null;
            const a = (f) => Array.from(f, (v) => Number.isNaN(v) ? 'nan' : v);
            return {n: s.scopes, input: a(s.scope.input), output: a(s.scope.output),
                    knee: a(s.scope.knee), cut: a(s.scope.cut)};''', since)
        if got:
            for key in ('input', 'output', 'knee', 'cut'):
                got[key] = [float(v) for v in got[key]]
            return got
        time.sleep(0.05)
    raise RuntimeError('the worklet posted no scope')


def settled(driver, knee, cut):
    """a chunk shaped entirely with KNEE and CUT (as floats)"""
    n = driver.execute_script('return window.velkor.state.scopes')
    for _ in range(40):
        s = scope_after(driver, n)
        n = s['n']
        if all(same(k, f32(knee)) for k in s['knee']) and all(same(c, f32(cut)) for c in s['cut']):
            return s
    raise RuntimeError('knee %r and cut %r never reached the worklet' % (knee, cut))


def follows_transfer(s):
    bad = [i for i, (x, y, k, c) in enumerate(zip(s['input'], s['output'], s['knee'], s['cut']))
           if not same(y, shape(x, k, c))]
    return bad


def set_value(driver, elem_id, value):
    """types VALUE into a number box, as a person would, and leaves it"""
    box = driver.find_element('id', elem_id)
    box.send_keys(Keys.CONTROL, 'a')
    box.send_keys(str(value) if value != '' else Keys.DELETE)
    box.send_keys(Keys.TAB)


def wait_for(driver, script, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        got = driver.execute_script(script)
        if got:
            return got
        time.sleep(0.05)
    return driver.execute_script(script)


def tone_file(path, channels, frames=48000, rate=48000):
    """a 32-bit float WAV at PATH, channel c's frame i being channels[c](i)"""
    n = len(channels)
    body = struct.pack('<%df' % (frames * n), *(f(i) for i in range(frames) for f in channels))
    fmt = struct.pack('<HHIIHH', 3, n, rate, rate * n * 4, n * 4, 32)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(body)) + b'WAVE' +
                b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(body)) + body)
    return path


def sound(path):
    """(rate, channels as lists of floats) of a sound file, as libsndfile reads it"""
    channels, _, rate = (int(v) for v in subprocess.check_output([wavtool, 'info', path]).split())
    frames = [[float(v) for v in line.split()] for line in subprocess.check_output([wavtool, 'dump', path]).splitlines()]
    return rate, [[fr[c] for fr in frames] for c in range(channels)]


def choose_file(driver, path):
    """PATH through the file picker; the decoded file's description"""
    driver.find_element('id', 'file').send_keys(path)
    name = os.path.basename(path)
    wait_for(driver, '''const i = document.getElementById('file-info').textContent;
                        return i.startsWith(arguments[0]) && !i.includes('Decoding');'''.replace('arguments[0]', repr(name + ':')))
    return driver.find_element('id', 'file-info').text


def agreement(driver, name):
    """(box, slider, value in use, what the worklet's parameter holds,
    what the curve is drawn for) of NAME, once the parameter has taken the
    value in use (an AudioParam shows a scheduled value once the audio
    thread took it) or a second has passed"""
    end = time.time() + 1
    while True:
        got = _agreement(driver, name)
        if time.time() > end or got[2] is None or got[3] == f32(got[2]):
            return got
        time.sleep(0.02)


def _agreement(driver, name):
    return driver.execute_script('''
        const n = arguments[0], v = window.velkor;
        const node = v.state.nodes[0];
        return [document.getElementById(n).value, Number(document.getElementById(n + '-range').value),
                v.controls ? v.controls[n].value : null, node ? node.parameters.get(n).value : null,
                v.state.view ? v.state.view[n] : null];''', name)


def live_changes(driver, seconds):
    """how often each live region changed in SECONDS, by its id or tag"""
    driver.execute_script('''
        window.__live = {};
        const live = (el) => el && el.closest && el.closest(
            '[aria-live]:not([aria-live=off]), [role=status], [role=alert], [role=log], output');
        window.__obs = new MutationObserver((ms) => { for (const m of ms) {
            const r = live(m.target.nodeType === 1 ? m.target : m.target.parentElement);
            if (r) { const k = r.id || r.tagName; window.__live[k] = (window.__live[k] || 0) + 1; } } });
        window.__obs.observe(document.body, {subtree: true, childList: true, characterData: true});''')
    time.sleep(seconds)
    return driver.execute_script('window.__obs.disconnect(); return window.__live;')


def luminance(rgb):
    def ch(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = rgb[:3]
    return 0.2126 * ch(r) + 0.7152 * ch(g) + 0.0722 * ch(b)


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def parse_colour(text):
    text = text.strip()
    if text.startswith('#'):
        h = text[1:]
        if len(h) == 3:
            h = ''.join(c * 2 for c in h)
        return [int(h[i:i + 2], 16) for i in (0, 2, 4)] + [1.0]
    nums = [float(v) for v in re.findall(r'[\d.]+', text)]
    return nums[:3] + [nums[3] if len(nums) > 3 else 1.0]


def low_contrast(driver):
    """visible text (and the canvases' labels) below 4.5:1 against what lies behind it"""
    pairs = driver.execute_script('''
        const out = [];
        const bg = (el) => { for (; el; el = el.parentElement) {
            const c = getComputedStyle(el).backgroundColor;
            if (c && !c.endsWith(', 0)') && c !== 'transparent') return c; } return 'rgb(255,255,255)'; };
        for (const el of document.querySelectorAll('body *')) {
            if (!el.offsetParent && getComputedStyle(el).position !== 'fixed') continue;
            const own = Array.from(el.childNodes).some((n) => n.nodeType === 3 && n.textContent.trim());
            if (own) out.push([el.tagName + (el.id ? '#' + el.id : '') + ' ' + el.textContent.trim().slice(0, 20),
                               getComputedStyle(el).color, bg(el)]);
        }
        const root = getComputedStyle(document.documentElement);
        const v = (n) => root.getPropertyValue('--' + n);
        for (const n of ['plot-text', 'knee', 'curve', 'in', 'out'])
            out.push(['canvas ' + n, v(n) || 'rgb(136,136,136)', v('plot-bg') || '#fbfbf9']);
        return out;''')
    return [(what, round(contrast(parse_colour(f), parse_colour(b)), 2))
            for what, f, b in pairs if contrast(parse_colour(f), parse_colour(b)) < 4.5]


def cut_off(driver):
    """elements whose content is wider than their box (scrolled or clipped), and the page's overflow"""
    return driver.execute_script('''
        const out = [];
        for (const el of document.querySelectorAll('main *, header *')) {
            if (!el.offsetParent || el.classList.contains('visually-hidden') || el.classList.contains('hidden-input')) continue;
            if (['INPUT', 'SELECT', 'CANVAS', 'PROGRESS', 'BUTTON'].includes(el.tagName)) continue;
            if (el.scrollWidth > el.clientWidth + 1) out.push(el.tagName + (el.id ? '#' + el.id : '') + ' ' +
                                                             (el.scrollWidth - el.clientWidth) + ' px');
        }
        const over = document.documentElement.scrollWidth - window.innerWidth;
        if (over > 0) out.push('the page, ' + over + ' px');
        return out;''')


def read_download(driver):
    """(name, rate, channels as lists of floats, bits) of the last download"""
    got = driver.execute_script('''
        const d = window.velkor.state.lastDownload;
        if (!d) return null;
        let s = ''; for (let i = 0; i < d.bytes.length; i += 32768) s += String.fromCharCode.apply(null, d.bytes.subarray(i, i + 32768));
        return [d.name, btoa(s)];''')
    if not got:
        return None
    path = os.path.join(outdir, got[0])
    data = base64.b64decode(got[1])
    with open(path, 'wb') as f:
        f.write(data)
    rate, chans = sound(path)
    return got[0], rate, chans, struct.unpack('<H', data[34:36])[0]


def test_entries(d):
    """a cleared or unusable entry gives way to the value in use; a usable one
    acts everywhere at once; no exception reaches the console"""
    bad = ['', 'abc', 'NaN', 'Infinity', '-Infinity', '1e39', '-1e39', '0x10', '1,5', '7', '-0.5']
    for name, good in (('knee', 0.3), ('cut', 0.7)):
        set_value(d, name, good)
        for entry in bad:
            set_value(d, name, entry)
            box, slider, used, param, curve = agreement(d, name)
            check(box == str(good) and used == good and abs(slider - good) < 0.001 and
                  param == f32(good) and curve == f32(good),
                  '%s: the entry %r gives way to %g (box %r, slider %r, in use %r, worklet %r, curve %r)'
                  % (name, entry, good, box, slider, used, param, curve))
    set_value(d, 'knee', '2.5e-1')
    got = agreement(d, 'knee')
    check(got[1:] == [0.25, 0.25, 0.25, 0.25], 'knee 2.5e-1 is taken as 0.25 everywhere: %r' % got)
    box = d.find_element('id', 'cut')
    box.send_keys(Keys.CONTROL, 'a')
    box.send_keys('abc')
    check(box.get_attribute('aria-invalid') == 'true' and 'cut' in d.find_element('id', 'cut-note').text,
          'while typing, an unusable entry is marked and explained: %r' % d.find_element('id', 'cut-note').text)
    box.send_keys(Keys.ESCAPE)
    check(box.get_attribute('value') == str(agreement(d, 'cut')[2]), 'Escape brings the box back to the value in use')
    check_console(d, ' after the unusable entries')


def test_levels_and_curve(d):
    """the curve's range, the warning past full scale, the volume and the
    limiter; the live regions speak a few times a second at most"""
    set_value(d, 'knee', 0.25)
    set_value(d, 'cut', 0.001)
    settled(d, 0.25, 0.001)
    view = d.execute_script('return window.velkor.state.view')
    check(view['ySpan'] >= 249 and view['xSpan'] >= 0.9,
          'at knee 0.25, cut 0.001 the curve shows outputs to 249 and inputs to 0.9 (%r, %r)' % (view['ySpan'], view['xSpan']))
    warning = wait_for(d, "return document.getElementById('clip').textContent", 5)
    check('full scale' in warning, 'a warning says velkor~ goes past full scale: %r' % warning)
    d.save_screenshot(os.path.join(outdir, 'page-loud.png'))
    check(d.find_element('id', 'limit').is_selected(), 'the limiter is on by default')
    peak = d.execute_script('''
        const ctx = new OfflineAudioContext(1, 4800, 48000);
        const p = window.velkor.protector(ctx);
        const src = new ConstantSourceNode(ctx, {offset: 249}); src.connect(p.input); src.start();
        return ctx.startRendering().then((b) => Math.max(...b.getChannelData(0).map(Math.abs)));''')
    check(peak <= 1, 'the limiter lets nothing past full scale reach the speakers (249 comes out at %r)' % peak)
    set_value(d, 'volume', -30)
    time.sleep(0.2)  # an AudioParam shows a scheduled value once the audio thread took it
    vol = d.execute_script('return window.velkor.state.volume.gain.value')
    check(abs(vol - 10 ** (-30 / 20)) < 1e-6, 'the volume control sets the output gain (%r)' % vol)
    changes = live_changes(d, 3)
    check(all(n <= 3 * 4 for n in changes.values()),
          'the live regions change at most 4 times a second (in 3 s: %r)' % changes)
    set_value(d, 'cut', 0.5)
    settled(d, 0.25, 0.5)
    view = d.execute_script('return window.velkor.state.view')
    check(abs(view['ySpan'] - max(view['maxOut'], view['xSpan']) * 1.1) < 1e-9 and view['ySpan'] < 2,
          'at cut 0.5 the curve spans what it shapes, not more (%r)' % view['ySpan'])
    cleared = wait_for(d, "return document.getElementById('clip').textContent === ''", 5)
    check(cleared, 'the warning ends once the output is back within full scale')


def test_files(d):
    """the picker survives; the decoding shows; stereo stays stereo, live and
    in the download, in each format"""
    d.execute_script('''window.__busy = [];
        new MutationObserver(() => window.__busy.push(document.getElementById('drop').getAttribute('aria-busy') + ':' +
                                                     !document.getElementById('decoding').hidden))
          .observe(document.getElementById('drop'), {attributes: true, subtree: true});''')
    left = lambda i: 0.7 * math.sin(2 * math.pi * 300 * i / 48000)
    stereo = tone_file(os.path.join(outdir, 'stereo.wav'), [left, lambda i: 0.0], frames=48000 * 20)
    info = choose_file(d, stereo)
    check('stereo' in info and '20.0 s' in info, 'a stereo file is described as such: %r' % info)
    busy = d.execute_script('return window.__busy')
    check('true:true' in busy and busy[-1] == 'false:false', 'decoding shows, then goes: %r' % busy)
    check(d.find_element('id', 'file-radio').is_selected(), 'a chosen sound file becomes the source')
    set_value(d, 'knee', 0.3)
    set_value(d, 'cut', 0.6)
    s = settled(d, 0.3, 0.6)
    peak = max(abs(x) for x in s['input'])
    check(not follows_transfer(s) and abs(peak - 0.63) < 0.01,
          'the file is shaped as the transfer says (input peak %.3f)' % peak)
    right = d.execute_script('const s = window.velkor.state.channelScopes[1]; return s && Array.from(s.input);')
    check(right is not None and all(x == 0 for x in right),
          'the right channel (silent) reaches its own velkor~ silent: the file is not mixed to mono')

    exists = d.execute_script("return !!document.getElementById('file')")
    check(exists, 'the file picker is still there after the first file')
    mono = tone_file(os.path.join(outdir, 'second.wav'), [lambda i: (i % 200 - 100) / 80.0], frames=4801)
    info = choose_file(d, mono) if exists else ''
    check(info.startswith('second.wav') and 'mono' in info, 'a second file can be chosen: %r' % info)

    # the download: a stereo file whose channels differ, past full scale
    # (knee 0.3 over cut 0.2 gives 1.5 at the knee), in each format
    src = tone_file(os.path.join(outdir, 'pair.wav'),
                    [lambda i: (i % 101 - 50) / 40.0, lambda i: -((i * 7) % 64 - 32) / 20.0], frames=3001, rate=44100)
    choose_file(d, src)
    set_value(d, 'knee', 0.3)
    set_value(d, 'cut', 0.2)
    _, ins = sound(src)
    want = [[shape(x, f32(0.3), f32(0.2)) for x in ch] for ch in ins]
    for fmt in ('float', '24', '16'):
        d.execute_script("window.velkor.state.lastDownload = null; document.getElementById('format').value = arguments[0];", fmt)
        d.find_element('id', 'download').click()
        wait_for(d, 'return window.velkor.state.lastDownload', 30)
        got = read_download(d)
        if got is None:
            check(False, 'a %s download is made' % fmt)
            continue
        name, rate, out, bits = got
        if fmt == 'float':
            ok = len(out) == 2 and all(len(o) == 3001 and all(same(a, b) for a, b in zip(o, w)) for o, w in zip(out, want))
        else:
            b = int(fmt)
            ok = len(out) == 2 and bits == b and all(
                len(o) == 3001 and all(round(a * (1 << (b - 1))) == pcm(w_, b) for a, w_ in zip(o, w)) for o, w in zip(out, want))
        check(ok and rate == 44100 and name == 'pair-velkor.wav',
              'the %s download holds both channels shaped, at 44100 Hz (%s, %d Hz, %d channels)' % (fmt, name, rate, len(out)))
    codes = [0.0, -0.0, 0.5 / 32768, -0.5 / 32768, 1.5 / 32768, -1.5 / 32768, 2.5 / 32768, 1.0, -1.0, 1.5, -7.0,
             32767.5 / 32768, -32768.5 / 32768, float('inf'), float('-inf'), float('nan'), 1e-30, 0.5 / 8388608, -0.5 / 8388608]
    js = d.execute_script('return [16, 24].map((b) => arguments[0].map((x) => window.velkor.pcmCode(x === "nan" ? NaN : x === "inf" ? Infinity : x === "-inf" ? -Infinity : x, b)))',
                          ['nan' if math.isnan(x) else 'inf' if x == math.inf else '-inf' if x == -math.inf else x for x in codes])
    want = [[pcm(x, b) for x in codes] for b in (16, 24)]
    check(js == want, "the page's PCM codes follow the render's rule: %r" % [
        (x, b, g, w) for b, gs, ws in zip((16, 24), js, want) for x, g, w in zip(codes, gs, ws) if g != w])


def test_start_failure(d, url):
    """a failed start leaves the page startable, the error shown"""
    d.get(url + '?path=avx2')
    states = []
    for _ in range(3):
        d.find_element('id', 'start').click()
        states.append(wait_for(d, '''const s = document.getElementById('status').textContent;
                                     return s.startsWith('Starting') ? null : s;'''))
    check(all(s.startswith('Could not start') and 'avx2' in s for s in states),
          'every start on ?path=avx2 says it could not start, and why: %r' % states)
    check(d.execute_script('return window.velkor.state.ctx') is None and
          d.find_element('id', 'start').text == 'Start audio', 'after a failed start the page is startable again')


def test_keyboard_and_links(d, url):
    """a file is chosen by keyboard; the links lead to the release and the source inside the folder"""
    d.execute_script("window.__picked = 0; document.getElementById('file').addEventListener('click', () => window.__picked++);")
    hidden = d.execute_script("return getComputedStyle(document.getElementById('file')).display === 'none'")
    drop = d.find_element('id', 'drop')
    drop.send_keys(Keys.ENTER)
    drop.send_keys(Keys.SPACE)
    picked = d.execute_script('return window.__picked')
    check(not hidden and picked == 2, 'Enter and Space on the drop zone open the file picker (%d times)' % picked)
    links = d.execute_script('''return ['packages-link', 'source-link'].map((id) => {
        const a = document.getElementById(id); return a && [a.getAttribute('href'), a.href]; });''')
    check(all(links) and all(not re.match(r'^[a-z]+:', h) for h, _ in links),
          'the page links to the release packages and the source, relatively: %r' % links)
    if all(links) and links[1][0] != '../':
        with urllib.request.urlopen(links[1][1]) as r:
            check(r.status == 200 and len(r.read()) > 1000, 'the source link is served from the folder')
    outside = d.execute_script('''return performance.getEntriesByType('resource').map((e) => e.name)
        .filter((n) => !n.startsWith(arguments[0]) && !n.startsWith('data:') && !n.startsWith('blob:'));''', url)
    check(not outside, 'the page asks for nothing outside its folder: %r' % outside)


def run(test, *args):
    """TEST, its exception a failure of its own so that the others still run"""
    try:
        test(*args)
    except Exception as e:  # noqa: BLE001 (a page that lacks a part fails that part's test)
        check(False, '%s: %s' % (test.__name__, str(e).splitlines()[0] if str(e) else type(e).__name__))


def test_layout(d, width):
    low = low_contrast(d)
    check(not low, 'at %d px all text has a contrast of at least 4.5:1: %r' % (width, low))
    cut = cut_off(d)
    check(not cut, 'at %d px nothing is cut off: %r' % (width, cut))


def main():
    os.makedirs(outdir, exist_ok=True)
    with web.serve(webdir) as url, web.chromium() as d:
        d.get(url)
        d.execute_script('return document.fonts.ready')
        check(not console_errors(d), 'the page loads with no console error or warning')
        check(d.execute_script('return window.velkor.state.ctx') is None, 'no audio before a click')
        run(test_keyboard_and_links, d, url)
        run(test_layout, d, 1280)
        d.find_element('id', 'start').click()
        scope_after(d, 0)
        status = d.find_element('id', 'status').text
        check(status.startswith('Running') and '(simd128 path)' in status,
              'audio runs after the click, on the SIMD module (Chromium has SIMD): %r' % status)
        d.find_element('id', 'start').click()
        paused = d.find_element('id', 'status').text
        d.find_element('id', 'start').click()
        resumed = wait_for(d, "return document.getElementById('status').textContent.startsWith('Running') && document.getElementById('status').textContent")
        check(resumed == status and paused == status.replace('Running', 'Paused', 1),
              'pausing and resuming keep the rate and path in the status (%r, then %r)' % (paused, resumed))

        # moving the knee slider by hand changes the number box and the shaping
        knee_range = d.find_element('id', 'knee-range')
        ActionChains(d).click_and_hold(knee_range).move_by_offset(40, 0).release().perform()
        moved = float(d.find_element('id', 'knee').get_attribute('value'))
        check(abs(moved - 0.25) > 0.01, 'dragging the knee slider moves its value (now %g)' % moved)
        s = settled(d, moved, 0.5)
        check(not follows_transfer(s), 'after the drag velkor~ shapes with knee %g' % moved)

        cases = [  # source, knee, cut: set through the sliders' number boxes
            ('osc', 0.25, 0.5), ('osc', 0.1, 0.3), ('osc', 0.6, 1.5),
            ('noise', 0.2, 0.7), ('noise', 0.45, 0.05), ('osc', 0.3333, 0.000001),
        ]
        for source, knee, cut in cases:
            d.find_element('css selector', 'input[name=source][value=%s]' % source).click()
            set_value(d, 'knee', knee)
            set_value(d, 'cut', cut)
            s = settled(d, knee, cut)
            bad = follows_transfer(s)
            shaped = sum(1 for x in s['input'] if abs(x) >= f32(knee))
            check(not bad and shaped > 0,
                  '%s, knee %g, cut %g: %d pairs as the transfer says, %d of them shaped%s'
                  % (source, knee, cut, len(s['input']) - len(bad), shaped,
                     '' if not bad else '; first wrong at %d: in %r out %r'
                     % (bad[0], s['input'][bad[0]], s['output'][bad[0]])))

        run(test_entries, d)
        d.find_element('css selector', 'input[name=source][value=osc]').click()
        run(test_levels_and_curve, d)
        run(test_files, d)

        d.find_element('css selector', 'input[name=source][value=osc]').click()
        set_value(d, 'knee', 0.25)
        set_value(d, 'cut', 0.5)
        settled(d, 0.25, 0.5)
        time.sleep(0.3)
        d.save_screenshot(os.path.join(outdir, 'page-desktop.png'))

        d.find_element('id', 'mute').click()
        # mute acts from the next block on once the worklet has the message,
        # which a busy machine may hand over some chunks later: the first
        # chunk that is all silence, within a few seconds
        s = scope_after(d, d.execute_script('return window.velkor.state.scopes'))
        end = time.time() + 5
        while any(y != 0 for y in s['output']) and time.time() < end:
            s = scope_after(d, s['n'])
        check(all(y == 0 for y in s['output']) and any(x != 0 for x in s['input']),
              'mute silences the output while the input goes on')
        time.sleep(0.5)
        check('out is silent' in d.find_element('id', 'level-diff').text or
              '∞' in d.find_element('id', 'level-out').text, 'the level shows the silence')
        d.find_element('id', 'mute').click()
        s = settled(d, 0.25, 0.5)
        s = scope_after(d, s['n'])
        check(not follows_transfer(s) and any(y != 0 for y in s['output']), 'unmuted, it shapes again')

        d.set_window_size(390, 844)
        time.sleep(0.5)
        run(test_layout, d, 390)
        d.set_window_size(390, 3000)  # the whole page in one picture
        time.sleep(0.3)
        d.save_screenshot(os.path.join(outdir, 'page-phone.png'))
        check_console(d, ' at the end')

        d.set_window_size(1280, 1000)
        run(test_start_failure, d, url)

        # the module for engines without SIMD, forced
        d.get(url + '?path=portable')
        d.find_element('id', 'start').click()
        scope_after(d, 0)
        status = d.find_element('id', 'status').text
        check('(portable path)' in status, 'with ?path=portable the portable loop runs: %r' % status)
        set_value(d, 'knee', 0.15)
        set_value(d, 'cut', 0.4)
        s = settled(d, 0.15, 0.4)
        check(not follows_transfer(s), 'the portable module shapes as the transfer says')
        check_console(d, ' with the portable module')
    return summary('page')


if __name__ == '__main__':
    sys.exit(main())
