"""The page test's transfer (shape() in tests/web/test_page.py), held to
the C++ one: for each line of TABLE (IN KNEE CUT OUT, floats as hex bits,
from velkor_transfer_table) it must give OUT's bits, any NaN standing for
any NaN.  The functions are taken out of the test by name, since the test
itself needs a browser.

    transfer-copies.py TEST_PAGE_PY TABLE
"""
import ast
import math
import struct
import sys


def functions(path, names):
    """the top-level functions NAMES of the script at PATH, defined apart"""
    tree = ast.parse(open(path).read(), path)
    found = [n for n in tree.body if isinstance(n, ast.FunctionDef) and n.name in names]
    missing = set(names) - {n.name for n in found}
    if missing:
        sys.exit('%s: no function %s' % (path, ', '.join(sorted(missing))))
    space = {'math': math, 'struct': struct}
    exec(compile(ast.Module(body=found, type_ignores=[]), path, 'exec'), space)
    return space


def from_bits(h):
    return struct.unpack('<f', struct.pack('<I', int(h, 16)))[0]


def same(got, want):
    """GOT (a float, or what went wrong) has WANT's float bits, or both are NaN"""
    if not isinstance(got, float):
        return False
    if math.isnan(want) or math.isnan(got):
        return math.isnan(want) and math.isnan(got)
    try:
        bits = struct.pack('<f', got)
    except OverflowError:
        return False
    return struct.unpack('<f', bits)[0] == got and bits == struct.pack('<f', want)


def main():
    page_test, table = sys.argv[1:3]
    shape = functions(page_test, ['f32', 'shape'])['shape']
    rows = faults = 0
    for line in open(table):
        s, k, c, want = (from_bits(h) for h in line.split())
        rows += 1
        try:
            got = shape(s, k, c)
        except ArithmeticError as e:
            got = '%s: %s' % (type(e).__name__, e)
        if same(got, want):
            continue
        faults += 1
        if faults <= 10:
            print('shape(%r, %r, %r) = %r, want %r' % (s, k, c, got, want), file=sys.stderr)
    if not rows:
        sys.exit('%s: no rows' % table)
    print('%d triples, %d differ from the C++ transfer' % (rows, faults))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
