// Where a page's main-thread time goes, for the measurement scripts: a CPU
// profile of the page's script (by function, its own time and with what it
// calls) and a trace of the main thread (by event, its own time).
import type { CDPSession } from "playwright-core";

type ProfileNode = { id: number; callFrame: { functionName: string; url: string; lineNumber: number }; hitCount: number; children?: number[] };
type TraceEvent = { name: string; ph: string; dur?: number; tid: number; pid: number; ts: number; args?: { name?: string } };

const table = (totals: Map<string, number>, per: number, unit: string, rows = 30) =>
  [...totals]
    .sort((a, b) => b[1] - a[1])
    .slice(0, rows)
    .map(([name, ms]) => `${(ms / per).toFixed(1).padStart(8)} ms/${unit}  ${name}`)
    .join("\n");

/** Runs `work` under the script profiler; returns its summary, each figure divided by `per`. */
export async function profileScript(cdp: CDPSession, work: () => Promise<void>, per = 1, unit = "run"): Promise<string> {
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
  await cdp.send("Profiler.start");
  await work();
  const { profile } = (await cdp.send("Profiler.stop")) as unknown as {
    profile: { nodes: ProfileNode[]; startTime: number; endTime: number; samples: number[] };
  };
  const msPerHit = (profile.endTime - profile.startTime) / 1000 / profile.samples.length;
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const label = (n: ProfileNode) => `${n.callFrame.functionName || "(anonymous)"} ${n.callFrame.url.split("/").pop()}:${n.callFrame.lineNumber + 1}`;
  const own = new Map<string, number>();
  const withCallees = new Map<string, number>();
  const walk = (n: ProfileNode, above: ReadonlySet<string>): number => {
    const name = label(n);
    const here = new Set(above).add(name);
    let hits = n.hitCount;
    for (const child of n.children ?? []) hits += walk(byId.get(child)!, here);
    own.set(name, (own.get(name) ?? 0) + n.hitCount * msPerHit);
    if (!above.has(name)) withCallees.set(name, (withCallees.get(name) ?? 0) + hits * msPerHit);
    return hits;
  };
  walk(profile.nodes[0], new Set());
  return `script, own time:\n${table(own, per, unit)}\n\nscript, with what it calls:\n${table(withCallees, per, unit)}`;
}

/** Runs `work` under a trace of the page's main thread; returns the events' own time, each divided by `per`. */
export async function traceMainThread(cdp: CDPSession, work: () => Promise<void>, per = 1, unit = "run"): Promise<string> {
  const events: TraceEvent[] = [];
  const collect = (data: { value: object[] }) => {
    events.push(...(data.value as TraceEvent[]));
  };
  cdp.on("Tracing.dataCollected", collect);
  await cdp.send("Tracing.start", {
    categories: "devtools.timeline,disabled-by-default-devtools.timeline,v8.execute,blink,toplevel",
    transferMode: "ReportEvents",
  });
  await work();
  const complete = new Promise<void>((resolve) => cdp.once("Tracing.tracingComplete", () => resolve()));
  await cdp.send("Tracing.end");
  await complete;
  cdp.off("Tracing.dataCollected", collect);
  const main = events.find((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
  const spans = events
    .filter((e) => main && e.tid === main.tid && e.pid === main.pid && e.ph === "X" && e.dur)
    .sort((a, b) => a.ts - b.ts || (b.dur ?? 0) - (a.dur ?? 0));
  // An event's own time: its span less the spans it holds.
  const own = new Map<string, number>();
  const open: { end: number; name: string }[] = [];
  for (const e of spans) {
    while (open.length > 0 && open[open.length - 1].end <= e.ts) open.pop();
    const parent = open[open.length - 1];
    const ms = (e.dur ?? 0) / 1000;
    if (parent) own.set(parent.name, (own.get(parent.name) ?? 0) - ms);
    own.set(e.name, (own.get(e.name) ?? 0) + ms);
    open.push({ end: e.ts + (e.dur ?? 0), name: e.name });
  }
  return `main thread, own time:\n${table(own, per, unit)}`;
}
