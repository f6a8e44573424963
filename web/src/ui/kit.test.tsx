import { describe, expect, it, vi } from "vitest";
import type { FormEvent } from "react";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Plus, Inbox } from "lucide-react";
import {
  Avatar,
  DateInput,
  Button,
  Card,
  CardHead,
  CheckGlyph,
  EmptyState,
  ErrorAlert,
  Field,
  ProgressRing,
  Skeleton,
  SkeletonList,
  Toast,
  errorText,
  initialsOf,
} from "./index";

describe("initialsOf", () => {
  it.each([
    ["Ada", "Lovelace", "AL"],
    ["  ada ", "  lovelace", "AL"],
    ["ada", "", "A"],
    ["", "lovelace", "L"],
    ["", "", "T"],
    ["   ", "  ", "T"],
    [undefined, undefined, "T"],
    [null, null, "T"],
    ["élise", "ørsted", "ÉØ"],
    ["😀x", "b", "😀B"],
  ])("initialsOf(%j, %j) is %j", (first, last, expected) => {
    expect(initialsOf(first, last)).toBe(expected);
  });

  it("Avatar shows the initials, hidden from assistive technology, with its size class", () => {
    const { container } = render(<Avatar first=" mo " last="ng" size="sm" />);
    const avatar = container.firstElementChild as HTMLElement;
    expect(avatar.textContent).toBe("MN");
    expect(avatar.className).toBe("avatar avatar-sm");
    expect(avatar.getAttribute("aria-hidden")).toBe("true");
  });
});

describe("errorText", () => {
  class ServiceError extends Error {}
  it.each([
    [new Error("Service said no"), "Service said no"],
    [new ServiceError("Too many tasks"), "Too many tasks"],
    [new Error(""), "Fallback."],
    ["a plain string", "Fallback."],
    [{ message: "not an Error" }, "Fallback."],
    [null, "Fallback."],
    [undefined, "Fallback."],
  ])("errorText(%o) gives %j", (error, expected) => {
    expect(errorText(error, "Fallback.")).toBe(expected);
  });
});

