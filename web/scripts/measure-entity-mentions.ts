// Times GET /entities/{id} for an entity with many look-alike names whose
// mentions stand in long journal entries: one user, an entity of 51 names
// ("Sam Lee" and 50 aliases "Sam Lee 1" … "Sam Lee 50"), and 300 days of
// entries of 50,000 characters each, every one full of "Sam" and near-misses
// ("Sam Lees", "Sam Leon", "Sam Leeward") and naming the entity once, near its end. The
// service is a test service in this process, in memory.
//
//   npx tsx scripts/measure-entity-mentions.ts [--days 300] [--runs 5]
//
// Prints the time to set the history up (saving the entries, adding the
// entity), how long a cheap request (GET /tasks without a token, sent again
// as soon as answered) waited at most while the entity was added, with the
// event loop's longest block meanwhile, and the median and slowest of the
// timed reads. A figure, not a
// verdict: nothing here fails on a slow machine.
import { monitorEventLoopDelay, performance } from "node:perf_hooks";
import { startTestService } from "../service/testing";

function option(name: string, fallback: number): number {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? Number(process.argv[at + 1]) : fallback;
}

const DAYS = option("days", 300);
const RUNS = option("runs", 5);
const LENGTH = 50_000;

function entryText(day: number): string {
  const filler = `Sam Lees met Sam Leon, then Sam Leeward and sam ${day % 7}. `;
  const mention = ` In the evening Sam Lee ${1 + (day % 50)} called. `;
  const body = filler.repeat(Math.ceil(LENGTH / filler.length));
  return body.slice(0, LENGTH - mention.length - 1) + mention;
}

async function main(): Promise<void> {
  const service = await startTestService({ port: 0 });
  try {
    const control = async (path: string, body: unknown) =>
      (await fetch(`${service.controlUrl}${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) })).json();
    await control("/config", { now: "2025-12-31T10:00:00Z" });
    const { users } = await control("/seed", { users: [{ email: "ann@example.com", username: "ann", timezone: "UTC" }] });
    const { accessToken } = await control("/sign-in", { user: users[0].id });
    const call = async (method: string, path: string, body?: unknown) => {
      const reply = await fetch(`${service.url}${path}`, {
        method,
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${accessToken}` },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const json = await reply.json();
      if (!reply.ok) throw new Error(`${method} ${path}: ${reply.status} ${JSON.stringify(json)}`);
      return json.data;
    };

    const setUp = performance.now();
    const start = Date.parse("2025-12-31T00:00:00Z");
    for (let day = 0; day < DAYS; day++) {
      const date = new Date(start - day * 86_400_000).toISOString().slice(0, 10);
      await call("PUT", `/journal/${date}`, { body: entryText(day), mood: 1 + (day % 5) });
    }
    const aliases = Array.from({ length: 50 }, (_, i) => `Sam Lee ${i + 1}`);
    // Each kind of request once before the one timed.
    await call("POST", "/entities", { display_name: "Warm Up", entity_type_id: 1 });
    const cheap = async () => void (await (await fetch(`${service.url}/tasks`)).arrayBuffer());
    await cheap();
    const loop = monitorEventLoopDelay({ resolution: 5 });
    loop.enable();
    const saved = performance.now();
    let added = false;
    const adding = call("POST", "/entities", { display_name: "Sam Lee", entity_type_id: 1, aliases }).finally(() => (added = true));
    let longestWaitMs = 0;
    while (!added) {
      const began = performance.now();
      await cheap();
      longestWaitMs = Math.max(longestWaitMs, performance.now() - began);
    }
    const entity = await adding;
    const addMs = performance.now() - saved;
    loop.disable();
    const setUpMs = performance.now() - setUp;

    const times: number[] = [];
    let mentions = 0;
    for (let run = 0; run < RUNS + 1; run++) {
      const began = performance.now();
      const detail = await call("GET", `/entities/${entity.id}`);
      const took = performance.now() - began;
      mentions = detail.journal_mentions.length;
      if (run > 0) times.push(took);
    }
    times.sort((a, b) => a - b);
    console.log(`${DAYS} days of ${LENGTH.toLocaleString("en")} characters, an entity of ${aliases.length + 1} names`);
    console.log(`set up (saves and adding the entity): ${(setUpMs / 1000).toFixed(1)} s, of which POST /entities ${addMs.toFixed(0)} ms`);
    console.log(`while it was added: longest wait of a cheap request ${longestWaitMs.toFixed(0)} ms, event loop's longest block ${(loop.max / 1e6).toFixed(0)} ms`);
    console.log(`GET /entities/{id}: ${mentions} mentions; median ${times[Math.floor(times.length / 2)].toFixed(1)} ms, slowest ${times[times.length - 1].toFixed(1)} ms over ${times.length} runs`);
  } finally {
    await service.close();
  }
}

await main();
