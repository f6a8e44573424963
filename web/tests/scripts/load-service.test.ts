// @vitest-environment node
// The load script keeps running: a small load on SQLite reports figures and
// no errors, and its check afterwards finds a write it was told of that the
// database lacks.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { describeReport, lostWrites, runLoad, type Person } from "../../scripts/load-service";
import { startTestService } from "../../service/testing";

describe("the load script", () => {
  it("drives a small load on SQLite and reports numbers, no errors and nothing lost", async () => {
    const report = await runLoad({ engine: "sqlite", processes: 1, users: 5, atOnce: 2, seconds: 2, warmUp: 1 });
    expect(report.errorSamples).toEqual([]);
    expect(report.errors).toBe(0);
    expect(report.lost).toBe(0);
    expect(report.requests).toBeGreaterThan(0);
    expect(report.perSecond).toBeGreaterThan(0);
    expect(report.p99).toBeGreaterThanOrEqual(report.p50);
    // Each person's notes, and each day task's status, at the least.
    expect(report.checked).toBeGreaterThanOrEqual(5 * 6);
    expect(Object.keys(report.byRequest)).toEqual(expect.arrayContaining(["GET /tasks/by-date", "PUT /tasks/{id}", "POST /notes"]));
    // The counted seconds' CPU: the service's and the load generator's own, none of PostgreSQL's on SQLite.
    expect(report.cpu).not.toBeNull();
    const cpu = report.cpu!;
    expect(cpu.services).toHaveLength(1);
    expect(cpu.services[0]).toBeGreaterThan(0);
    expect(cpu.load).toBeGreaterThan(0);
    expect(cpu.database).toBeNull();
    expect(cpu.total).toBeCloseTo(cpu.services[0] + cpu.load);
    expect(cpu.cores.length).toBeGreaterThan(0);
    expect(cpu.bound).toBeCloseTo(cpu.cores.length / (cpu.total / report.requests));
    expect(describeReport(report)).toMatch(/bound: \d+ cores? \/ [\d.]+ ms per request = \d+ requests\/s at most; reached \d+/);
  }, 300_000);

  describe("its check of the acknowledged writes", () => {
    let work: string;
    let file: string;
    let ann: Person;

    beforeAll(async () => {
      work = await mkdtemp(join(tmpdir(), "tolvar-load-test-"));
      file = join(work, "tolvar.db");
      const service = await startTestService({ port: 0, data: file });
      const post = async (path: string, body: unknown) =>
        (await fetch(`${service.controlUrl}${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) })).json();
      const seeded = await post("/seed", {
        users: [{ email: "ann@example.com" }],
        tasks: [{ owner: "ann@example.com", title: "Run", dueDate: "2025-05-07", status: "Completed" }],
        notes: [{ owner: "ann@example.com", body: "Groceries" }],
      });
      await service.close();
      ann = {
        id: seeded.users[0].id,
        email: "ann@example.com",
        token: "",
        dayTasks: [{ id: seeded.tasks[0], title: "Run", dueTime: "08:00", status: "Completed" }],
        notes: 1,
        noteIds: [seeded.notes[0]],
        noteBodies: new Map([[seeded.notes[0], "Groceries"]]),
      };
    });
    afterAll(() => rm(work, { recursive: true, force: true }));

    const cases: { name: string; told: (p: Person) => Person; lost: number }[] = [
      { name: "all there", told: (p) => p, lost: 0 },
      { name: "a note more than kept", told: (p) => ({ ...p, notes: 2 }), lost: 1 },
      { name: "a note's body not as last saved", told: (p) => ({ ...p, noteBodies: new Map([[p.noteIds[0], "Groceries and milk"]]) }), lost: 1 },
      { name: "a task's status not as last set", told: (p) => ({ ...p, dayTasks: [{ ...p.dayTasks[0], status: "Pending" }] }), lost: 1 },
    ];
    it.each(cases)("finds $lost lost when $name", async ({ told, lost }) => {
      expect((await lostWrites([told(ann)], { data: file })).lost).toBe(lost);
    });
  });
});
