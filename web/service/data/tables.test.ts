// @vitest-environment node
// The list of tables: it names every table there is, and deleting an account
// leaves nothing of the account's behind while the other accounts keep theirs.
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import Database from "better-sqlite3";
import { afterEach, describe, expect, it } from "vitest";
import { ServiceDb } from "../state";
import { startTestService, type TestService } from "../testing";
import { withFirstRevisions } from "../testing/older-replies";
import { TABLES } from "./tables";

const fixture = (name: string) => fileURLToPath(new URL(`../fixtures/${name}`, import.meta.url));
const recorded = JSON.parse(readFileSync(fixture("data-v4.json"), "utf8")) as {
  tokens: Record<string, string>;
  calls: { user: string; method: string; path: string; status: number; reply: unknown }[];
  state: { users: { id: number; email: string; phone_number: string | null }[] };
};

let dir: string | undefined;
let service: TestService | undefined;
afterEach(async () => {
  await service?.close();
  service = undefined;
  if (dir) rmSync(dir, { recursive: true, force: true });
  dir = undefined;
});

/** Columns that name a user, in any table. */
const USER_COLUMNS = ["user_id", "owner_id", "a", "b", "requester_id", "addressee_id"];
/** Columns that name another table's row, and that table. */
const REFERENCES: [table: string, column: string, target: string][] = [
  ["task_participants", "task_id", "tasks"],
  ["task_occurrence_status", "task_id", "tasks"],
  ["task_exceptions", "task_id", "tasks"],
  ["task_occurrences", "task_id", "tasks"],
  ["entity_links", "entity_id", "entities"],
  ["note_suggestions", "note_id", "notes"],
  ["journal_entities", "entity_id", "entities"],
];

describe("the list of tables", () => {
  it("names every table of the current layout, and no other", async () => {
    const db = new ServiceDb();
    const made = (db.sqlite!.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").all() as { name: string }[]).map((t) => t.name);
    await db.close();
    expect(TABLES.map((t) => t.name).sort()).toEqual(made);
  });

  it("deleting an account leaves none of its rows, and the others keep theirs", { timeout: 30_000 }, async () => {
    dir = mkdtempSync(join(tmpdir(), "tolvar-tables-"));
    const file = join(dir, "tolvar.db");
    copyFileSync(fixture("data-v4.db"), file);
    service = await startTestService({ port: 0, data: file });
    const ann = recorded.state.users.find((u) => u.email === "ann@example.com")!;
    const deleted = await fetch(`${service.url}/auth/account`, { method: "DELETE", headers: { Authorization: `Bearer ${recorded.tokens.ann}` } });
    expect(deleted.status).toBe(200);

    // Bo's own records read as before.
    for (const call of recorded.calls.filter((c) => c.user === "bo" && /^\/(notes|journal|usage|focus-sessions\/active)/.test(c.path))) {
      const reply = await fetch(`${service.url}${call.path}`, { headers: { Authorization: `Bearer ${recorded.tokens.bo}` } });
      expect({ path: call.path, reply: await reply.json() }).toEqual({ path: call.path, reply: withFirstRevisions(call.reply) });
    }
    await service.close();
    service = undefined;

    const raw = new Database(file, { readonly: true });
    const left: string[] = [];
    for (const { name } of TABLES) {
      const columns = (raw.prepare(`PRAGMA table_info(${name})`).all() as { name: string }[]).map((c) => c.name);
      for (const column of columns.filter((c) => USER_COLUMNS.includes(c) || (name === "users" && c === "id"))) {
        const n = (raw.prepare(`SELECT count(*) AS n FROM ${name} WHERE ${column} = ?`).get(ann.id) as { n: number }).n;
        if (n > 0) left.push(`${name}.${column}: ${n}`);
      }
    }
    for (const [table, column, target] of REFERENCES) {
      const n = (raw.prepare(`SELECT count(*) AS n FROM ${table} WHERE ${column} NOT IN (SELECT id FROM ${target})`).get() as { n: number }).n;
      if (n > 0) left.push(`${table}.${column} naming a row gone from ${target}: ${n}`);
    }
    const codes = (raw.prepare("SELECT count(*) AS n FROM verification_codes WHERE subject IN (?, ?)").get(ann.email, ann.phone_number) as { n: number }).n;
    if (codes > 0) left.push(`verification_codes for the account: ${codes}`);
    const bo = (raw.prepare("SELECT count(*) AS n FROM notes WHERE owner_id <> ?").get(ann.id) as { n: number }).n;
    raw.close();
    expect(left).toEqual([]);
    expect(bo).toBeGreaterThan(0);
  });
});
