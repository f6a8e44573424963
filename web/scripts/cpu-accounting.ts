// Where the CPU of a load run goes: the services, the load generator, the
// database server and the machine's cores, read from /proc at the start and
// the end of the counted seconds, and what that CPU per request allows.
import { readdirSync, readFileSync } from "node:fs";

/** Linux counts process and core times in USER_HZ ticks, 100 a second. */
export const TICKS_PER_SECOND = 100;

/** What the CPU accounting needs of one line of /proc/<pid>/stat. */
export interface ProcessTimes {
  pid: number;
  parent: number;
  /** User and system ticks of the process itself (all its threads). */
  own: number;
  /** User and system ticks of its children that have ended and been waited for. */
  ended: number;
}

/** Reads /proc/<pid>/stat; the command's name (in parentheses) may hold spaces and parentheses of its own. */
export function parseProcessStat(text: string): ProcessTimes {
  const open = text.indexOf("(");
  const close = text.lastIndexOf(")");
  if (open < 0 || close < open) throw new Error(`not a process's stat line: "${text.slice(0, 80)}"`);
  const pid = Number(text.slice(0, open).trim());
  // After the name: state, ppid, … utime (14th field of the line), stime, cutime, cstime.
  const fields = text.slice(close + 2).trim().split(/\s+/);
  const [parent, utime, stime, cutime, cstime] = [fields[1], fields[11], fields[12], fields[13], fields[14]].map(Number);
  if (![pid, parent, utime, stime, cutime, cstime].every(Number.isFinite)) throw new Error(`not a process's stat line: "${text.slice(0, 80)}"`);
  return { pid, parent, own: utime + stime, ended: cutime + cstime };
}

/**
 * CPU ticks spent so far by a process and everything under it: its own, those
 * of its running descendants and those of every child that has ended (which
 * the kernel adds to its parent's once waited for). 0 when it is gone.
 */
export function treeTicks(processes: ProcessTimes[], root: number): number {
  const children = new Map<number, ProcessTimes[]>();
  for (const p of processes) {
    const list = children.get(p.parent);
    if (list) list.push(p);
    else children.set(p.parent, [p]);
  }
  const top = processes.find((p) => p.pid === root);
  if (!top) return 0;
  let total = 0;
  const seen = new Set<number>();
  const pending = [top];
  while (pending.length > 0) {
    const p = pending.pop()!;
    if (seen.has(p.pid)) continue;
    seen.add(p.pid);
    total += p.own + p.ended;
    pending.push(...(children.get(p.pid) ?? []));
  }
  return total;
}

/** Every process's times now (those that end while being read are left out). */
export function readProcesses(): ProcessTimes[] {
  const processes: ProcessTimes[] = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      processes.push(parseProcessStat(readFileSync(`/proc/${name}/stat`, "utf8")));
    } catch {
      // Ended meanwhile.
    }
  }
  return processes;
}

/** A list of cores as Linux writes one ("0-3,6"). */
export function parseCoreList(text: string): number[] {
  const cores = new Set<number>();
  for (const part of text.trim().split(",")) {
    if (part === "") continue;
    const match = part.match(/^(\d+)(?:-(\d+))?$/);
    if (!match) throw new Error(`not a list of cores: "${text}"`);
    const from = Number(match[1]);
    const to = match[2] === undefined ? from : Number(match[2]);
    if (to < from) throw new Error(`not a list of cores: "${text}"`);
    for (let core = from; core <= to; core++) cores.add(core);
  }
  return [...cores].sort((a, b) => a - b);
}

/** The cores this process may run on (its affinity, e.g. from taskset), which the processes it starts inherit. */
export function allowedCores(status = readFileSync("/proc/self/status", "utf8")): number[] {
  const line = status.split("\n").find((l) => l.startsWith("Cpus_allowed_list:"));
  if (!line) throw new Error("the process's status says no allowed cores");
  return parseCoreList(line.slice(line.indexOf(":") + 1));
}

