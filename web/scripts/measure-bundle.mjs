#!/usr/bin/env node
// Reports the raw and Brotli sizes of the built module script and stylesheet
// (the files dist/index.html loads from /assets/) against the size budget.
// Build first: npm --prefix web run build. Exits 1 when a file is over budget.
//
//   node scripts/measure-bundle.mjs [--json] [--dist <dir>]

import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants } from "node:zlib";

const budget = {
  script: { raw: 790_410, brotli: 203_040 },
  stylesheet: { raw: 116_864, brotli: 23_675 },
};

const args = process.argv.slice(2);
const json = args.includes("--json");
const distArg = args.indexOf("--dist");
const dist =
  distArg !== -1 && args[distArg + 1]
    ? resolve(args[distArg + 1])
    : fileURLToPath(new URL("../../dist", import.meta.url));

let html;
try {
  html = readFileSync(join(dist, "index.html"), "utf8");
} catch {
  console.error(`No built client at ${dist}; run npm --prefix web run build first.`);
  process.exit(2);
}

function assetPath(pattern, kind) {
  const match = html.match(pattern);
  if (!match) {
    console.error(`dist/index.html loads no ${kind} from /assets/.`);
    process.exit(2);
  }
  return match[1];
}

const files = {
  script: assetPath(/<script[^>]*type="module"[^>]*src="(\/assets\/[^"]+\.js)"/, "module script"),
  stylesheet: assetPath(/<link[^>]*rel="stylesheet"[^>]*href="(\/assets\/[^"]+\.css)"/, "stylesheet"),
};

const rows = Object.entries(files).map(([kind, path]) => {
  const content = readFileSync(join(dist, path));
  const brotli = brotliCompressSync(content, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_SIZE_HINT]: content.length,
    },
  }).length;
  const limit = budget[kind];
  return { kind, path, raw: content.length, brotli, budget: limit, within: content.length <= limit.raw && brotli <= limit.brotli };
});

if (json) {
  console.log(JSON.stringify(rows, null, 2));
} else {
  const n = (value) => value.toLocaleString("en-US");
  for (const row of rows) {
    console.log(
      `${row.kind.padEnd(10)} ${row.path}\n` +
        `           raw    ${n(row.raw).padStart(9)} B  (budget ${n(row.budget.raw)}, ${((row.raw / row.budget.raw) * 100).toFixed(1)} %)\n` +
        `           brotli ${n(row.brotli).padStart(9)} B  (budget ${n(row.budget.brotli)}, ${((row.brotli / row.budget.brotli) * 100).toFixed(1)} %)` +
        (row.within ? "" : "\n           OVER BUDGET"),
    );
  }
}

process.exit(rows.every((row) => row.within) ? 0 : 1);
