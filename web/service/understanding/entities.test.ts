import { describe, expect, it } from "vitest";
import type { RouteContext } from "../http";
import { ServiceDb } from "../state";
import { entityRoutes } from "../routes/entities";
import { seedEntities, seedEntitySettings } from "../testing/entities";
import { taskRoutes } from "../routes/tasks";
import { noteRoutes } from "../routes/notes";

function setUp(autoCreate: boolean, limit = 30) {
  const db = new ServiceDb();
  db.fixedNow = Date.parse("2025-05-07T03:30:00Z");
  const user = db.addUser({ email: "ann@example.com", timezone: "Asia/Colombo" });
  seedEntitySettings(db, [{ user: user.id, autoCreate, limit }]);
  const call = (routes: typeof taskRoutes, method: string, path: string, params: Record<string, string> = {}, body?: unknown) => {
    const route = routes.find((r) => r.method === method && r.path === path)!;
    return route.handle({ db, user, body, params, query: new URLSearchParams(), accessToken: null } as RouteContext) as any;
  };
  const addTask = (title: string) => call(taskRoutes, "POST", "/tasks", {}, { title }).task_id as number;
  const entities = () =>
    (call(entityRoutes, "GET", "/entities") as any[]).map((e) => [e.display_name, e.entity_type_code, e.created_by]);
  const linked = (taskId: number) =>
    (call(entityRoutes, "GET", "/tasks/:taskId/entities", { taskId: String(taskId) }) as any[]).map(
      (l) => call(entityRoutes, "GET", "/entities/:id", { id: String(l.entity_id) }).display_name,
    );
  return { db, user, call, addTask, entities, linked };
}

describe("entities Tolvar adds from the user's tasks", () => {
  it("says in the settings how many entities it adds a day at most", () => {
    const { call } = setUp(true, 12);
    expect(call(entityRoutes, "GET", "/entities/settings")).toEqual({ auto_create: true, limit: 12, daily_limit: 3 });
  });

  it("adds the people, places and organisations a new task names, marked as the model's, linked to the task", () => {
    const { addTask, entities, linked } = setUp(true);
    const task = addTask("Lunch with Sarah Jones at Google in Colombo");
    expect(entities()).toEqual([
      ["Sarah Jones", "person", "model"],
      ["Colombo", "place", "model"],
      ["Google", "organization", "model"],
    ]);
    expect(linked(task)).toEqual(["Sarah Jones", "Colombo", "Google"]);
  });

  it("links an entity it adds to the user's entries that already name it", async () => {
    const { db, user, call, addTask } = setUp(true);
    const { journalRoutes } = await import("../routes/journal");
    call(journalRoutes, "PUT", "/journal/:date", { date: "2025-05-01" }, { body: "Met Sarah Jones in colombo.", mood: 4 });
    call(journalRoutes, "PUT", "/journal/:date", { date: "2025-05-02" }, { body: "Sarah called.", mood: null });
    addTask("Lunch with Sarah Jones in Colombo");
    const names = (date: string) => call(journalRoutes, "GET", "/journal/:date", { date }).entities.map((e: any) => e.display_name);
    expect([names("2025-05-01"), names("2025-05-02")]).toEqual([["Sarah Jones", "Colombo"], []]);
    expect(db.q("SELECT count(*) AS n FROM journal_entities WHERE user_id <> ?").get(user.id)).toEqual({ n: 0 });
  });

  it("links an entity the task names by name or alias, in any case, instead of adding it again", () => {
    const { db, user, addTask, entities, linked } = setUp(true);
    seedEntities(db, [{ user: user.id, name: "Amma", aliases: ["Mom"] }]);
    const first = addTask("Call MOM about Sarah's visit");
    const second = addTask("Pick up sarah from the station");
    expect(entities()).toEqual([
      ["Amma", "person", "user"],
      ["Sarah", "person", "model"],
    ]);
    expect(linked(first)).toEqual(["Amma", "Sarah"]);
    expect(linked(second)).toEqual(["Sarah"]);
  });

  it("does not add again a name the user deleted, nor past three a day or the user's limit", () => {
    const { db, call, addTask, entities } = setUp(true, 4);
    addTask("Ask Microsoft about the licence");
    const [microsoft] = call(entityRoutes, "GET", "/entities");
    expect(call(entityRoutes, "DELETE", "/entities/:id", { id: String(microsoft.id) })).toEqual({ deleted: true, rejected: true });
    addTask("Microsoft call again");
    // Microsoft counts towards today's three.
    addTask("Trip to London and Paris with Tom");
    expect(entities().map((e) => e[0])).toEqual(["Tom", "London"]);
    // The next day brings three more, but only two fit under the limit of four.
    db.fixedNow = db.now().getTime() + 86_400_000;
    addTask("Dinner in Rome with John Smith and Mary Jones");
    expect(entities().map((e) => e[0])).toEqual(["Tom", "London", "John Smith", "Mary Jones"]);
  });

  it("reads edited titles, and tasks added from a note, too", () => {
    const { call, addTask, entities, linked } = setUp(true);
    const task = addTask("Buy a gift");
    expect(entities()).toEqual([]);
    call(taskRoutes, "PUT", "/tasks/:id", { id: String(task) }, { title: "Buy a gift for Priya Patel" });
    expect(linked(task)).toEqual(["Priya Patel"]);
    const note = call(noteRoutes, "POST", "/notes", {}, { title: null, body: "x" });
    call(noteRoutes, "POST", "/notes/:id/tasks", { id: String(note.id) }, { text: "Email John Smith" });
    expect(entities().map((e) => e[0])).toEqual(["Priya Patel", "John Smith"]);
  });

  it("adds and links nothing while the user has not turned it on", () => {
    const { db, user, addTask, entities, linked } = setUp(false);
    seedEntities(db, [{ user: user.id, name: "Amma" }]);
    const task = addTask("Lunch with Amma and Sarah Jones at Google");
    expect(entities()).toEqual([["Amma", "person", "user"]]);
    expect(linked(task)).toEqual([]);
  });
});
