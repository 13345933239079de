// The page's transfer (web/app.js), held to the C++ one: for each line of
// TABLE (IN KNEE CUT OUT, floats as hex bits, from velkor_transfer_table)
// the page's function must give OUT's bits, any NaN standing for any NaN.
// The function is taken out of the page's script by its declaration, since
// the script itself needs a browser.
//   node transfer-copies.js APP_JS TABLE
'use strict';
const fs = require('fs');
const vm = require('vm');

const [appJs, tablePath] = process.argv.slice(2);
const source = fs.readFileSync(appJs, 'utf8');
const decl = source.match(/^function transfer\([^)]*\) \{\n[\s\S]*?\n\}\n/m);
if (!decl) {
  console.error(`${appJs}: no top-level "function transfer(...)" found`);
  process.exit(1);
}
const transfer = vm.runInNewContext(`${decl[0]}; transfer`);

const view = new DataView(new ArrayBuffer(4));
const fromBits = (h) => { view.setUint32(0, parseInt(h, 16)); return view.getFloat32(0); };
const toBits = (f) => { view.setFloat32(0, f); return view.getUint32(0); };
let rows = 0, faults = 0;
for (const line of fs.readFileSync(tablePath, 'utf8').split('\n')) {
  if (!line) continue;
  const [s, k, c, want] = line.split(' ');
  const got = transfer(fromBits(s), fromBits(k), fromBits(c));
  const w = fromBits(want);
  rows++;
  if (Number.isNaN(w) ? Number.isNaN(got) : toBits(got) === parseInt(want, 16) && Math.fround(got) === got) continue;
  if (++faults <= 10)
    console.error(`transfer(${s}, ${k}, ${c}) = ${got} (${toBits(got).toString(16)}), want ${w} (${want})`);
}
if (rows === 0) {
  console.error(`${tablePath}: no rows`);
  process.exit(1);
}
console.log(`${rows} triples, ${faults} differ from the C++ transfer`);
process.exit(faults ? 1 : 0);
