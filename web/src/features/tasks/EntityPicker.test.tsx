// The "About" card on its own: when it is disabled, what it shows, the search
// on names and aliases, and the dialog's working selection.
import { describe, expect, it, vi } from "vitest";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router";
import { NAME_TEXT_LIMIT, clip } from "../../api";
import type { Entity } from "../entities";
import { EntityPicker, type EntityPickerProps } from "./EntityPicker";

const entity = (id: number, displayName: string, aliases: string[] = [], entityType = "Person"): Entity => ({
  id,
  displayName,
  description: null,
  entityTypeId: 1,
  entityType,
  entityTypeCode: "person",
  createdBy: "user",
  aliases: [displayName, ...aliases],
});

const amma = entity(1, "Amma", ["Mom"]);
const ravi = entity(2, "Ravi");
const kandy = entity(3, "Kandy trip", [], "Project");

function renderPicker(props: Partial<EntityPickerProps> = {}) {
  const onChange = vi.fn();
  render(
    <MemoryRouter>
      <EntityPicker entities={[amma, ravi, kandy]} selected={[]} loading={false} error={null} onChange={onChange} {...props} />
    </MemoryRouter>,
  );
  return onChange;
}

const add = () => screen.getByRole("button", { name: "Add" }) as HTMLButtonElement;

describe("the card", () => {
  it.each([
    ["loading", { loading: true }, true, "Loading…"],
    ["no list yet", { entities: null }, true, "Loading…"],
    ["an error", { error: "Could not load your entities" }, true, "Could not load your entities"],
    ["an empty list", { entities: [] }, true, "Track people, projects or places on the Entities page first."],
    ["ready, nothing linked", {}, false, "Link the people, projects or places this task is about. Tolvar also links them for you."],
  ])("%s", (_name, props, addDisabled, text) => {
    renderPicker(props);
    expect(add().disabled).toBe(addDisabled);
    const shown = [...document.querySelectorAll("p, [role=alert]")].map((el) => el.textContent);
    expect(shown).toContain(text);
  });

  it("shows linked entities in the list’s order and keeps unseen ids when one is unlinked", async () => {
    const onChange = renderPicker({ selected: [3, 99, 1] });
    const chips = [...document.querySelectorAll(".entity-chip")].map((chip) => chip.textContent);
    expect(chips).toEqual(["AAmma", "KKandy trip"]);
    await userEvent.click(screen.getByRole("button", { name: "Unlink Amma" }));
    expect(onChange).toHaveBeenCalledWith([3, 99]);
  });

  it("a long name or type is cut where it is shown: the chip, its button's name, the dialog's list", async () => {
    const name = `Amma ${"a".repeat(5_000)}`;
    const type = `Person ${"p".repeat(5_000)}`;
    renderPicker({ entities: [entity(1, name, [], type)], selected: [1] });
    const cut = clip(name, NAME_TEXT_LIMIT);
    expect(document.querySelector(".entity-chip .truncate")!.textContent).toBe(cut);
    const unlink = screen.getByRole("button", { name: `Unlink ${cut}` });
    expect(unlink).toBeTruthy();
    await userEvent.click(add());
    const option = within(screen.getByRole("dialog")).getByRole("button", { pressed: true });
    expect([option.querySelector(".option-title")!.textContent, option.querySelector(".option-sub")!.textContent]).toEqual([
      cut,
      clip(type, NAME_TEXT_LIMIT),
    ]);
  });

  it("unlink buttons are disabled while the picker is", () => {
    renderPicker({ selected: [1], loading: true });
    expect((screen.getByRole("button", { name: "Unlink Amma" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("the Link entities dialog", () => {
  it("searches names and aliases, trimmed and without regard to case", async () => {
    renderPicker();
    await userEvent.click(add());
    const dialog = screen.getByRole("dialog", { name: "Link entities" });
    const search = within(dialog).getByLabelText("Search entities");
    expect(document.activeElement).toBe(search);
    const names = () => [...dialog.querySelectorAll(".option-title")].map((el) => el.textContent);
    for (const [text, expected] of [
      ["", ["Amma", "Ravi", "Kandy trip"]],
      ["  MOM ", ["Amma"]],
      ["an", ["Kandy trip"]],
    ] as const) {
      await userEvent.clear(search);
      if (text) await userEvent.type(search, text);
      expect(names()).toEqual(expected);
    }
    await userEvent.type(search, "zzz");
    expect(within(dialog).getByText("No matches.")).toBeTruthy();
  });

  it("Done hands over the working selection in the order chosen; Cancel and Escape drop it", async () => {
    const onChange = renderPicker({ selected: [99] });
    await userEvent.click(add());
    let dialog = screen.getByRole("dialog");
    await userEvent.click(within(dialog).getByRole("button", { name: /Ravi/ }));
    await userEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await userEvent.click(add());
    dialog = screen.getByRole("dialog");
    expect(within(dialog).getByRole("button", { name: /Ravi/ }).getAttribute("aria-pressed")).toBe("false");
    await userEvent.click(within(dialog).getByRole("button", { name: /Ravi/ }));
    await userEvent.keyboard("{Escape}");
    expect(onChange).not.toHaveBeenCalled();

    await userEvent.click(add());
    dialog = screen.getByRole("dialog");
    await userEvent.click(within(dialog).getByRole("button", { name: /Kandy/ }));
    await userEvent.click(within(dialog).getByRole("button", { name: /Amma/ }));
    await userEvent.click(within(dialog).getByRole("button", { name: "Done" }));
    expect(onChange).toHaveBeenCalledWith([99, 3, 1]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("Enter in the search submits no surrounding form", async () => {
    const onSubmit = vi.fn((event: { preventDefault(): void }) => event.preventDefault());
    render(
      <MemoryRouter>
        <form onSubmit={onSubmit}>
          <EntityPicker entities={[amma]} selected={[]} loading={false} error={null} onChange={() => {}} />
        </form>
      </MemoryRouter>,
    );
    await userEvent.click(add());
    await userEvent.type(screen.getByLabelText("Search entities"), "Am{Enter}");
    expect(onSubmit).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog")).toBeTruthy();
  });
});
