// The Entities page against msw replies and a stand-in store: the load and
// its failure, the limit, the type filter, the "open" key, saving, deleting
// and the detail sheet.
import { http, HttpResponse } from "msw";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { api, sent, server, useMswServer } from "../../../tests/support/msw";
import { deferred } from "../../../tests/support/store";
import { makeUser, resetStore, setStore, setUpUser } from "../../../tests/support/standInStore";
import { EntitiesPage } from "./EntitiesPage";

vi.mock("../../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../store")>();
  const fake = await import("../../../tests/support/standInStore");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

useMswServer();

const types = [
  { id: 1, code: "person", name: "Person" },
  { id: 3, code: "project", name: "Project" },
  { id: 5, code: "place", name: "Place" },
];

type WireEntity = Record<string, unknown>;

const wire = (id: number, name: string, code = "person", fields: WireEntity = {}): WireEntity => ({
  id,
  display_name: name,
  entity_type_id: types.find((t) => t.code === code)?.id ?? 9,
  entity_type: types.find((t) => t.code === code)?.name ?? code,
  entity_type_code: code,
  created_by: "user",
  aliases: [name],
  ...fields,
});

const ok = (data: unknown) => HttpResponse.json({ status: true, data });
const refused = (error: string, status = 500) => HttpResponse.json({ status: false, error }, { status });

function serve(entities: WireEntity[], settings: unknown = { auto_create: false, limit: 30 }) {
  server.use(
    http.get(api("/entities"), () => ok(entities)),
    http.get(api("/entities/types"), () => ok(types)),
    http.get(api("/entities/settings"), () => ok(settings)),
  );
}

function Where() {
  const location = useLocation();
  return <div aria-label="where">{`${location.pathname}${location.search}`}</div>;
}

function renderPage(path = "/entities") {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route
          path="/entities"
          element={
            <>
              <EntitiesPage />
              <Where />
            </>
          }
        />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

const where = () => screen.getByLabelText("where").textContent;
const sub = () => document.querySelector(".card-sub")?.textContent;
const rowNames = () => [...document.querySelectorAll(".entity-row .list-row-title")].map((el) => el.textContent);
const addButton = () => screen.getByRole("button", { name: "Add" });
const loaded = () => screen.findByText(/ of \d+/);

beforeEach(() => {
  setUpUser();
});

describe("loading", () => {
  it("shows skeletons, then the rows with their sub lines, mark and badge", async () => {
    serve([
      wire(1, "amma", "person", { aliases: ["Amma", "Mom", "Mother"], created_by: "model" }),
      wire(2, "Thesis", "project", { entity_type: "" }),
    ]);
    renderPage();
    expect(sub()).toBe("Loading…");
    expect(screen.getByLabelText("Loading")).toBeTruthy();
    expect((addButton() as HTMLButtonElement).disabled).toBe(true);
    await loaded();
    expect(sub()).toBe("2 of 30");
    expect(rowNames()).toEqual(["amma", "Thesis"]);
    const rows = [...document.querySelectorAll(".entity-row")] as HTMLElement[];
    expect(rows[0].querySelector(".list-row-sub")!.textContent).toBe("Person · also Mom, Mother");
    expect(rows[0].querySelector(".entity-mark")!.textContent).toBe("A");
    expect(rows[0].querySelector(".entity-badge")!.getAttribute("title")).toBe("Added by Tolvar");
    expect(rows[1].querySelector(".list-row-sub")!.textContent).toBe("");
    expect(rows[1].querySelector(".entity-badge")).toBeNull();
    expect(within(rows[1]).getByRole("button", { name: "Edit Thesis" })).toBeTruthy();
    expect(within(rows[1]).getByRole("button", { name: "Delete Thesis" })).toBeTruthy();
    expect(screen.getByRole("link", { name: "Settings" }).getAttribute("href")).toBe("/profile");
    expect(sent.filter((r) => r.startsWith("GET /entities")).sort()).toEqual([
      "GET /entities",
      "GET /entities/settings",
      "GET /entities/types",
    ]);
  });

  it("a failed load shows its text, Not loaded and Try again, which loads again", async () => {
    let fail = true;
    server.use(
      http.get(api("/entities"), () => (fail ? refused("The entity store is down") : ok([wire(1, "Gym", "place")]))),
      http.get(api("/entities/types"), () => ok(types)),
      http.get(api("/entities/settings"), () => ok({})),
      http.get(api("/entities/1"), () => ok(wire(1, "Gym", "place"))),
    );
    const user = userEvent.setup();
    renderPage("/entities?open=1");
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "The entity store is down");
    expect(sub()).toBe("Not loaded");
    expect((addButton() as HTMLButtonElement).disabled).toBe(true);
    expect(document.querySelector(".entity-meter")).toBeNull();
    // The key waits for a list.
    expect(where()).toBe("/entities?open=1");
    fail = false;
    await user.click(screen.getByRole("button", { name: "Try again" }));
    await loaded();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(rowNames()).toEqual(["Gym"]);
    // The key opens the entity once the list is in (its own load may still run).
    expect(await screen.findByRole("dialog", { name: "Gym" })).toBeTruthy();
    await waitFor(() => expect(where()).toBe("/entities"));
  });

  it("an empty list offers Add your first", async () => {
    serve([]);
    const user = userEvent.setup();
    renderPage();
    await user.click(await screen.findByRole("button", { name: "Add your first" }));
    expect(screen.getByRole("dialog", { name: "Track something new" })).toBeTruthy();
    expect(screen.getByText("Nothing tracked yet")).toBeTruthy();
  });

  it("sends a signed-out visitor home without a request", async () => {
    resetStore({ user: null });
    serve([]);
    renderPage();
    expect(where()).toBe("/");
    expect(sent).toEqual([]);
  });
});

