// Runs ONNX models through onnxruntime for the tests: reads a list of cases (model file, input
// name, shape and values, answer file) as JSON and writes each case's outputs, or the runtime's
// refusal, as JSON to its answer file.
'use strict';
const fs = require('fs');
const ort = require('onnxruntime-node');

function plain(tensor) {
  const data = Array.from(tensor.data, (v) => (typeof v === 'bigint' ? Number(v) : Number(v)));
  return { type: tensor.type, dims: Array.from(tensor.dims), data };
}

async function main() {
  const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
  for (const c of cases) {
    let answer;
    try {
      const session = await ort.InferenceSession.create(c.model, {
        intraOpNumThreads: 1,
        graphOptimizationLevel: 'disabled',
      });
      const feeds = {};
      feeds[c.input] = new ort.Tensor('float32', Float32Array.from(c.data), c.dims);
      const results = await session.run(feeds);
      answer = { ok: true, outputs: session.outputNames.map((n) => plain(results[n])) };
    } catch (e) {
      answer = { ok: false, error: String(e && e.message ? e.message : e) };
    }
    fs.writeFileSync(c.answer, JSON.stringify(answer));
  }
}

main().catch((e) => {
  process.stderr.write(String(e) + '\n');
  process.exit(1);
});
