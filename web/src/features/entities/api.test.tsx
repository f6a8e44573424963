// The entity calls at the fetch boundary: paths, bodies, and what each reads back.
import { http, HttpResponse } from "msw";
import { describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import { api, sent, server, useMswServer } from "../../../tests/support/msw";
import {
  createEntity,
  deleteEntity,
  getTaskEntities,
  setEntityAutoCreate,
  setTaskEntities,
  updateEntity,
} from "./api";
import { EntityMark } from "./EntityMark";

useMswServer();

const ok = (data: unknown) => HttpResponse.json({ status: true, data });
const refused = () => HttpResponse.json({ status: false, error: "Nope" }, { status: 500 });

describe("setTaskEntities", () => {
  it.each([
    ["[1, 2] → [2, 3]", [1, 2], [2, 3], ["POST /tasks/40/entities {\"entity_id\":3}", "DELETE /tasks/40/entities/1"]],
    ["same sets in another order", [1, 2], [2, 1], []],
    ["from nothing", [], [5, 6], ["POST /tasks/40/entities {\"entity_id\":5}", "POST /tasks/40/entities {\"entity_id\":6}"]],
    ["to nothing", [7], [], ["DELETE /tasks/40/entities/7"]],
  ])("%s", async (_name, current, wanted, expected) => {
    const seen: string[] = [];
    server.use(
      http.post(api("/tasks/40/entities"), async ({ request }) => {
        seen.push(`POST /tasks/40/entities ${JSON.stringify(await request.json())}`);
        return ok({});
      }),
      http.delete(api("/tasks/40/entities/:id"), ({ params }) => {
        seen.push(`DELETE /tasks/40/entities/${String(params.id)}`);
        return ok({});
      }),
    );
    expect(await setTaskEntities(40, current, wanted)).toBe(0);
    expect(seen.sort()).toEqual([...expected].sort());
  });

  it("a failed DELETE counts 1 and the POST still stands", async () => {
    let linked = false;
    server.use(
      http.post(api("/tasks/40/entities"), () => {
        linked = true;
        return ok({});
      }),
      http.delete(api("/tasks/40/entities/1"), refused),
    );
    expect(await setTaskEntities("40", [1, 2], [2, 3])).toBe(1);
    expect(linked).toBe(true);
  });

  it("every request starts before any answer arrives", async () => {
    let started = 0;
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const hold = async () => {
      started += 1;
      if (started === 3) release();
      await gate;
      return ok({});
    };
    server.use(http.post(api("/tasks/1/entities"), hold), http.delete(api("/tasks/1/entities/:id"), hold));
    expect(await setTaskEntities(1, [8], [9, 10])).toBe(0);
    expect(started).toBe(3);
  });
});

describe("the other calls", () => {
  it("getTaskEntities keeps numeric ids and drops 0, non-numbers and junk", async () => {
    server.use(
      http.get(api("/tasks/40/entities"), () =>
        ok([{ entity_id: 3 }, { entity_id: "4" }, { entity_id: 0 }, { entity_id: "x" }, { entity_id: null }, 5, null, {}]),
      ),
    );
    expect(await getTaskEntities(40)).toEqual([3, 4]);
    server.use(http.get(api("/tasks/41/entities"), () => ok({ entity_id: 3 })));
    expect(await getTaskEntities(41)).toEqual([]);
  });

  it.each([
    ["an empty reply", () => new HttpResponse(null, { status: 204 }), false],
    ["rejected true", () => ok({ rejected: true }), true],
    ["rejected as text", () => ok({ rejected: "true" }), false],
  ])("deleteEntity with %s", async (_name, reply, rejected) => {
    server.use(http.delete(api("/entities/5"), reply));
    expect(await deleteEntity(5)).toEqual({ rejected });
    expect(sent).toEqual(["DELETE /entities/5"]);
  });

  it("create and update send the save body and read the reply", async () => {
    const bodies: unknown[] = [];
    const echo = async ({ request }: { request: Request }) => {
      const body = (await request.json()) as Record<string, unknown>;
      bodies.push(body);
      return ok({ entity_id: 12, ...body, created_by: "user" });
    };
    server.use(http.post(api("/entities"), echo), http.put(api("/entities/12"), echo));
    const input = { displayName: " Amma ", entityTypeId: 1, description: " ", aliases: [" Mom ", "", "Mother"] };
    const created = await createEntity(input);
    const updated = await updateEntity(12, input);
    const wire = { display_name: "Amma", entity_type_id: 1, description: null, aliases: ["Mom", "Mother"] };
    expect(bodies).toEqual([wire, wire]);
    expect(created).toMatchObject({ id: 12, displayName: "Amma", aliases: ["Mom", "Mother"] });
    expect(updated.id).toBe(12);
    expect(sent).toEqual(["POST /entities", "PUT /entities/12"]);
  });

  it("setEntityAutoCreate sends the switch and reads the settings back", async () => {
    server.use(
      http.patch(api("/entities/settings"), async ({ request }) => ok({ ...((await request.json()) as object), limit: 50 })),
    );
    expect(await setEntityAutoCreate(true)).toEqual({ autoCreate: true, limit: 50 });
  });
});

describe("EntityMark", () => {
  it.each([
    [{ displayName: " amma", entityTypeCode: "person" }, undefined, "A", "entity-mark", "#3b82f6"],
    [{ displayName: "   ", entityTypeCode: "place" }, "sm" as const, "?", "entity-mark entity-mark-sm", "#10b981"],
    [{ displayName: "éclair", entityTypeCode: "snack" }, undefined, "É", "entity-mark", "var(--teal-500)"],
  ])("%j", (entity, size, letter, className, colour) => {
    const { container } = render(<EntityMark entity={entity} size={size} />);
    const mark = container.querySelector("span")!;
    expect(mark.textContent).toBe(letter);
    expect(mark.className).toBe(className);
    expect(mark.getAttribute("aria-hidden")).toBe("true");
    const style = mark.getAttribute("style") ?? "";
    expect(style).toContain(`color: ${colour}`);
    // happy-dom drops color-mix(); the tint is checked in the real browser.
  });
});
