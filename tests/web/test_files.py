"""The page's files in headless Chromium, held to scripts/render: what a
visitor chooses is read as the render reads it (a 16-bit WAV exactly,
AIFF, 0 frames, 2 kHz, an extensible layout; a compressed file at its own
rate), the download is the render's file byte for byte, headers
included, the file chosen last is the one loaded, and a file that cannot
be read leaves the loaded one named.  With --long: 10-minute 16- and
24-bit WAVs download byte for byte as the render writes them.
Screenshots of the file part at desktop and phone width go to OUTDIR.

    test_files.py ROOT WEBDIR OUTDIR WAVTOOL [--long]

The render runs from WAVTOOL's build folder (VELKOR_NO_BUILD=1).
"""
import base64
import hashlib
import math
import os
import random
import struct
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.dont_write_bytecode = True  # nothing of the test in the checkout
import test_page as page  # noqa: E402  (its helpers, and its argument list)
from test_page import check, choose_file, set_value, wait_for  # noqa: E402

root, outdir, wavtool = page.root, page.outdir, page.wavtool
build = os.path.dirname(wavtool)
long_run = '--long' in sys.argv[5:]


# ---- the files, written byte by byte ----

def riff(fmt, data, extra=b''):
    body = (b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + extra + b'data' + struct.pack('<I', len(data)) +
            data + b'\0' * (len(data) & 1))
    return b'RIFF' + struct.pack('<I', len(body)) + body


def pcm_wav(path, channels, rate, bits, data, mask=None):
    """a PCM WAV of DATA (the codes' bytes, interleaved); extensible with MASK"""
    width = bits // 8
    fmt = struct.pack('<HHIIHH', 1 if mask is None else 0xfffe, channels, rate, rate * channels * width,
                      channels * width, bits)
    if mask is not None:
        fmt += struct.pack('<HHIH', 22, bits, mask, 1) + bytes.fromhex('000000001000800000aa00389b71')
    with open(path, 'wb') as f:
        f.write(riff(fmt, data))
    return path


