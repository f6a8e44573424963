import { describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { TaskRow } from "./TaskRow";
import { done, makeTask, theirs } from "../../../tests/support/tasks";

function renderRow(fields: Parameters<typeof makeTask>[0], busy = false) {
  const onToggle = vi.fn();
  const onOpen = vi.fn();
  const task = makeTask({ title: "Water the plants", ...fields });
  const view = render(<TaskRow task={task} busy={busy} onToggle={onToggle} onOpen={onOpen} />);
  const row = view.container.querySelector(".task-row") as HTMLElement;
  const meta = () => [...row.querySelectorAll(".task-meta > *")].map((el) => [el.className, el.textContent, el.querySelector("svg")?.getAttribute("class") ?? null]);
  return { row, onToggle, onOpen, meta };
}

describe("TaskRow", () => {
  it("an open task of the user's own: an enabled check, the title and the meta line in order", async () => {
    const { row, onToggle, onOpen, meta } = renderRow({
      dueDate: "2025-03-14",
      dueTime: "07:30",
      reminderDate: "2025-03-13",
      reminderTime: "21:00",
      frequency: "weekly",
      taskTypeId: 9,
    });
    expect(row.className).toBe("task-row");
    const check = screen.getByRole("checkbox", { name: "Mark “Water the plants” done" }) as HTMLButtonElement;
    expect(check.getAttribute("aria-checked")).toBe("false");
    expect(check.disabled).toBe(false);
    expect(check.title).toBe("");
    expect(check.querySelector("svg")).toBeNull();
    expect(meta()).toEqual([
      ["", "07:30", "lucide lucide-clock"],
      // The reminder's time only, not its date.
      ["", "21:00", "lucide lucide-bell"],
      ["", "Weekly", "lucide lucide-repeat"],
      ["badge", "🎨 Recreation", null],
    ]);
    expect(row.querySelector(".chev")).not.toBeNull();
    expect(row.querySelector(".participants")).toBeNull();

    await userEvent.click(check);
    expect(onToggle).toHaveBeenCalledTimes(1);
    await userEvent.click(screen.getByRole("button", { name: /^Water the plants/ }));
    expect(onOpen).toHaveBeenCalledTimes(1);
  });

  it("a megabyte-long repeat from the service is shown cut", () => {
    const { meta } = renderRow({ dueDate: "2025-03-14", frequency: "w".repeat(1_000_000) });
    const repeat = meta().find((part) => part[2] === "lucide lucide-repeat")!;
    expect(repeat[1]).toBe(`W${"w".repeat(98)}…`);
  });

  it("a dated task without a time reads Anytime; an undated one No date", () => {
    expect(renderRow({ dueDate: "2025-03-14" }).meta()).toEqual([["", "Anytime", "lucide lucide-clock"]]);
    expect(renderRow({ dueDate: null }).meta()).toEqual([["", "No date", "lucide lucide-calendar-days"]]);
  });

  it("a completed task is done, checked, and offers not done", () => {
    const { row } = renderRow({ ...done });
    expect(row.className).toBe("task-row done");
    const check = screen.getByRole("checkbox", { name: "Mark “Water the plants” not done" });
    expect(check.getAttribute("aria-checked")).toBe("true");
    expect(check.querySelector("svg")).not.toBeNull();
  });

  it("while busy keeps its place in the focus order, is marked disabled and takes no press", async () => {
    const { onToggle } = renderRow({}, true);
    const check = screen.getByRole("checkbox") as HTMLButtonElement;
    expect(check.disabled).toBe(false);
    expect(check.getAttribute("aria-disabled")).toBe("true");
    await userEvent.click(check);
    expect(onToggle).not.toHaveBeenCalled();
  });

  it("a friend's task: the check is disabled with the owner tooltip, the badge says so, the title still opens", async () => {
    const { onOpen, meta } = renderRow({
      ...theirs,
      tags: [{ name: "Health", color: null }],
      participants: [
        { userId: 1, firstName: "Ann", lastName: "Lee" },
        { userId: 2, firstName: "Bo", lastName: "Chen" },
        { userId: 3, firstName: "Cy", lastName: "Park" },
        { userId: 4, firstName: "Di", lastName: "Ross" },
      ],
    });
    const check = screen.getByRole("checkbox") as HTMLButtonElement;
    expect(check.disabled).toBe(true);
    expect(check.title).toBe("Only the owner can change this task");
    expect(meta().slice(1)).toEqual([
      ["badge", "❤️ Health", null],
      ["badge badge-teal", "Shared with you", null],
    ]);
    const group = document.querySelector(".participants") as HTMLElement;
    expect(group.title).toBe("Ann Lee, Bo Chen, Cy Park, Di Ross");
    expect([...group.querySelectorAll(".avatar.avatar-sm")].map((a) => a.textContent)).toEqual(["AL", "BC", "CP"]);
    await userEvent.click(screen.getByRole("button", { name: /^Water the plants/ }));
    expect(onOpen).toHaveBeenCalledTimes(1);
  });
});
