// How long a cheap request waits while twenty sign-ups run at once on a data
// file (the passwords at users' cost, each sign-up one write transaction).
// A cheap request (GET /tasks without a token, a 401) is sent again as soon
// as the last one is answered, for as long as the sign-ups run; the figure is
// the longest any of them took, and the event loop's longest block.
//
//   npx tsx scripts/measure-commit-wait.ts [--runs 5] [--dir /some/folder] [--compare]
//
// --compare alternates each run with one where each commit waits for the
// disk on the event loop (synchronous=FULL, no flush of the service's own),
// so that a busy machine weighs on both alike.
//
// The data file goes in a new folder under the system's temporary folder (or
// --dir: the disk the file is on is what a commit's flush waits for). A
// figure, not a verdict.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { monitorEventLoopDelay, performance } from "node:perf_hooks";
import { startService } from "../service/server";
import type { ServiceDb } from "../service/state";

function option(name: string, fallback: string): string {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? process.argv[at + 1] : fallback;
}

const RUNS = Number(option("runs", "5"));
const SIGN_UPS = 20;

const post = (url: string, body: unknown) =>
  fetch(url, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) }).then(async (reply) => {
    await reply.arrayBuffer();
    if (reply.status !== 200) throw new Error(`${url}: ${reply.status}`);
  });

async function oneRun(run: number, onTheLoop: boolean): Promise<{ longestWaitMs: number; longestBlockMs: number; cheap: number }> {
  const dir = mkdtempSync(join(option("dir", tmpdir()), "tolvar-commit-"));
  const attach = (db: ServiceDb) => {
    if (!onTheLoop) return;
    db.flushCommitsWith(null);
    db.sqlite!.pragma("synchronous = FULL");
  };
  const service = await startService({ port: 0, data: join(dir, "tolvar.db"), hooks: { attach } });
  try {
    const cheap = async () => {
      const reply = await fetch(`${service.url}/tasks`);
      await reply.arrayBuffer();
    };
    const register = (name: string) =>
      post(`${service.url}/auth/register`, { email: `${name}@example.com`, password: "password1", username: name, first_name: "U", last_name: "Ser", timezone: "UTC" });
    // Each kind of request once first, so that compiling the code is not measured.
    await cheap();
    await register(`first${run}`);
    const loop = monitorEventLoopDelay({ resolution: 5 });
    loop.enable();
    let done = false;
    const signUps = Promise.all(Array.from({ length: SIGN_UPS }, (_, i) => register(`user${run}x${i}`))).finally(() => (done = true));
    let longestWaitMs = 0;
    let count = 0;
    while (!done) {
      const began = performance.now();
      await cheap();
      longestWaitMs = Math.max(longestWaitMs, performance.now() - began);
      count += 1;
    }
    await signUps;
    loop.disable();
    return { longestWaitMs, longestBlockMs: loop.max / 1e6, cheap: count };
  } finally {
    await service.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

const compare = process.argv.includes("--compare");
const kinds = compare ? [false, true] : [false];
const results = new Map(kinds.map((kind) => [kind, [] as Awaited<ReturnType<typeof oneRun>>[]]));
for (let run = 0; run < RUNS; run++) for (const kind of kinds) results.get(kind)!.push(await oneRun(run * 2 + Number(kind), kind));
for (const [onTheLoop, runs] of results) {
  const how = onTheLoop ? "each commit's fsync on the event loop (synchronous=FULL)" : "the log flushed off the event loop (synchronous=NORMAL)";
  console.log(how);
  for (const [i, r] of runs.entries()) {
    console.log(`  run ${i + 1}: longest wait of a cheap request ${r.longestWaitMs.toFixed(0)} ms (${r.cheap} sent), event loop's longest block ${r.longestBlockMs.toFixed(0)} ms`);
  }
  const waits = runs.map((r) => r.longestWaitMs).sort((a, b) => a - b);
  const blocks = runs.map((r) => r.longestBlockMs).sort((a, b) => a - b);
  console.log(
    `  ${SIGN_UPS} sign-ups at once: longest wait of a cheap request, median ${waits[Math.floor(waits.length / 2)].toFixed(0)} ms, worst ${waits[waits.length - 1].toFixed(0)} ms; ` +
      `loop's longest block, median ${blocks[Math.floor(blocks.length / 2)].toFixed(0)} ms, over ${RUNS} runs`,
  );
}