/** Busy and total ticks of each core, from /proc/stat. */
export function parseCoreTimes(text: string): Map<number, { busy: number; total: number }> {
  const cores = new Map<number, { busy: number; total: number }>();
  for (const line of text.split("\n")) {
    const match = line.match(/^cpu(\d+)\s+(.*)$/);
    if (!match) continue;
    // user nice system idle iowait irq softirq steal (guest time is counted in user already).
    const [user, nice, system, idle, iowait = 0, irq = 0, softirq = 0, steal = 0] = match[2].trim().split(/\s+/).map(Number);
    const total = user + nice + system + idle + iowait + irq + softirq + steal;
    cores.set(Number(match[1]), { busy: total - idle - iowait, total });
  }
  return cores;
}

/** CPU seconds spent so far by each party of a run, as read at one moment. */
export interface CpuSample {
  /** Each service process's tree, in ticks. */
  services: number[];
  /** The load generator's own process, in microseconds (process.cpuUsage). */
  loadMicros: number;
  /** The database server's tree, in ticks; null when it does not run here. */
  database: number | null;
  /** /proc/stat's per-core busy and total ticks. */
  cores: Map<number, { busy: number; total: number }>;
}

/** Reads the sample now: the services' and database's process trees, this process, the cores. */
export function sampleCpu(services: number[], database: number | null): CpuSample {
  const processes = readProcesses();
  const usage = process.cpuUsage();
  return {
    services: services.map((pid) => treeTicks(processes, pid)),
    loadMicros: usage.user + usage.system,
    database: database === null ? null : treeTicks(processes, database),
    cores: parseCoreTimes(readFileSync("/proc/stat", "utf8")),
  };
}

/** CPU seconds each party spent between two samples, and what that allows. */
export interface CpuFigures {
  /** Each service process, in seconds. */
  services: number[];
  load: number;
  database: number | null;
  /** The services, the load generator and the database added up, in seconds. */
  total: number;
  /** The cores counted, and their busy seconds over the interval (anyone's work on them). */
  cores: number[];
  machineBusy: number;
  /** The cores' time over the interval: cores × wall seconds as /proc/stat counts them. */
  machineAvailable: number;
  /** Per request, in ms: the services, the load generator, the database, their total, the cores' busy time. */
  perRequestMs: { services: number; load: number; database: number | null; total: number; machine: number };
  /** The most requests a second these cores could answer at the parties' CPU per request (cores / total per request). */
  bound: number;
}

/** The figures between `from` and `to` over `requests` requests, on `cores` (the cores the run may use). */
export function cpuFigures(from: CpuSample, to: CpuSample, requests: number, cores: number[]): CpuFigures {
  if (from.services.length !== to.services.length) throw new Error("the two samples are of different services");
  const services = to.services.map((ticks, i) => (ticks - from.services[i]) / TICKS_PER_SECOND);
  const load = (to.loadMicros - from.loadMicros) / 1e6;
  const database = from.database === null || to.database === null ? null : (to.database - from.database) / TICKS_PER_SECOND;
  let busy = 0;
  let available = 0;
  for (const core of cores) {
    const a = from.cores.get(core);
    const b = to.cores.get(core);
    if (!a || !b) continue;
    busy += b.busy - a.busy;
    available += b.total - a.total;
  }
  const servicesTotal = services.reduce((sum, s) => sum + s, 0);
  const total = servicesTotal + load + (database ?? 0);
  const per = (seconds: number) => (requests > 0 ? (seconds * 1000) / requests : 0);
  return {
    services,
    load,
    database,
    total,
    cores,
    machineBusy: busy / TICKS_PER_SECOND,
    machineAvailable: available / TICKS_PER_SECOND,
    perRequestMs: {
      services: per(servicesTotal),
      load: per(load),
      database: database === null ? null : per(database),
      total: per(total),
      machine: per(busy / TICKS_PER_SECOND),
    },
    bound: requests > 0 && total > 0 ? cores.length / (total / requests) : 0,
  };
}
