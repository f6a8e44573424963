// @vitest-environment node
// The load benchmark's CPU accounting: /proc's lines read right, a process
// tree's ticks added up without strangers, and the figures per request and
// the bound they imply computed over the cores the run may use.
import { describe, expect, it } from "vitest";
import {
  allowedCores,
  cpuFigures,
  parseCoreList,
  parseCoreTimes,
  parseProcessStat,
  treeTicks,
  type CpuSample,
  type ProcessTimes,
} from "../../scripts/cpu-accounting";

/** A /proc/<pid>/stat line with the given name, parent and times (the other fields as the kernel writes them). */
function statLine(pid: number, name: string, parent: number, [utime, stime, cutime, cstime]: number[]): string {
  return `${pid} (${name}) S ${parent} ${pid} ${pid} 0 -1 4194560 1200 0 0 0 ${utime} ${stime} ${cutime} ${cstime} 20 0 11 0 5000 1000000 3000 18446744073709551615 1 1 0 0 0 0 0 4096 0 0 0 17 5 0 0 0 0 0\n`;
}

describe("a process's stat line", () => {
  it.each([
    ["a plain name", "node", { pid: 4321, parent: 1, own: 1234 + 56, ended: 7 + 8 }],
    ["a name with spaces and parentheses", "postgres: (x) idle)", { pid: 4321, parent: 1, own: 1234 + 56, ended: 7 + 8 }],
  ])("reads %s", (_, name, expected) => {
    expect(parseProcessStat(statLine(4321, name, 1, [1234, 56, 7, 8]))).toEqual(expected);
  });

  it.each([[""], ["4321 node S 1"], ["4321 (node) S 1 2 3"]])("refuses %j", (text) => {
    expect(() => parseProcessStat(text)).toThrow(/not a process's stat line/);
  });
});

describe("a process tree's ticks", () => {
  const processes: ProcessTimes[] = [
    { pid: 1, parent: 0, own: 900, ended: 50_000 },
    { pid: 10, parent: 1, own: 5, ended: 2 },
    { pid: 11, parent: 10, own: 3, ended: 0 },
    { pid: 12, parent: 11, own: 4, ended: 1 },
    { pid: 13, parent: 10, own: 6, ended: 0 },
    { pid: 20, parent: 1, own: 100, ended: 40 },
    { pid: 21, parent: 20, own: 70, ended: 0 },
  ];

  it.each([
    ["the root, its children, a grandchild and the ended children of each", 10, 5 + 2 + 3 + 4 + 1 + 6],
    ["a subtree alone", 11, 3 + 4 + 1],
    ["a leaf", 13, 6],
    ["a process that is gone", 99, 0],
  ])("adds up %s", (_, root, ticks) => {
    expect(treeTicks(processes, root)).toBe(ticks);
  });
});

describe("the cores a run may use", () => {
  it.each([
    ["5", [5]],
    ["5-7", [5, 6, 7]],
    ["0-2,6\n", [0, 1, 2, 6]],
    ["6,0-1,1", [0, 1, 6]],
  ])("reads %j", (text, cores) => {
    expect(parseCoreList(text)).toEqual(cores);
  });

  it.each([["7-5"], ["a"], ["1-"]])("refuses %j", (text) => {
    expect(() => parseCoreList(text)).toThrow(/not a list of cores/);
  });

  it("takes them from the process's status (its affinity)", () => {
    expect(allowedCores("Name:\tnode\nCpus_allowed:\te0\nCpus_allowed_list:\t5-7\nMems_allowed_list:\t0\n")).toEqual([5, 6, 7]);
    expect(() => allowedCores("Name:\tnode\n")).toThrow(/no allowed cores/);
  });
});

describe("the figures of a run", () => {
  // user nice system idle iowait irq softirq steal guest guest_nice: guest is in user already.
  const before = parseCoreTimes(
    [
      "cpu  900 0 300 9000 10 0 0 0 0 0",
      "cpu5 100 0 50 1000 5 0 0 0 0 0",
      "cpu6 200 0 100 1000 0 0 0 0 0 0",
      "cpu7 300 0 100 1000 0 0 0 0 0 0",
    ].join("\n"),
  );
  const after = parseCoreTimes(
    [
      "cpu  9000 0 3000 9000 10 0 0 0 0 0",
      // 1,500 ticks: 1,100 busy (user, nice, system, irq, softirq), 400 idle or waiting.
      "cpu5 950 50 150 1300 105 50 50 0 600 0",
      // 1,500 ticks, all busy.
      "cpu6 1400 0 400 1000 0 0 0 0 0 0",
      // Busy too, but not one of the run's cores.
      "cpu7 1800 0 100 1000 0 0 0 0 0 0",
    ].join("\n"),
  );
  const sample = (services: number[], loadMicros: number, database: number | null, cores: CpuSample["cores"]): CpuSample => ({
    services,
    loadMicros,
    database,
    cores,
  });

  it("reads each core's busy and total ticks", () => {
    expect(before.get(5)).toEqual({ busy: 150, total: 1155 });
    expect(after.get(5)).toEqual({ busy: 1250, total: 2655 });
    expect(before.has(-1)).toBe(false);
    expect([...after.keys()]).toEqual([5, 6, 7]);
  });

  it("gives each party's CPU per request, their total, the cores' busy time and the bound", () => {
    // Over 1,000 requests: two services 4 s and 2 s, the load generator 0.5 s, the database 1.5 s.
    const figures = cpuFigures(sample([100, 50], 2_000_000, 300, before), sample([500, 250], 2_500_000, 450, after), 1000, [5, 6]);
    expect(figures.services).toEqual([4, 2]);
    expect(figures.load).toBeCloseTo(0.5);
    expect(figures.database).toBeCloseTo(1.5);
    expect(figures.total).toBeCloseTo(8);
    expect(figures.machineBusy).toBeCloseTo(11 + 15);
    expect(figures.machineAvailable).toBeCloseTo(30);
    expect(figures.perRequestMs.services).toBeCloseTo(6);
    expect(figures.perRequestMs.load).toBeCloseTo(0.5);
    expect(figures.perRequestMs.database).toBeCloseTo(1.5);
    expect(figures.perRequestMs.total).toBeCloseTo(8);
    expect(figures.perRequestMs.machine).toBeCloseTo(26);
    // Two cores at 8 ms a request: 250 requests a second at most.
    expect(figures.bound).toBeCloseTo(250);
  });

  it("leaves the database out where it does not run here, and gives no bound without requests", () => {
    const figures = cpuFigures(sample([100], 0, null, before), sample([300], 1_000_000, null, after), 500, [5]);
    expect(figures.database).toBeNull();
    expect(figures.perRequestMs.database).toBeNull();
    expect(figures.total).toBeCloseTo(3);
    expect(figures.bound).toBeCloseTo(1 / (3 / 500));
    expect(cpuFigures(sample([100], 0, null, before), sample([100], 0, null, after), 0, [5]).bound).toBe(0);
  });

  it("refuses samples of different services", () => {
    expect(() => cpuFigures(sample([1, 2], 0, null, before), sample([1], 0, null, after), 1, [5])).toThrow(/different services/);
  });
});
