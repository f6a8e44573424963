#!/usr/bin/env node
// Reports the raw and Brotli sizes of the built client's files under /assets/:
// the start files (the module script dist/index.html runs and the scripts it
// links for module preloading), the stylesheet, and the files the screens
// come in, which the page fetches later. The start files together and the
// stylesheet are held to the size budget. Build first: npm --prefix web run
// build. Exits 1 when over budget.
//
//   node scripts/measure-bundle.mjs [--json] [--dist <dir>]

import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants } from "node:zlib";

// The start files' budget is what the client's one script weighed before it
// was split by screen.
const budget = {
  start: { raw: 790_410, brotli: 203_040 },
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

const module = html.match(/<script[^>]*type="module"[^>]*src="(\/assets\/[^"]+\.js)"/)?.[1];
const stylesheet = html.match(/<link[^>]*rel="stylesheet"[^>]*href="(\/assets\/[^"]+\.css)"/)?.[1];
if (!module || !stylesheet) {
  console.error("dist/index.html loads no module script or no stylesheet from /assets/.");
  process.exit(2);
}
const preloads = [...html.matchAll(/<link[^>]*rel="modulepreload"[^>]*href="(\/assets\/[^"]+\.js)"/g)].map((m) => m[1]);
const startFiles = new Set([module, ...preloads]);

function measure(path) {
  const content = readFileSync(join(dist, path));
  const brotli = brotliCompressSync(content, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_SIZE_HINT]: content.length,
    },
  }).length;
  return { path, raw: content.length, brotli };
}

const scripts = readdirSync(join(dist, "assets"))
  .filter((name) => name.endsWith(".js"))
  .map((name) => ({ ...measure(`/assets/${name}`), start: startFiles.has(`/assets/${name}`) }))
  .sort((a, b) => Number(b.start) - Number(a.start) || b.raw - a.raw);
const sum = (rows, key) => rows.reduce((total, row) => total + row[key], 0);
const start = scripts.filter((row) => row.start);
const totals = {
  start: { raw: sum(start, "raw"), brotli: sum(start, "brotli") },
  stylesheet: measure(stylesheet),
  all: { raw: sum(scripts, "raw"), brotli: sum(scripts, "brotli") },
};
const within = (kind) => totals[kind].raw <= budget[kind].raw && totals[kind].brotli <= budget[kind].brotli;
const ok = within("start") && within("stylesheet");

if (json) {
  console.log(JSON.stringify({ scripts, totals, budget, within: ok }, null, 2));
} else {
  const n = (value) => value.toLocaleString("en-US");
  const line = (label, row) => `${label.padEnd(44)} ${n(row.raw).padStart(9)} B  ${n(row.brotli).padStart(8)} B`;
  console.log(`${"file".padEnd(44)} ${"raw".padStart(11)}  ${"brotli".padStart(10)}`);
  for (const row of scripts) console.log(line(`${row.start ? "start " : "      "}${row.path}`, row));
  console.log(line(`      ${stylesheet}`, totals.stylesheet));
  for (const kind of ["start", "stylesheet"]) {
    const row = totals[kind];
    console.log(
      `${kind === "start" ? "start files" : "stylesheet"}: ${n(row.raw)} B raw (budget ${n(budget[kind].raw)}, ` +
        `${((row.raw / budget[kind].raw) * 100).toFixed(1)} %), ${n(row.brotli)} B Brotli (budget ${n(budget[kind].brotli)}, ` +
        `${((row.brotli / budget[kind].brotli) * 100).toFixed(1)} %)${within(kind) ? "" : "  OVER BUDGET"}`,
    );
  }
  console.log(`every script: ${n(totals.all.raw)} B raw, ${n(totals.all.brotli)} B Brotli, in ${scripts.length} files`);
}

process.exit(ok ? 0 : 1);
