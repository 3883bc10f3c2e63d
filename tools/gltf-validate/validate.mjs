// Usage: node validate.mjs FILE.glb
// Prints the validator's issue counts as JSON and exits 1 when there are errors.
import { readFileSync } from 'node:fs';
import validator from 'gltf-validator';

const file = process.argv[2];
const data = new Uint8Array(readFileSync(file));
const report = await validator.validateBytes(data, { maxIssues: 100 });
const issues = report.issues;
const out = {
  errors: issues.numErrors,
  warnings: issues.numWarnings,
  messages: issues.messages.filter((m) => m.severity === 0).map((m) => `${m.code}: ${m.message} (${m.pointer ?? ''})`),
};
console.log(JSON.stringify(out));
process.exit(issues.numErrors > 0 ? 1 : 0);