describe("Button", () => {
  it("builds its classes from variant, size, block and label", () => {
    render(
      <>
        <Button>Plain</Button>
        <Button variant="danger-soft" size="sm" block className="extra">
          Delete
        </Button>
        <Button variant="ghost" icon={Plus} aria-label="Add" />
      </>,
    );
    expect(screen.getByRole("button", { name: "Plain" }).className).toBe("btn btn-secondary");
    expect(screen.getByRole("button", { name: "Delete" }).className).toBe(
      "btn btn-danger-soft btn-sm btn-block extra",
    );
    const add = screen.getByRole("button", { name: "Add" });
    expect(add.className).toBe("btn btn-ghost btn-icon");
    expect(add.getAttribute("type")).toBe("button");
    const icon = add.querySelector("svg")!;
    expect(icon.getAttribute("width")).toBe("17");
    expect(icon.getAttribute("aria-hidden")).toBe("true");
  });

  it("draws a small icon at 15 px", () => {
    render(
      <Button size="sm" icon={Plus}>
        New
      </Button>,
    );
    expect(screen.getByRole("button", { name: "New" }).querySelector("svg")!.getAttribute("width")).toBe("15");
  });

  it("while loading keeps the focus, is marked disabled and busy, ignores presses and shows a spinner instead of its icon", async () => {
    const onClick = vi.fn();
    const onSubmit = vi.fn((event: FormEvent) => event.preventDefault());
    render(
      <form onSubmit={onSubmit}>
        <Button variant="primary" icon={Plus} loading onClick={onClick}>
          Save
        </Button>
        <Button type="submit" loading>
          Send
        </Button>
      </form>,
    );
    const button = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(button.disabled).toBe(false);
    expect(button.getAttribute("aria-disabled")).toBe("true");
    expect(button.getAttribute("aria-busy")).toBe("true");
    expect(button.querySelector(".spinner")?.getAttribute("aria-hidden")).toBe("true");
    expect(button.querySelector("svg")).toBeNull();
    button.focus();
    await userEvent.click(button);
    await userEvent.keyboard("{Enter} ");
    expect(onClick).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(button);
    await userEvent.click(screen.getByRole("button", { name: "Send" }));
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it("passes other attributes through and honours type and disabled", () => {
    render(
      <Button type="submit" disabled title="Send it" data-autofocus="true">
        Send
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Send" }) as HTMLButtonElement;
    expect(button.type).toBe("submit");
    expect(button.disabled).toBe(true);
    expect(button.getAttribute("aria-busy")).toBeNull();
    expect(button.title).toBe("Send it");
    expect(button.getAttribute("data-autofocus")).toBe("true");
  });
});

describe("Card and CardHead", () => {
  it("renders a section with its head, sub line and action", () => {
    render(
      <Card flush className="home-card" aria-label="Today">
        <CardHead title="Today" sub="3 tasks left" action={<button type="button">More</button>} />
      </Card>,
    );
    const card = screen.getByRole("region", { name: "Today" });
    expect(card.tagName).toBe("SECTION");
    expect(card.className).toBe("card card-flush home-card");
    const heading = screen.getByRole("heading", { name: "Today" });
    expect(heading.className).toBe("card-title");
    expect(screen.getByText("3 tasks left").className).toBe("card-sub");
    expect(screen.getByRole("button", { name: "More" })).toBeTruthy();
  });

  it("leaves out the sub line when none is given", () => {
    const { container } = render(<CardHead title="Week" />);
    expect(container.querySelector(".card-sub")).toBeNull();
  });
});

describe("Field", () => {
  it("labels its control, so clicking the label text focuses it", async () => {
    render(
      <Field label="Title" hint="At most 200 characters">
        <input />
      </Field>,
    );
    const input = screen.getByRole("textbox", { name: /Title/ });
    await userEvent.click(screen.getByText("Title"));
    expect(document.activeElement).toBe(input);
    expect(screen.getByText("At most 200 characters").className).toBe("field-hint");
  });
});

describe("DateInput", () => {
  it.each([
    ["", "No date", true],
    ["2026-12-15", null, false],
  ])("with the value %j shows %j over the field", (value, shown, empty) => {
    const { container } = render(<DateInput aria-label="Due date" value={value} onChange={() => {}} />);
    expect(screen.getByLabelText("Due date").getAttribute("type")).toBe("date");
    expect(container.querySelector(".date-input-none")?.textContent ?? null).toBe(shown);
    expect(container.firstElementChild!.classList.contains("is-empty")).toBe(empty);
  });
});

describe("ErrorAlert", () => {
  it.each([[""], [null], [undefined]])("renders nothing for %j", (text) => {
    const { container } = render(<ErrorAlert>{text}</ErrorAlert>);
    expect(container.innerHTML).toBe("");
  });

  it("shows the text as an alert with its icon", () => {
    render(<ErrorAlert>Could not save.</ErrorAlert>);
    const alert = screen.getByRole("alert");
    expect(alert.className).toBe("alert alert-error");
    expect(alert.textContent).toBe("Could not save.");
    expect(alert.querySelector("svg")?.getAttribute("width")).toBe("16");
  });
});

describe("EmptyState", () => {
  it("shows icon, title, text and action", () => {
    const { container } = render(
      <EmptyState icon={Inbox} title="Nothing here" text="Add a task to begin." action={<button>Add</button>} compact />,
    );
    expect(container.firstElementChild!.className).toBe("empty empty-compact");
    expect(container.querySelector(".empty-icon svg")?.getAttribute("width")).toBe("22");
    expect(screen.getByText("Nothing here").className).toBe("empty-title");
    expect(screen.getByText("Add a task to begin.").className).toBe("empty-text");
    expect(screen.getByRole("button", { name: "Add" })).toBeTruthy();
  });
});

describe("Skeleton", () => {
  it("defaults to a full-width 14 px bar hidden from assistive technology", () => {
    const { container } = render(<Skeleton />);
    const bar = container.firstElementChild as HTMLElement;
    expect(bar.className).toBe("skeleton");
    expect(bar.getAttribute("aria-hidden")).toBe("true");
    expect(bar.style.width).toBe("100%");
    expect(bar.style.height).toBe("14px");
    expect(bar.style.borderRadius).toBe("");
  });

  it("SkeletonList draws three loading rows by default", () => {
    render(<SkeletonList />);
    const list = screen.getByLabelText("Loading");
    expect(list.getAttribute("aria-busy")).toBe("true");
    const rows = list.querySelectorAll(":scope > .row");
    expect(rows).toHaveLength(3);
    const [avatar, line, shortLine] = Array.from(rows[0].querySelectorAll<HTMLElement>(".skeleton"));
    expect([avatar.style.width, avatar.style.height, avatar.style.borderRadius]).toEqual(["32px", "32px", "16px"]);
    expect(line.style.width).toBe("55%");
    expect([shortLine.style.width, shortLine.style.height]).toEqual(["30%", "11px"]);
  });

  it.each([[5, 5], [0, 0], [-2, 0], [Number.NaN, 0]])("SkeletonList with rows=%s draws %s rows", (rows, count) => {
    render(<SkeletonList rows={rows} />);
    expect(screen.getByLabelText("Loading").querySelectorAll(":scope > .row")).toHaveLength(count);
  });
});

describe("ProgressRing", () => {
  function circles() {
    const [track, progress] = Array.from(document.querySelectorAll("circle"));
    return { track, progress };
  }

  it("lays out the circles from size and stroke", () => {
    render(<ProgressRing value={0.25}>1 of 4</ProgressRing>);
    const ring = screen.getByRole("img", { name: "25% complete" });
    expect(ring.className).toBe("ring");
    expect(ring.style.width).toBe("96px");
    const { track, progress } = circles();
    const r = (96 - 9) / 2;
    const c = 2 * Math.PI * r;
    expect(Number(track.getAttribute("r"))).toBeCloseTo(r);
    expect(track.getAttribute("stroke")).toBe("var(--line)");
    expect(progress.getAttribute("stroke")).toBe("var(--teal-500)");
    expect(progress.getAttribute("stroke-linecap")).toBe("round");
    expect(Number(progress.getAttribute("stroke-dasharray"))).toBeCloseTo(c);
    expect(Number(progress.getAttribute("stroke-dashoffset"))).toBeCloseTo(c * 0.75);
    expect(progress.style.transition).toContain("stroke-dashoffset");
    expect(screen.getByText("1 of 4").className).toBe("ring-label");
  });

  it.each([
    [1.7, "100% complete", 0],
    [-0.3, "0% complete", 1],
    [Number.NaN, "0% complete", 1],
    [0.666, "67% complete", 0.334],
  ])("value %s is labelled %j", (value, label, offsetShare) => {
    render(<ProgressRing value={value} size={40} stroke={4} />);
    expect(screen.getByRole("img", { name: label })).toBeTruthy();
    const c = 2 * Math.PI * 18;
    expect(Number(circles().progress.getAttribute("stroke-dashoffset"))).toBeCloseTo(c * offsetShare);
  });

  it("never draws a negative radius when the stroke is wider than the ring", () => {
    render(<ProgressRing value={0.5} size={10} stroke={20} />);
    expect(circles().track.getAttribute("r")).toBe("0");
  });
});

describe("CheckGlyph", () => {
  it("is a hidden 12 × 12 tick in the text colour", () => {
    const { container } = render(<CheckGlyph />);
    const svg = container.querySelector("svg")!;
    expect([svg.getAttribute("width"), svg.getAttribute("height")]).toEqual(["12", "12"]);
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    const line = svg.querySelector("polyline")!;
    expect(line.getAttribute("points")).toBe("2.5 6.2 5 8.5 9.5 3.5");
    expect(line.getAttribute("stroke")).toBe("currentColor");
    expect(line.getAttribute("stroke-width")).toBe("2");
    expect(line.getAttribute("stroke-linecap")).toBe("round");
    expect(line.getAttribute("stroke-linejoin")).toBe("round");
  });
});

describe("Toast", () => {
  it("shows the message politely and closes through its button", async () => {
    const onClose = vi.fn();
    render(<Toast message="AI memory cleared." onClose={onClose} />);
    const toast = screen.getByRole("status");
    expect(toast.className).toBe("toast");
    expect(toast.getAttribute("aria-live")).toBe("polite");
    expect(screen.getByText("AI memory cleared.").className).toBe("grow");
    await userEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes itself 6 s after a message shows, restarting for a new message and calling the latest onClose", () => {
    vi.useFakeTimers();
    try {
      const first = vi.fn();
      const latest = vi.fn();
      const { rerender, unmount } = render(<Toast message="One" onClose={first} />);
      act(() => void vi.advanceTimersByTime(5000));
      rerender(<Toast message="Two" onClose={first} />);
      act(() => void vi.advanceTimersByTime(5000));
      expect(first).not.toHaveBeenCalled();
      rerender(<Toast message="Two" onClose={latest} />);
      act(() => void vi.advanceTimersByTime(1000));
      expect(first).not.toHaveBeenCalled();
      expect(latest).toHaveBeenCalledTimes(1);

      rerender(<Toast message="Three" onClose={latest} />);
      unmount();
      act(() => void vi.advanceTimersByTime(10000));
      expect(latest).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
