import { describe, expect, it } from "vitest";
import { keepUnchanged, sameData } from "./stableTasks";
import { makeTask } from "../../../tests/support/tasks";

describe("sameData", () => {
  it.each<[string, unknown, unknown, boolean]>([
    ["equal nested records", { a: 1, tags: [{ name: "x" }] }, { a: 1, tags: [{ name: "x" }] }, true],
    ["a nested value differs", { tags: [{ name: "x" }] }, { tags: [{ name: "y" }] }, false],
    ["a key missing on one side", { a: 1, b: undefined }, { a: 1, c: undefined }, false],
    ["an extra key", { a: 1 }, { a: 1, b: 2 }, false],
    ["array against record", [], {}, false],
    ["arrays of another length", [1], [1, 1], false],
    ["null against a record", null, {}, false],
    ["NaN", Number.NaN, Number.NaN, true],
  ])("%s", (_name, a, b, same) => {
    expect(sameData(a, b)).toBe(same);
    expect(sameData(b, a)).toBe(same);
  });
});

describe("keepUnchanged", () => {
  const a = makeTask({ id: "a" });
  const b = makeTask({ id: "b" });
  const c = makeTask({ id: "c" });
  const fresh = (task: typeof a, fields = {}) => ({ ...task, tags: [...task.tags], ...fields });

  it("the previous list itself when a reload brings equal tasks", () => {
    const previous = [a, b, c];
    expect(keepUnchanged(previous, [fresh(a), fresh(b), fresh(c)])).toBe(previous);
  });

  it("a changed task is the new object, the others the previous ones", () => {
    const changed = fresh(b, { status: "Completed" });
    const kept = keepUnchanged([a, b, c], [fresh(a), changed, fresh(c)]);
    expect(kept).toEqual([a, changed, c]);
    expect(kept[0]).toBe(a);
    expect(kept[1]).toBe(changed);
    expect(kept[2]).toBe(c);
  });

  it.each<[string, () => ReturnType<typeof makeTask>[]]>([
    ["another order", () => [fresh(c), fresh(a), fresh(b)]],
    ["a task gone", () => [fresh(a), fresh(c)]],
    ["a task added", () => [fresh(a), fresh(b), fresh(c), makeTask({ id: "d" })]],
  ])("%s: a new list that keeps the previous objects", (_name, next) => {
    const previous = [a, b, c];
    const list = next();
    const kept = keepUnchanged(previous, list);
    expect(kept).not.toBe(previous);
    expect(kept.map((task) => task.id)).toEqual(list.map((task) => task.id));
    for (const task of kept) if (task.id !== "d") expect([a, b, c]).toContain(task);
  });
});
