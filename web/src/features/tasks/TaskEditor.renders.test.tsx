// A key typed in one field of the task editor re-renders that field only: the
// other fields, the schedule, the category chips, the entity picker and the
// friends list are left as they were (counted through the kit's Field and
// Avatar, which every field and every friend row renders).
import { http, HttpResponse } from "msw";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { api, server, useMswServer } from "../../../tests/support/msw";
import { setStore, setUpUser } from "../../../tests/support/standInStore";
import { TaskEditor } from "./TaskEditor";
import { makeTask } from "../../../tests/support/tasks";

const renders = vi.hoisted(() => ({ Field: [] as string[], Avatar: 0 }));

vi.mock("../../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../store")>();
  const fake = await import("../../../tests/support/standInStore");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

vi.mock("../../ui", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../ui")>();
  return {
    ...actual,
    Field: (props: Parameters<typeof actual.Field>[0]) => {
      renders.Field.push(String(props.label));
      return actual.Field(props);
    },
    Avatar: (props: Parameters<typeof actual.Avatar>[0]) => {
      renders.Avatar += 1;
      return actual.Avatar(props);
    },
  };
});

useMswServer();

const ok = (data: unknown) => HttpResponse.json({ status: true, data });

beforeEach(() => {
  setUpUser({ tasksByDate: {}, undatedTasks: [], sharedTasks: [], friendsLoaded: true });
  setStore({
    friends: [
      { userId: 8, firstName: "Bo", lastName: "Lee" },
      { userId: 9, firstName: "Ada", lastName: "Ng" },
    ],
  });
  server.use(
    http.get(api("/entities"), () => ok([])),
    http.get(api("/tasks/:id/entities"), () => ok([])),
  );
});

describe("typing in the task editor", () => {
  it.each([
    ["new", "/tasks/new", "Title", "e.g. Draft the project brief"],
    ["new", "/tasks/new", "Notes", "Anything to remember while working on it"],
    ["existing", "/tasks/7", "Description", "Add a few details (optional)"],
    ["existing", "/tasks/7", "Notes", "Anything to remember while working on it"],
  ])("a %s task (%s): a key in %s renders that field alone", async (_kind, path, label, placeholder) => {
    const task = makeTask({ id: "7", taskId: "70", title: "Water the plants", notes: "Weekly", dueDate: "2025-03-14" });
    setStore({ tasksByDate: { "2025-03-14": [task] } });
    render(
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route path="/tasks/new" element={<TaskEditor />} />
          <Route path="/tasks/:id" element={<TaskEditor />} />
        </Routes>
      </MemoryRouter>,
    );
    const field = (await screen.findByPlaceholderText(placeholder)) as HTMLInputElement | HTMLTextAreaElement;
    await screen.findByText("Bo Lee");
    expect(renders.Avatar).toBeGreaterThan(0);
    renders.Field = [];
    renders.Avatar = 0;

    fireEvent.change(field, { target: { value: `${field.value}x` } });

    expect(field.value.endsWith("x")).toBe(true);
    expect(renders.Field).toEqual([label]);
    expect(renders.Avatar).toBe(0);
  });
});
