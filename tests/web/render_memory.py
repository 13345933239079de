"""The web render's memory against its length: 10 s and 10 minutes of
48 kHz stereo float WAV through scripts/web render, each with the peak of
its whole process tree's memory (PSS and RSS, sampled every 50 ms), and the
10 minutes' whole file, header included, against scripts/render's.  Run
by scripts/web bench.

    render_memory.py ROOT BUILD WORK
"""
import array
import os
import subprocess
import sys
import time

root, build, work = sys.argv[1:4]
RATE = 48000


def stereo_wav(path, seconds):
    """a 32-bit float stereo WAV of SECONDS: a ramp on the left, its
    negative on the right, past full scale"""
    frames = RATE * seconds
    one = array.array('f', [((i % 4801) - 2400) / 1600.0 for i in range(4801)])
    left = (one * (frames // len(one) + 1))[:frames]
    body = array.array('f', bytes(frames * 8))
    body[0::2] = left
    body[1::2] = (array.array('f', (-v for v in one)) * (frames // len(one) + 1))[:frames]
    if sys.byteorder != 'little':
        body.byteswap()
    fmt = (3).to_bytes(2, 'little') + (2).to_bytes(2, 'little') + RATE.to_bytes(4, 'little') + \
        (RATE * 8).to_bytes(4, 'little') + (8).to_bytes(2, 'little') + (32).to_bytes(2, 'little')
    data = len(body) * 4
    with open(path, 'wb') as f:
        f.write(b'RIFF' + (4 + 8 + len(fmt) + 8 + data).to_bytes(4, 'little') + b'WAVE' + b'fmt ' +
                len(fmt).to_bytes(4, 'little') + fmt + b'data' + data.to_bytes(4, 'little'))
        body.tofile(f)


def tree(pid):
    kids = {}
    for p in os.listdir('/proc'):
        if p.isdigit():
            try:
                with open('/proc/%s/stat' % p) as f:
                    kids.setdefault(int(f.read().rsplit(')', 1)[1].split()[1]), []).append(int(p))
            except OSError:
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo += kids.get(p, [])
    return out


def memory(pid):
    """(RSS, PSS) in kB of PID"""
    got = {}
    try:
        with open('/proc/%d/smaps_rollup' % pid) as f:
            for line in f:
                key = line.split(':')[0]
                if key in ('Rss', 'Pss'):
                    got[key] = int(line.split()[1])
    except OSError:
        pass
    return got.get('Rss', 0), got.get('Pss', 0)


def peak(cmd, env):
    """runs CMD; (seconds, peak RSS, peak PSS of its process tree, in MB)"""
    t0 = time.time()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL)
    rss = pss = 0
    while p.poll() is None:
        r = s = 0
        for q in tree(p.pid):
            a, b = memory(q)
            r, s = r + a, s + b
        rss, pss = max(rss, r), max(pss, s)
        time.sleep(0.05)
    if p.returncode:
        sys.exit('render_memory: %s failed' % ' '.join(cmd))
    return time.time() - t0, rss / 1024, pss / 1024


def main():
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, VELKOR_BUILD_DIR=build, VELKOR_NO_BUILD='1')
    for seconds in (10, 600):
        src, out = os.path.join(work, 'in-%d.wav' % seconds), os.path.join(work, 'web-%d.wav' % seconds)
        stereo_wav(src, seconds)
        took, rss, pss = peak([os.path.join(root, 'scripts/web'), 'render', '--knee', '0.2', '--cut', '0.7', src, out], env)
        print('web render of %d s of 48 kHz stereo: %.1f s, peak of the process tree %.0f MB PSS, %.0f MB RSS'
              % (seconds, took, pss, rss))
    ref = os.path.join(work, 'pd-600.wav')
    took, rss, pss = peak([os.path.join(root, 'scripts/render'), '--knee', '0.2', '--cut', '0.7',
                           os.path.join(work, 'in-600.wav'), ref], env)
    print('scripts/render of 600 s: %.1f s, peak %.0f MB PSS, %.0f MB RSS' % (took, pss, rss))
    same = subprocess.run(['cmp', '-s', ref, os.path.join(work, 'web-600.wav')]).returncode == 0
    print('the web render\'s file of 600 s is %s scripts/render\'s' % ('byte for byte' if same else 'NOT'))
    for f in os.listdir(work):
        os.unlink(os.path.join(work, f))
    return 0 if same else 1


if __name__ == '__main__':
    sys.exit(main())
