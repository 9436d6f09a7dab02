// Times onnxruntime on models for bench_nn: reads a list of cases (model file, input dims, thread
// count) as JSON and prints, for each, the median session creation and the median run of 50 after
// warm-up, in milliseconds, as JSON. onnxruntime-node is the one the tests' oracle installs.
'use strict';
const fs = require('fs');
const path = require('path');

const ort = require(path.join(process.argv[2], 'node_modules', 'onnxruntime-node'));

function median(list) {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function ms(start) {
  return Number(process.hrtime.bigint() - start) / 1e6;
}

async function main() {
  const cases = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
  const answers = [];
  for (const c of cases) {
    const options = {
      intraOpNumThreads: c.threads,
      interOpNumThreads: 1,
      executionMode: 'sequential',
      graphOptimizationLevel: 'all',
    };
    const creates = [];
    let session;
    for (let i = 0; i < 10; ++i) {
      const start = process.hrtime.bigint();
      session = await ort.InferenceSession.create(c.model, options);
      creates.push(ms(start));
    }
    const count = c.dims.reduce((a, b) => a * b, 1);
    const data = new Float32Array(count);
    for (let i = 0; i < count; ++i) data[i] = ((i * 7919) % 1000) / 1000;
    const feeds = { x: new ort.Tensor('float32', data, c.dims) };
    for (let i = 0; i < 10; ++i) await session.run(feeds);
    const runs = [];
    for (let i = 0; i < 50; ++i) {
      const start = process.hrtime.bigint();
      await session.run(feeds);
      runs.push(ms(start));
    }
    answers.push({ create_ms: median(creates), run_ms: median(runs) });
  }
  process.stdout.write(JSON.stringify(answers));
}

main().catch((e) => {
  process.stderr.write(String(e) + '\n');
  process.exit(1);
});
