// @vitest-environment node
// A data file's commits reach the disk off the event loop: SQLite writes the
// log at a commit without waiting for the disk, and the service flushes the
// log on the thread pool before it answers the change. While a flush is
// held, the change is not answered and other requests are; commits that end
// during a flush share the next one; a flush that fails is never answered as
// saved.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openDataFile } from "./file";
import { startService, type RunningService } from "../server";
import type { ServiceDb } from "../state";

let dir: string;
let file: string;
const closing: { close(): unknown }[] = [];

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), "tolvar-flush-"));
  file = join(dir, "tolvar.db");
});

afterEach(async () => {
  for (const open of closing.splice(0).reverse()) await open.close();
  rmSync(dir, { recursive: true, force: true });
});

/** A flush the test lets go of: each call waits until the test releases (or fails) it. */
function heldFlush() {
  const calls: { release: () => void; fail: (error: Error) => void }[] = [];
  const run = () =>
    new Promise<void>((resolve, reject) => {
      calls.push({ release: resolve, fail: reject });
    });
  return { calls, run };
}

/** Lets every callback already due run. */
const settle = () => new Promise((resolve) => setImmediate(resolve));

async function openFile(): Promise<ServiceDb> {
  const db = await openDataFile(file);
  closing.push(db);
  return db;
}

const insertSetting = (db: ServiceDb, n: number) => db.q("UPDATE service_settings SET notes_page_size = ?").run(n);

describe("a data file's commits", () => {
  it("write the log without waiting for the disk, which the service flushes: the log is there to flush", async () => {
    const db = await openFile();
    expect(db.sqlite!.pragma("journal_mode", { simple: true })).toBe("wal");
    // 1 is NORMAL: a commit does not wait for the disk on the event loop.
    expect(db.sqlite!.pragma("synchronous", { simple: true })).toBe(1);
    await db.write(() => insertSetting(db, 7));
    expect(existsSync(`${file}-wal`)).toBe(true);
    expect((await db.q("SELECT notes_page_size FROM service_settings").get())?.notes_page_size).toBe(7);
  });

  it("are answered only once flushed, while reads and other turns go on; commits during a flush share the next", async () => {
    const db = await openFile();
    const flush = heldFlush();
    db.flushCommitsWith(flush.run);
    const answered: string[] = [];
    const first = db.write(() => insertSetting(db, 1)).then(() => void answered.push("first"));
    await settle();
    expect(flush.calls).toHaveLength(1);
    // Held: not answered; a read meanwhile is, and a transaction that wrote nothing does not wait for the disk.
    expect(await db.transaction(() => db.q("SELECT notes_page_size FROM service_settings").get())).toEqual({ value: { notes_page_size: 1 } });
    expect(await db.write(async () => "wrote nothing")).toBe("wrote nothing");
    const more = [2, 3, 4].map((n) => db.write(() => insertSetting(db, n)).then(() => void answered.push(`write ${n}`)));
    await settle();
    expect(answered).toEqual([]);
    // The flush under way began before the three committed: it answers the first only.
    expect(flush.calls).toHaveLength(1);
    flush.calls[0].release();
    await first;
    await settle();
    expect(answered).toEqual(["first"]);
    // The three share one more flush.
    expect(flush.calls).toHaveLength(2);
    flush.calls[1].release();
    await Promise.all(more);
    expect(answered.sort()).toEqual(["first", "write 2", "write 3", "write 4"]);
    expect(flush.calls).toHaveLength(2);
  });

  it("hold a write request's reply, not a cheap request's, until the log is flushed", async () => {
    const flush = heldFlush();
    const service: RunningService = await startService({ port: 0, data: file, hooks: { attach: (db) => db.flushCommitsWith(flush.run) } });
    closing.push(service);
    let registered = false;
    const signUp = fetch(`${service.url}/auth/register`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: "ann@example.com", password: "password1", username: "ann", first_name: "Ann", last_name: "Lee", timezone: "UTC" }),
    }).then((reply) => ((registered = true), reply.status));
    // Its transaction has committed once its flush is asked for.
    await expect.poll(() => flush.calls.length, { timeout: 30_000 }).toBe(1);
    expect((await fetch(`${service.url}/tasks`)).status).toBe(401);
    await settle();
    expect(registered).toBe(false);
    flush.calls[0].release();
    expect(await signUp).toBe(200);
  });

  it("that could not be flushed are answered as not saved, and the next change flushes afresh", async () => {
    const db = await openFile();
    const flush = heldFlush();
    db.flushCommitsWith(flush.run);
    const outcome = db.transaction(() => insertSetting(db, 9));
    await settle();
    flush.calls[0].fail(Object.assign(new Error("EIO: i/o error, fsync"), { code: "EIO" }));
    expect(await outcome).toEqual({ notSaved: true });
    const next = db.write(() => insertSetting(db, 10));
    await settle();
    expect(flush.calls).toHaveLength(2);
    flush.calls[1].release();
    await next;
  });
});