def codes(n, bits, seed):
    """N codes of BITS bits as bytes: both full scales, the smallest steps
    and 1698 (which Chromium's decoder reads as 1698/32767) first, then
    seeded noise over the whole range"""
    full = 1 << (bits - 1)
    rng = random.Random(seed)
    first = [0, full - 1, -full, 1, -1, 1698, -1698, full // 2, -(full // 2)]
    values = first + [rng.randrange(-full, full) for _ in range(n - len(first))]
    return b''.join(v.to_bytes(bits // 8, 'little', signed=True) for v in values[:n])


def aiff16(path, channels, rate, frames, seed):
    """a 16-bit AIFF (big-endian codes; its rate an 80-bit float)"""
    e = int(math.floor(math.log2(rate)))
    ext = struct.pack('>HQ', 16383 + e, int(rate * 2 ** (63 - e)))
    data = codes(channels * frames, 16, seed)
    data = b''.join(data[i + 1:i + 2] + data[i:i + 1] for i in range(0, len(data), 2))
    comm = struct.pack('>HIH', channels, frames, 16) + ext
    ssnd = struct.pack('>II', 0, 0) + data
    form = b'AIFF' + b'COMM' + struct.pack('>I', len(comm)) + comm + b'SSND' + struct.pack('>I', len(ssnd)) + ssnd
    with open(path, 'wb') as f:
        f.write(b'FORM' + struct.pack('>I', len(form)) + form)
    return path


def long_wav(path, bits, seconds=600, rate=48000, channels=2):
    """SECONDS of seeded noise: a block of a prime number of frames, repeated"""
    block = codes(48017 * channels, bits, bits)
    frames = seconds * rate
    width = channels * bits // 8
    data = (block * (frames // 48017 + 1))[:frames * width]
    return pcm_wav(path, channels, rate, bits, data)


# ---- the page and the render ----

def render(src, out, knee, cut, bits):
    """scripts/render's OUT of SRC, as bytes"""
    env = dict(os.environ, VELKOR_BUILD_DIR=build, VELKOR_NO_BUILD='1')
    subprocess.run([os.path.join(root, 'scripts', 'render'), '--knee', str(knee), '--cut', str(cut),
                    '--bits', str(bits), src, out], check=True, env=env, stdout=subprocess.DEVNULL)
    with open(out, 'rb') as f:
        return f.read()


def download(d, fmt, whole=True):
    """the page's download in FMT ('float', '24', '16'): its name, and its
    bytes (WHOLE) or its length and SHA-256, taken in the page"""
    d.execute_script("window.velkor.state.lastDownload = null; document.getElementById('format').value = arguments[0];", fmt)
    d.find_element('id', 'download').click()
    if not wait_for(d, 'return window.velkor.state.lastDownload !== null', 600):
        raise RuntimeError('no %s download: %s' % (fmt, d.find_element('id', 'download-status').text))
    if whole:
        name, data = d.execute_script('''
            const d = window.velkor.state.lastDownload;
            let s = ''; for (let i = 0; i < d.bytes.length; i += 32768) s += String.fromCharCode.apply(null, d.bytes.subarray(i, i + 32768));
            return [d.name, btoa(s)];''')
        data = base64.b64decode(data)
        with open(os.path.join(outdir, name), 'wb') as f:
            f.write(data)
        return name, data
    return d.execute_async_script('''
        const done = arguments[arguments.length - 1], dl = window.velkor.state.lastDownload;
        crypto.subtle.digest('SHA-256', dl.bytes).then((h) => done([dl.name, dl.bytes.length,
            Array.from(new Uint8Array(h), (b) => b.toString(16).padStart(2, '0')).join('')]));''')


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return -1 if len(a) == len(b) else min(len(a), len(b))


def same_as_render(d, src, knee, cut, fmt, what):
    """the page's download of the file chosen (SRC) in FMT against the render's"""
    set_value(d, 'knee', knee)
    set_value(d, 'cut', cut)
    bits = 32 if fmt == 'float' else int(fmt)
    want = render(src, os.path.join(outdir, 'render-%s-%d.wav' % (os.path.basename(src), bits)), knee, cut, bits)
    name, got = download(d, fmt)
    at = first_difference(got, want)
    check(at < 0, '%s: the %s download %s is the render\'s file byte for byte%s' % (
        what, fmt, name, '' if at < 0 else ' (the first difference at byte %d of %d; the page\'s has %d)'
        % (at, len(want), len(got))))


def test_exact_reading(d):
    """a 16-bit WAV is read exactly: a float download of it, and a 16-bit
    one where velkor~ changes nothing, are the render's (fault 1); the
    float header is the render's extensible one and a layout stays (7)"""
    src = pcm_wav(os.path.join(outdir, 'codes16.wav'), 2, 48000, 16, codes(2 * 4808, 16, 1))
    choose_file(d, src)
    same_as_render(d, src, 0.25, 0.5, 'float', 'a 16-bit WAV')
    same_as_render(d, src, 1, 2, '16', 'a 16-bit WAV through knee 1 and cut 2, which change nothing')
    same_as_render(d, src, 0.25, 0.5, '24', 'a 16-bit WAV')
    src = pcm_wav(os.path.join(outdir, 'surround.wav'), 6, 44100, 24, codes(6 * 999, 24, 2), mask=0x3f)
    info = choose_file(d, src)
    check('6 channels' in info and '44100 Hz' in info, 'a 5.1 WAV is described as such: %r' % info)
    for fmt in ('16', '24', 'float'):
        same_as_render(d, src, 0.3, 0.6, fmt, 'an extensible 5.1 WAV')


def test_files_the_render_takes(d):
    """AIFF, a 0-frame WAV and a 2 kHz WAV are read and shaped as the render
    shapes them (fault 5); the page says which files it takes"""
    cases = [
        (aiff16(os.path.join(outdir, 'tone.aiff'), 2, 44100, 3001, 3), '44100 Hz'),
        (pcm_wav(os.path.join(outdir, 'empty.wav'), 2, 48000, 16, b''), '0.0 s'),
        (pcm_wav(os.path.join(outdir, 'slow.wav'), 1, 2000, 16, codes(2001, 16, 4)), '2000 Hz'),
    ]
    for src, said in cases:
        info = choose_file(d, src)
        check(said in info and 'Cannot' not in info, '%s is read: %r' % (os.path.basename(src), info))
        for fmt in ('float', '16'):
            same_as_render(d, src, 0.25, 0.5, fmt, os.path.basename(src))
    types = d.find_element('css selector', '#drop .file-types').text
    check(all(t in types for t in ('WAV', 'AIFF', 'CAF', 'MP3')), 'the page says which files it takes: %r' % types)


def test_live_play(d):
    """while audio runs, a 2 kHz WAV, an AIFF and a 0-frame WAV play
    through velkor~ as the transfer says (the 2 kHz one resampled for the
    context)"""
    set_value(d, 'knee', 0.2)
    set_value(d, 'cut', 0.4)
    for name, loud in (('slow.wav', True), ('tone.aiff', True), ('empty.wav', False)):
        info = choose_file(d, os.path.join(outdir, name))
        s = page.settled(d, 0.2, 0.4)
        s = page.scope_after(d, s['n'])
        bad = page.follows_transfer(s)
        heard = any(x != 0 for x in s['input'])
        check(not bad and heard == loud, '%s plays through velkor~ (%s): %s, shaped as the transfer says%s'
              % (name, info, 'heard' if heard else 'silent', '' if not bad else '; first wrong at %d' % bad[0]))


def test_compressed_rate(d):
    """an MP3 of 44.1 kHz, chosen before audio starts, is named and
    downloaded at 44100 Hz (fault 6)"""
    src = os.path.join(outdir, 'tone-44100.mp3')
    subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
                    'sine=frequency=440:duration=2:sample_rate=44100', '-ar', '44100', src], check=True)
    info = choose_file(d, src)
    check('44100 Hz' in info, 'an MP3 of 44.1 kHz is named at 44100 Hz: %r' % info)
    name, data = download(d, 'float')
    rate, = struct.unpack('<I', data[24:28])
    frames, = struct.unpack('<I', data[data.index(b'fact') + 8:][:4])
    check(rate == 44100 and abs(frames - 2 * 44100) < 4410,
          'its download is at 44100 Hz, 2 s long (%d Hz, %d frames)' % (rate, frames))


def test_last_choice_wins(d):
    """of two files chosen at once, the second is loaded, named and
    rendered, however long the first takes to read (fault 2)"""
    big = long_wav(os.path.join(outdir, 'long-600s.wav'), 16, channels=1)
    small = pcm_wav(os.path.join(outdir, 'small.wav'), 1, 22050, 16, codes(2205, 16, 5))
    started = time.time()
    choose_file(d, big)
    alone = time.time() - started
    d.execute_script('''window.__said = [];
        new MutationObserver(() => window.__said.push(document.getElementById('file-info').textContent))
          .observe(document.getElementById('file-info'), {childList: true, characterData: true, subtree: true});''')
    picker = d.find_element('id', 'file')
    picker.send_keys(big)
    picker.send_keys(small)
    wait_for(d, '''const i = document.getElementById('file-info').textContent;
                   return i.startsWith('small.wav:');''')
    # the first would be in by now, had it been taken
    time.sleep(2 * alone + 1)
    got = d.execute_script('const s = window.velkor.state; return [s.fileName, s.sound && s.sound.frames];')
    info = d.find_element('id', 'file-info').text
    check(got == ['small.wav', 2205] and info.startswith('small.wav:'),
          'the file chosen last is the one loaded and named (%r, %r)' % (got, info))
    reading = [t for t in d.execute_script('return window.__said') if t.startswith('Reading')]
    check(reading and all('Still loaded: long-600s.wav: 600.0 s' in t for t in reading),
          'while a file is read, the page names the one loaded: %r' % reading)
    os.remove(big)


def test_unreadable_keeps_name(d):
    """after a file that cannot be read, the page still names the loaded
    one (fault 9), and says why the other is refused"""
    good = pcm_wav(os.path.join(outdir, 'kept.wav'), 1, 48000, 16, codes(4800, 16, 6))
    choose_file(d, good)
    cases = [
        ('junk.wav', os.urandom(4000), 'not a compressed file'),
        ('bytes8.wav', riff(struct.pack('<HHIIHH', 1, 1, 8000, 8000, 1, 8), b'\x80' * 100), '8-bit WAV'),
    ]
    for name, data, why in cases:
        path = os.path.join(outdir, name)
        with open(path, 'wb') as f:
            f.write(data)
        d.find_element('id', 'file').send_keys(path)
        info = wait_for(d, '''const i = document.getElementById('file-info').textContent;
                              return i.startsWith('Cannot read') && i;''')
        check(info and name in info and why in info and 'kept.wav: 0.1 s, mono, 48000 Hz' in info,
              'a refused %s says why and names the file still loaded: %r' % (name, info))
    check(d.execute_script('return window.velkor.state.fileName') == 'kept.wav', 'the loaded file stays')


def test_long(d):
    """10-minute 16- and 24-bit stereo WAVs download as the render writes
    them, in their own format and the others"""
    for bits, formats in ((16, ('16', '24', 'float')), (24, ('24', '16'))):
        src = long_wav(os.path.join(outdir, 'long-%d.wav' % bits), bits)
        choose_file(d, src)
        set_value(d, 'knee', 0.25)
        set_value(d, 'cut', 0.5)
        for fmt in formats:
            out = os.path.join(outdir, 'render-long-%d-%s.wav' % (bits, fmt))
            want = render(src, out, 0.25, 0.5, 32 if fmt == 'float' else fmt)
            os.remove(out)
            started = time.time()
            name, length, digest = download(d, fmt, whole=False)
            took = time.time() - started
            check(length == len(want) and digest == hashlib.sha256(want).hexdigest(),
                  'a 10-minute %d-bit WAV downloads as %s byte for byte as the render writes it '
                  '(%d bytes, %.0f s in the page)' % (bits, fmt, length, took))
        os.remove(src)


def screenshots(d):
    """the file part, a file loaded and another refused, at both widths"""
    for width, height in ((1280, 800), (390, 844)):
        d.set_window_size(width, height)
        time.sleep(0.3)
        d.execute_script("document.getElementById('drop').scrollIntoView({block: 'center'})")
        time.sleep(0.2)
        d.save_screenshot(os.path.join(outdir, 'files-%d.png' % width))
        page.test_layout(d, width)
    d.set_window_size(1280, 800)


def main():
    os.makedirs(outdir, exist_ok=True)
    with page.web.serve(page.webdir) as url, page.web.chromium() as d:
        d.get(url)
        if long_run:
            page.run(test_long, d)
        else:
            page.run(test_compressed_rate, d)  # before any start, as a visitor may
            page.run(test_exact_reading, d)
            page.run(test_files_the_render_takes, d)
            page.run(test_last_choice_wins, d)
            page.run(test_unreadable_keeps_name, d)
            d.find_element('id', 'start').click()
            page.scope_after(d, 0)
            page.run(test_live_play, d)
            page.run(test_unreadable_keeps_name, d)  # while it plays
            page.run(screenshots, d)
        page.check_console(d)
    return page.summary('files')


if __name__ == '__main__':
    sys.exit(main())