describe("the limit", () => {
  it.each([
    [2, { limit: 3 }, "2 of 3", "66.6", false],
    [3, { limit: 3 }, "3 of 3 · delete one to add another", "100", true],
    [31, { limit: 30 }, "31 of 30 · delete one to add another", "100", true],
    [1, { limit: 0 }, "1 of 30", "3.3", false],
    [1, { limit: "5" }, "1 of 30", "3.3", false],
    [1, {}, "1 of 30", "3.3", false],
  ])("%i entities with %j", async (count, settings, line, width, atLimit) => {
    serve(
      Array.from({ length: count }, (_, i) => wire(i + 1, `E${i + 1}`)),
      settings,
    );
    renderPage();
    await loaded();
    expect(sub()).toBe(line);
    const bar = document.querySelector(".entity-meter > span") as HTMLElement;
    expect(bar.style.width.startsWith(width)).toBe(true);
    expect((addButton() as HTMLButtonElement).disabled).toBe(atLimit);
    const limit = line.split(" of ")[1].split(" ")[0];
    expect(addButton().getAttribute("title")).toBe(atLimit ? `You can track up to ${limit}. Delete one to add another.` : null);
  });
});

describe("the type filter", () => {
  it("no chips for a single type", async () => {
    serve([wire(1, "Amma"), wire(2, "Bo")]);
    renderPage();
    await loaded();
    expect(screen.queryByRole("group", { name: "Filter by type" })).toBeNull();
  });

  it("falls back to All when its last entity goes, and returns when one comes back", async () => {
    serve([wire(1, "Amma"), wire(2, "Thesis", "project"), wire(3, "Gym", "place")]);
    server.use(
      http.delete(api("/entities/2"), () => ok({})),
      http.post(api("/entities"), () => ok(wire(4, "Novel", "project"))),
    );
    const user = userEvent.setup();
    renderPage();
    await loaded();
    const chips = () =>
      within(screen.getByRole("group", { name: "Filter by type" }))
        .getAllByRole("button")
        .map((b) => `${b.textContent}${b.getAttribute("aria-pressed") === "true" ? "*" : ""}`);
    expect(chips()).toEqual(["All*", "Person", "Project", "Place"]);
    await user.click(screen.getByRole("button", { name: "Project" }));
    expect(rowNames()).toEqual(["Thesis"]);

    await user.click(screen.getByRole("button", { name: "Delete Thesis" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(rowNames()).toEqual(["Amma", "Gym"]));
    expect(chips()).toEqual(["All*", "Person", "Place"]);

    await user.click(addButton());
    await user.type(screen.getByLabelText("Name"), "Novel");
    await user.selectOptions(screen.getByLabelText("Type"), "3");
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Add" }));
    await waitFor(() => expect(rowNames()).toEqual(["Novel"]));
    expect(chips()).toEqual(["All", "Person", "Project*", "Place"]);
  });
});

describe("the open key", () => {
  it.each([
    ["/entities?open=2", "Thesis"],
    ["/entities?open=99", null],
    ["/entities?open=abc", null],
    ["/entities?open=", null],
  ])("%s", async (path, opened) => {
    serve([wire(1, "Amma"), wire(2, "Thesis", "project")]);
    server.use(http.get(api("/entities/:id"), ({ params }) => ok(wire(Number(params.id), "x"))));
    renderPage(path);
    await loaded();
    await waitFor(() => expect(where()).toBe("/entities"));
    if (opened) expect(screen.getByRole("dialog", { name: opened })).toBeTruthy();
    else expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("adding and editing", () => {
  it("an existing entity opens with its other names and, saved unchanged, sends only those", async () => {
    serve([wire(1, "Amma", "person", { aliases: ["Amma", "Mom"], description: "My mother" })]);
    let body: unknown;
    server.use(
      http.put(api("/entities/1"), async ({ request }) => {
        body = await request.json();
        return ok(wire(1, "Amma", "place", { aliases: ["Amma", "Mom"] }));
      }),
    );
    const user = userEvent.setup();
    renderPage();
    await loaded();
    await user.click(screen.getByRole("button", { name: "Edit Amma" }));
    const dialog = screen.getByRole("dialog", { name: "Edit Amma" });
    expect((within(dialog).getByLabelText("Name") as HTMLInputElement).value).toBe("Amma");
    expect((within(dialog).getByLabelText(/^Other names/) as HTMLInputElement).value).toBe("Mom");
    expect((within(dialog).getByLabelText("Description") as HTMLTextAreaElement).value).toBe("My mother");
    expect(document.activeElement).toBe(within(dialog).getByLabelText("Name"));
    await user.click(within(dialog).getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(body).toEqual({ display_name: "Amma", entity_type_id: 1, description: "My mother", aliases: ["Mom"] });
    // The reply replaces the row in place.
    expect(document.querySelector(".entity-row .list-row-sub")!.textContent).toBe("Place · also Mom");
  });

  it("typed values survive a store change; a failed save keeps them with its error", async () => {
    serve([]);
    const first = deferred<Response>();
    let calls = 0;
    server.use(
      http.post(api("/entities"), () => {
        calls += 1;
        return calls === 1 ? first.promise : HttpResponse.error();
      }),
    );
    const user = userEvent.setup();
    renderPage();
    await loaded();
    await user.click(addButton());
    const dialog = screen.getByRole("dialog", { name: "Track something new" });
    await user.type(within(dialog).getByLabelText("Name"), "Amma");
    await user.type(within(dialog).getByLabelText(/^Other names/), " Mom ,, Mother");
    setStore({ user: makeUser({ first_name: "Augusta" }), notice: "Something else happened" });
    expect((within(dialog).getByLabelText("Name") as HTMLInputElement).value).toBe("Amma");

    await user.click(within(dialog).getByRole("button", { name: "Add" }));
    // While saving: Cancel disabled, Escape ignored.
    expect((within(dialog).getByRole("button", { name: "Cancel" }) as HTMLButtonElement).disabled).toBe(true);
    await user.keyboard("{Escape}");
    expect(screen.getByRole("dialog")).toBeTruthy();
    await act(async () => first.resolve(refused("That name is taken")));
    expect(await within(dialog).findByRole("alert")).toHaveProperty("textContent", "That name is taken");
    expect((within(dialog).getByLabelText(/^Other names/) as HTMLInputElement).value).toBe(" Mom ,, Mother");

    // The next attempt replaces the earlier text with its own.
    await user.click(within(dialog).getByRole("button", { name: "Add" }));
    await waitFor(() =>
      expect(within(dialog).getByRole("alert").textContent).toBe("Could not reach Tolvar. Check your connection and try again."),
    );
    expect((within(dialog).getByLabelText("Name") as HTMLInputElement).value).toBe("Amma");
  });

  it("a name of spaces is refused like an empty one; nothing is sent", async () => {
    serve([]);
    const user = userEvent.setup();
    renderPage();
    await loaded();
    await user.click(addButton());
    const name = screen.getByLabelText("Name") as HTMLInputElement;
    await user.type(name, "   ");
    expect(name.validationMessage).toBe("Enter a name, not only spaces.");
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Add" }));
    expect(sent.filter((r) => r.startsWith("POST"))).toEqual([]);
    expect(screen.getByRole("dialog")).toBeTruthy();
    await user.type(name, "Gym");
    expect(name.validationMessage).toBe("");
  });
});

describe("deleting", () => {
  it.each([
    ["model", "Tolvar added this from your tasks. Deleting it removes it for good, and Tolvar won’t add it again."],
    ["user", "Tolvar will stop linking tasks to it. Your tasks stay as they are."],
  ])("created by %s: its text; a failure keeps the entity and the dialog", async (createdBy, text) => {
    serve([wire(1, "Gym", "place", { created_by: createdBy })]);
    let fail = true;
    server.use(http.delete(api("/entities/1"), () => (fail ? refused("Try that again later") : new HttpResponse(null, { status: 204 }))));
    const user = userEvent.setup();
    renderPage();
    await loaded();
    await user.click(screen.getByRole("button", { name: "Delete Gym" }));
    const dialog = screen.getByRole("dialog", { name: "Delete Gym?" });
    expect(within(dialog).getByText(text)).toBeTruthy();
    await user.click(within(dialog).getByRole("button", { name: "Delete" }));
    expect(await within(dialog).findByRole("alert")).toHaveProperty("textContent", "Try that again later");
    expect(rowNames()).toEqual(["Gym"]);
    fail = false;
    await user.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(rowNames()).toEqual([]);
  });
});

describe("the detail sheet", () => {
  const detail = {
    ...wire(1, "Amma", "person", { aliases: ["Amma", "Mom"], description: "My mother", created_by: "model" }),
    tasks: Array.from({ length: 10 }, (_, i) => ({ id: i + 1, title: `Task ${i + 1}`, source: i === 0 ? "voice" : i === 1 ? "model" : null })),
    summaries: [{ individual_summary: "  " }, { individual_summary: "You called twice this week." }],
    journal_mentions: [
      { entry_date: "2025-03-01", mood: 4, excerpt: "Lunch with Amma" },
      { entry_date: "2025-03-05", excerpt: "  " },
      { entry_date: "2025-02-31", mood: 1, excerpt: "never" },
    ],
  };

  it("lists eight tasks, the first summary with text and the mentions newest first", async () => {
    serve([detail]);
    server.use(http.get(api("/entities/1"), () => ok(detail)));
    const user = userEvent.setup();
    renderPage();
    await loaded();
    await user.click(screen.getByRole("button", { name: /^Amma/ }));
    const sheet = screen.getByRole("dialog", { name: "Amma" });
    // The sheet starts on a control that changes nothing, never on "Delete".
    expect(document.activeElement).toBe(within(sheet).getByRole("button", { name: "Close" }));
    await within(sheet).findByText("Task 1");
    expect([...sheet.querySelectorAll(".entity-task")].map((r) => r.textContent)).toEqual([
      "Task 1by Tolvar",
      "Task 2by Tolvar",
      ...Array.from({ length: 6 }, (_, i) => `Task ${i + 3}`),
    ]);
    expect(within(sheet).getByText("Also called Mom")).toBeTruthy();
    expect(within(sheet).getByText("My mother")).toBeTruthy();
    expect(within(sheet).getByText("You called twice this week.")).toBeTruthy();
    const mentions = [...sheet.querySelectorAll(".journal-mention")] as HTMLElement[];
    expect(mentions).toHaveLength(2);
    expect(mentions[0].querySelector(".journal-mention-mood")!.getAttribute("role")).toBeNull();
    expect(mentions[0].querySelector(".journal-mention-excerpt")).toBeNull();
    expect(within(mentions[1]).getByRole("img", { name: "Good" }).className).toBe("journal-mention-mood mood-4");
    await user.click(mentions[1]);
    expect(where()).toBe("/journal/2025-03-01");
  });

  it("megabyte-long names, types, aliases, description, task titles and summary are shown cut", async () => {
    const huge = (c: string) => c.repeat(1_000_000);
    const long = {
      ...wire(1, huge("N"), "project", { entity_type: huge("T"), aliases: [huge("A"), "Mom"], description: huge("D") }),
      tasks: [{ id: 1, title: huge("K"), source: null }],
      summaries: [{ individual_summary: huge("S") }],
      journal_mentions: [],
    };
    server.use(
      http.get(api("/entities"), () => ok([long, wire(2, "Gym", "place")])),
      http.get(api("/entities/types"), () => ok([...types, { id: 3, code: "project", name: huge("C") }].slice(1))),
      http.get(api("/entities/settings"), () => ok({ auto_create: false, limit: 30 })),
      http.get(api("/entities/1"), () => ok(long)),
    );
    const user = userEvent.setup();
    renderPage();
    await loaded();
    const longest = (selector: string, root: ParentNode = document) =>
      Math.max(...[...root.querySelectorAll(selector)].map((el) => (el.textContent ?? "").length));
    expect(longest(".entity-row .list-row-title")).toBeLessThanOrEqual(100);
    expect(longest(".entity-row .list-row-sub")).toBeLessThanOrEqual(400);
    expect(longest(".entity-filter .chip")).toBeLessThanOrEqual(100);

    await user.click(document.querySelector(".entity-open") as HTMLElement);
    const sheet = await screen.findByRole("dialog");
    await waitFor(() => expect(sheet.querySelector(".entity-task")).not.toBeNull());
    expect(sheet.textContent!.length).toBeLessThan(25_000);
    expect(longest(".entity-task", sheet)).toBeLessThanOrEqual(200);
    expect(longest("h2, .dialog-title", sheet)).toBeLessThanOrEqual(100);
  });

  it("a failed detail keeps Edit and Delete; a late reply for a closed sheet is dropped", async () => {
    serve([wire(1, "Amma"), wire(2, "Bo")]);
    const late = deferred<Response>();
    server.use(
      http.get(api("/entities/1"), () => late.promise),
      http.get(api("/entities/2"), () => refused("The summaries are asleep")),
    );
    const user = userEvent.setup();
    renderPage();
    await loaded();
    await user.click(screen.getByRole("button", { name: /^Amma/ }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Close" }));
    await user.click(screen.getByRole("button", { name: /^Bo/ }));
    const sheet = screen.getByRole("dialog", { name: "Bo" });
    expect(await within(sheet).findByRole("alert")).toHaveProperty("textContent", "The summaries are asleep");
    await act(async () => late.resolve(ok({ ...wire(1, "Amma"), tasks: [{ id: 1, title: "Not for Bo" }] })));
    expect(within(sheet).queryByText("Not for Bo")).toBeNull();
    expect(within(sheet).queryByText(/No tasks yet/)).toBeNull();

    await user.click(within(sheet).getByRole("button", { name: "Edit" }));
    expect(screen.getByRole("dialog", { name: "Edit Bo" })).toBeTruthy();
    expect(screen.queryByRole("dialog", { name: "Bo" })).toBeNull();
  });

  it("an entity without tasks says so; Delete from the sheet closes it and asks", async () => {
    serve([wire(1, "Gym", "place")]);
    server.use(http.get(api("/entities/1"), () => ok({ ...wire(1, "Gym", "place"), tasks: [], summaries: [{ individual_summary: " " }] })));
    const user = userEvent.setup();
    renderPage();
    await loaded();
    await user.click(screen.getByRole("button", { name: /^Gym/ }));
    expect(await screen.findByText("No tasks yet. Tolvar links new tasks that mention Gym.")).toBeTruthy();
    expect(screen.queryByText("Recently")).toBeNull();
    expect(screen.queryByText("In your journal")).toBeNull();
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    expect(screen.getByRole("dialog", { name: "Delete Gym?" })).toBeTruthy();
    expect(screen.queryByRole("dialog", { name: "Gym" })).toBeNull();
  });
});
