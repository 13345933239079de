"""scripts/web render's server on 127.0.0.1 answers only the render's own
page.  While a render runs, another client (the user nobody, where this
runs as root) asks for the page's files, engine/in and engine/out, without
the secret and with a wrong one of the same length, again and again: every
request is refused (403) with nothing of IN in the answer, and its chunks
given to engine/out are never taken: the render succeeds, its OUT exactly
the reference.  Nothing else of the render listens on a port: the browser
is driven over its DevTools pipe, with no chromedriver.

    render_guard.py ROOT PDCHECK WORK
"""
import json
import os
import subprocess
import sys
import time

root, pdcheck, work = sys.argv[1:4]
build = os.path.dirname(os.path.dirname(os.path.abspath(pdcheck)))
os.makedirs(work, exist_ok=True)
IN, OUT, LOG = work + '/in.wav', work + '/out.wav', work + '/render.log'
subprocess.run([pdcheck, 'pattern', IN, '2200001', '2', '48000', '37'], check=True)
for f in (OUT,):
    if os.path.exists(f):
        os.remove(f)

# the other client: each request's status and the length of its answer
INTRUDER = r'''
import http.client, json, sys
port, requests = int(sys.argv[1]), json.loads(sys.argv[2])
seen = []
for method, path, body in requests:
    try:
        c = http.client.HTTPConnection('127.0.0.1', port, timeout=10)
        c.request(method, path, body=body.encode() if body else None)
        r = c.getresponse()
        seen.append([method, path, r.status, len(r.read())])
    except OSError as e:
        seen.append([method, path, str(e), 0])
print(json.dumps(seen))
'''
WRONG = 'A' * 43  # a secret's length (32 random bytes in base64)
REQUESTS = [('GET', '/engine/in', ''), ('POST', '/engine/out', 'x' * 7), ('GET', '/', ''),
            ('GET', '/index.html', ''), ('GET', '/app.js', ''), ('GET', '/%s/engine/in' % WRONG, ''),
            ('POST', '/%s/engine/out' % WRONG, 'x' * 7), ('GET', '/%s/index.html' % WRONG, ''),
            ('GET', '/../engine/in', '')]
as_other = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'] if os.geteuid() == 0 else []


def drivers(pid):
    """the render PID's driver, if it runs yet"""
    out = subprocess.run(['pgrep', '-P', str(pid), '-f', 'web.py engine'], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def sockets(pid):
    """the inodes of PID's sockets"""
    found = set()
    try:
        for fd in os.listdir('/proc/%d/fd' % pid):
            link = os.readlink('/proc/%d/fd/%s' % (pid, fd))
            if link.startswith('socket:['):
                found.add(link[8:-1])
    except OSError:
        pass
    return found


def listening():
    """inode -> port of every TCP socket that listens"""
    ports = {}
    for table in ('/proc/net/tcp', '/proc/net/tcp6'):
        with open(table) as f:
            for line in f.readlines()[1:]:
                field = line.split()
                if field[3] == '0A':
                    ports[field[9]] = int(field[1].rsplit(':', 1)[1], 16)
    return ports


def group(pgid):
    found = []
    for p in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open('/proc/%s/stat' % p) as f:
                stat = f.read()
            if int(stat.rsplit(')', 1)[1].split()[2]) == pgid:
                found.append((int(p), stat[stat.index('(') + 1:stat.rindex(')')]))
        except (OSError, ValueError):
            pass
    return found


fail = []
env = dict(os.environ, VELKOR_BUILD_DIR=build, VELKOR_NO_BUILD='1')
with open(LOG, 'w') as log:
    render = subprocess.Popen([root + '/scripts/web', 'render', '--knee', '0.2', '--cut', '0.45', IN, OUT],
                              env=env, stdout=log, stderr=log)
driver, port, rounds, whole, others = None, None, 0, 0, set()
deadline = time.time() + 120
while render.poll() is None and time.time() < deadline:
    driver = driver or (drivers(render.pid) or [None])[0]
    if port is None and driver:
        ports = listening()
        mine = [ports[i] for i in sockets(driver) if i in ports]
        port = mine[0] if mine else None
    if port is not None and rounds < 20:
        rounds += 1
        seen = json.loads(subprocess.run(as_other + ['/usr/bin/python3', '-c', INTRUDER, str(port), json.dumps(REQUESTS)],
                                         capture_output=True, text=True, check=True).stdout)
        # a round once the server has closed (the render at its end) tells nothing
        answered = [r for r in seen if isinstance(r[2], int)]
        whole += len(answered) == len(REQUESTS)
        for method, path, status, length in answered:
            if status != 403 or length:
                fail.append('%s %s by another client: %s with %d bytes, not 403 with none' %
                            (method, path, status, length))
        ports = listening()
        for pid, name in group(driver):
            if pid != driver:
                others |= {'%s:%d' % (name, ports[i]) for i in sockets(pid) if i in ports}
    time.sleep(0.2)
if render.poll() is None:
    render.kill()
    fail.append('the render did not end within 120 s')
status = render.wait()
if port is None or whole == 0:
    fail.append('no round of requests was answered while the render ran')
if others:
    fail.append('more of the render listens on 127.0.0.1: %s' % ', '.join(sorted(others)))
if status != 0:
    fail.append('the render failed (exit %d): %s' % (status, open(LOG).read()))
elif subprocess.run([pdcheck, 'exact', OUT, IN, '0.2', '0.45', '0']).returncode != 0:
    fail.append('OUT is not the reference')
for f in sorted(set(fail)):
    print('FAIL: ' + f)
if not fail:
    print('ok: %d whole rounds of %d requests by %s refused, the render exact' %
          (whole, len(REQUESTS), 'nobody' if as_other else 'the same user'))
sys.exit(1 if fail else 0)
