"""The page in headless Chromium: it loads with no console error, audio
starts on a click (on the SIMD module, which Chromium can run), moving the
knee and cut sliders (or typing exact values) changes what velkor~ gives as
the transfer says, for each source, and mute silences it; the portable
module, forced, does the same.  Screenshots at desktop and phone width go to OUTDIR.

    test_page.py ROOT WEBDIR OUTDIR
"""
import math
import os
import struct
import sys
import time

root, webdir, outdir = sys.argv[1:4]
sys.path.insert(0, os.path.join(root, 'scripts'))
import web  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402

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


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or struct.pack('<f', a) == struct.pack('<f', b)


def console_errors(driver):
    return [e['message'] for e in driver.get_log('browser')
            if e['level'] in ('SEVERE', 'WARNING')]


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
    """types VALUE into a number box, as a person would"""
    box = driver.find_element('id', elem_id)
    box.clear()
    box.send_keys(str(value))


def main():
    os.makedirs(outdir, exist_ok=True)
    with web.serve(webdir) as url, web.chromium() as d:
        d.get(url)
        d.execute_script('return document.fonts.ready')
        check(not console_errors(d), 'the page loads with no console error or warning')
        check(d.execute_script('return window.velkor.state.ctx') is None, 'no audio before a click')
        d.find_element('id', 'start').click()
        scope_after(d, 0)
        status = d.find_element('id', 'status').text
        check(status.startswith('Running') and '(simd128 path)' in status,
              'audio runs after the click, on the SIMD module (Chromium has SIMD): %r' % status)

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

        # a sound file of the user's: a 300 Hz tone of peak 0.7, heard at level 0.9
        tone = os.path.join(outdir, 'tone.wav')
        frames = [0.7 * math.sin(2 * math.pi * 300 * i / 48000) for i in range(48000)]
        web.write_wav(tone, 48000, [b''.join(struct.pack('<f', v) for v in frames)])
        d.find_element('id', 'file').send_keys(tone)
        end = time.time() + 10
        while 'tone.wav' not in d.find_element('id', 'drop').text and time.time() < end:
            time.sleep(0.05)
        check(d.find_element('id', 'file-radio').is_selected(), 'a chosen sound file becomes the source')
        set_value(d, 'knee', 0.3)
        set_value(d, 'cut', 0.6)
        s = settled(d, 0.3, 0.6)
        peak = max(abs(x) for x in s['input'])
        check(not follows_transfer(s) and abs(peak - 0.63) < 0.01,
              'the file is shaped as the transfer says (input peak %.3f)' % peak)

        d.find_element('css selector', 'input[name=source][value=osc]').click()
        set_value(d, 'knee', 0.25)
        set_value(d, 'cut', 0.5)
        settled(d, 0.25, 0.5)
        time.sleep(0.3)
        d.save_screenshot(os.path.join(outdir, 'page-desktop.png'))

        d.find_element('id', 'mute').click()
        n = d.execute_script('return window.velkor.state.scopes')
        s = scope_after(d, n)
        s = scope_after(d, s['n'])  # mute acts from the next block on
        check(all(y == 0 for y in s['output']) and any(x != 0 for x in s['input']),
              'mute silences the output while the input goes on')
        check('out is silent' in d.find_element('id', 'level-diff').text or
              '∞' in d.find_element('id', 'level-out').text, 'the level shows the silence')
        d.find_element('id', 'mute').click()
        s = settled(d, 0.25, 0.5)
        s = scope_after(d, s['n'])
        check(not follows_transfer(s) and any(y != 0 for y in s['output']), 'unmuted, it shapes again')

        d.set_window_size(390, 844)
        time.sleep(0.5)
        wide = d.execute_script('return document.documentElement.scrollWidth - window.innerWidth')
        check(wide <= 0, 'at phone width nothing is wider than the screen (%d px over)' % max(wide, 0))
        d.set_window_size(390, 2200)  # the whole page in one picture
        time.sleep(0.3)
        d.save_screenshot(os.path.join(outdir, 'page-phone.png'))
        errors = console_errors(d)
        check(not errors, 'no console error or warning at the end%s' % (': %s' % errors if errors else ''))

        # the module for engines without SIMD, forced
        d.set_window_size(1280, 1000)
        d.get(url + '?path=portable')
        d.find_element('id', 'start').click()
        scope_after(d, 0)
        status = d.find_element('id', 'status').text
        check('(portable path)' in status, 'with ?path=portable the portable loop runs: %r' % status)
        set_value(d, 'knee', 0.15)
        set_value(d, 'cut', 0.4)
        s = settled(d, 0.15, 0.4)
        check(not follows_transfer(s), 'the portable module shapes as the transfer says')
        errors = console_errors(d)
        check(not errors, 'no console error or warning with the portable module%s' % (': %s' % errors if errors else ''))
    print('page: %s' % ('all checks passed' if not failures else '%d checks failed' % len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
