import { describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { SegmentedTabs, type SegmentedTabItem } from "./SegmentedTabs";

const items: SegmentedTabItem[] = [
  { id: "open", label: "Open", count: 3 },
  { id: "done", label: "Done", count: 0 },
  { id: "requests", label: "Requests", count: 2, alert: true },
];

function Controlled({ onChange = () => {} }: { onChange?: (id: string) => void }) {
  const [value, setValue] = useState("open");
  return (
    <SegmentedTabs
      label="Task filter"
      items={items}
      value={value}
      onChange={(id) => {
        onChange(id);
        setValue(id);
      }}
    />
  );
}

describe("SegmentedTabs", () => {
  it("is a labelled tab list whose only tab stop is the selected tab", () => {
    render(<Controlled />);
    const list = screen.getByRole("tablist", { name: "Task filter" });
    expect(list.className).toBe("tabs");
    const tabs = screen.getAllByRole("tab");
    expect(tabs.map((t) => t.getAttribute("aria-selected"))).toEqual(["true", "false", "false"]);
    expect(tabs.map((t) => t.tabIndex)).toEqual([0, -1, -1]);
  });

  it("shows a count only when it is not zero, with the alert style when asked", () => {
    render(<Controlled />);
    expect(screen.getByRole("tab", { name: "Open 3" }).querySelector(".tab-count")!.className).toBe("tab-count");
    expect(screen.getByRole("tab", { name: "Done" }).querySelector(".tab-count")).toBeNull();
    expect(screen.getByRole("tab", { name: "Requests 2" }).querySelector(".tab-count")!.className).toBe(
      "tab-count alert-count",
    );
  });

  it("moves with the arrow keys, wrapping at both ends, and ignores Home and End", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<Controlled onChange={onChange} />);
    const [open, done, requests] = screen.getAllByRole("tab");
    open.focus();

    await user.keyboard("{ArrowLeft}");
    expect(onChange).toHaveBeenLastCalledWith("requests");
    expect(document.activeElement).toBe(requests);
    expect(requests.getAttribute("aria-selected")).toBe("true");
    expect(requests.tabIndex).toBe(0);

    await user.keyboard("{ArrowRight}");
    expect(onChange).toHaveBeenLastCalledWith("open");
    expect(document.activeElement).toBe(open);

    await user.keyboard("{ArrowRight}");
    expect(document.activeElement).toBe(done);

    onChange.mockClear();
    await user.keyboard("{Home}{End}{ArrowUp}");
    expect(onChange).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(done);
  });

  it("selects on click", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<Controlled onChange={onChange} />);
    await user.click(screen.getByRole("tab", { name: "Done" }));
    expect(onChange).toHaveBeenCalledWith("done");
    expect(screen.getByRole("tab", { name: "Done" }).getAttribute("aria-selected")).toBe("true");
  });

  it("keeps the first tab reachable when no tab matches the value", () => {
    render(<SegmentedTabs label="Filter" items={items} value="missing" onChange={() => {}} />);
    expect(screen.getAllByRole("tab").map((t) => t.tabIndex)).toEqual([0, -1, -1]);
  });
});
