// Runs every export of a module without parameters in node's WebAssembly, in order, and prints
// each outcome as the engine's tests print theirs: "name() => i32:5, i64:7" (integers unsigned)
// or "name() => error: <node's message>". Usage: node run_exports.js module.wasm types.txt, where
// each line of types.txt is an export's name and its result types ("c12 i32 i64").
'use strict';
const fs = require('fs');

const [wasmPath, typesPath] = process.argv.slice(2);
const types = new Map();
for (const line of fs.readFileSync(typesPath, 'utf8').split('\n')) {
  if (line.trim() === '') continue;
  const [name, ...results] = line.split(' ');
  types.set(name, results);
}

function show(type, v) {
  switch (type) {
    case 'i32': return 'i32:' + (v >>> 0);
    case 'i64': return 'i64:' + BigInt.asUintN(64, v);
    case 'f32':
    case 'f64': return type + ':' + v.toFixed(6);
    default: return 'ref';
  }
}

const instance = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(wasmPath)), {});
const out = [];
for (const [name, results] of types) {
  let line = name + '() =>';
  try {
    const r = instance.exports[name]();
    const values = results.length === 1 ? [r] : results.length === 0 ? [] : r;
    if (results.length > 0) line += ' ' + results.map((t, i) => show(t, values[i])).join(', ');
  } catch (e) {
    line += ' error: ' + e.message;
  }
  out.push(line);
}
fs.writeSync(1, out.join('\n') + '\n');
