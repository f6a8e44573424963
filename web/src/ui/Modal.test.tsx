import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { Trash2 } from "lucide-react";
import { Modal } from "./Modal";

function Harness({
  dismissible = true,
  onClose = () => {},
  children,
}: {
  dismissible?: boolean;
  onClose?: () => void;
  children?: React.ReactNode;
}) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      <Modal
        open={open}
        title="Rename"
        dismissible={dismissible}
        onClose={() => {
          onClose();
          setOpen(false);
        }}
      >
        {children ?? (
          <>
            <input aria-label="Name" />
            <button type="button" disabled>
              Disabled
            </button>
            <button type="button">Save</button>
          </>
        )}
      </Modal>
    </>
  );
}

describe("Modal", () => {
  it("renders nothing while closed", () => {
    render(<Modal open={false} onClose={() => {}} title="Hidden" />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("is a modal dialog labelled by its heading, with icon and tone classes", () => {
    render(<Modal open onClose={() => {}} title="Delete task?" icon={Trash2} tone="danger" night />);
    const dialog = screen.getByRole("dialog", { name: "Delete task?" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.className).toBe("dialog night-dialog");
    expect(dialog.parentElement!.className).toBe("dialog-backdrop");
    const icon = dialog.querySelector(".dialog-icon")!;
    expect(icon.className).toBe("dialog-icon danger");
    expect(icon.querySelector("svg")!.getAttribute("width")).toBe("22");
  });

  it("focuses the first focusable element, wraps Tab both ways and gives focus back on close", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    const opener = screen.getByRole("button", { name: "Open" });
    await user.click(opener);
    const name = screen.getByRole("textbox", { name: "Name" });
    const save = screen.getByRole("button", { name: "Save" });
    expect(document.activeElement).toBe(name);

    await user.tab();
    expect(document.activeElement).toBe(save);
    await user.tab();
    expect(document.activeElement).toBe(name);
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(save);

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("prefers an element marked for autofocus", async () => {
    const user = userEvent.setup();
    render(
      <Harness>
        <button type="button">First</button>
        <button type="button" data-autofocus="true">
          Preferred
        </button>
      </Harness>,
    );
    await user.click(screen.getByRole("button", { name: "Open" }));
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Preferred" }));
  });

  it("brings Tab back inside when focus has left the dialog", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.click(screen.getByRole("button", { name: "Open" }));
    (document.activeElement as HTMLElement).blur();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Name" }));
  });

  it("leaves Tab alone when nothing inside can take focus", () => {
    render(
      <Modal open onClose={() => {}} title="Note">
        <p>Just text.</p>
      </Modal>,
    );
    const event = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
    document.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });

  it("closes on a press that starts on the backdrop, not on one that starts inside", () => {
    const onClose = vi.fn();
    render(<Modal open onClose={onClose} title="Rename" />);
    const dialog = screen.getByRole("dialog");
    fireEvent.mouseDown(dialog);
    fireEvent.mouseUp(dialog.parentElement!);
    fireEvent.click(dialog.parentElement!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(dialog.parentElement!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("when not dismissible, ignores Escape and the backdrop", async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(<Harness dismissible={false} onClose={onClose} />);
    await user.click(screen.getByRole("button", { name: "Open" }));
    await user.keyboard("{Escape}");
    fireEvent.mouseDown(screen.getByRole("dialog").parentElement!);
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("calls the latest onClose", async () => {
    const user = userEvent.setup();
    const stale = vi.fn();
    const latest = vi.fn();
    const { rerender } = render(<Modal open onClose={stale} title="A" />);
    rerender(<Modal open onClose={latest} title="A" />);
    await user.keyboard("{Escape}");
    expect(stale).not.toHaveBeenCalled();
    expect(latest).toHaveBeenCalledTimes(1);
  });

  it("stops listening once closed", async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    const { rerender } = render(<Modal open onClose={onClose} title="A" />);
    rerender(<Modal open={false} onClose={onClose} title="A" />);
    await user.keyboard("{Escape}");
    expect(onClose).not.toHaveBeenCalled();
  });

  // When the dialog's own action removed what opened it (a row deleted from
  // its sheet), the focus goes on from where that control was: to the next
  // control after it, else to the page's main content.
  function Rows({ withMain = true, hiddenNav = false }: { withMain?: boolean; hiddenNav?: boolean }) {
    const [rows, setRows] = useState(["Ann", "Bo"]);
    const [open, setOpen] = useState<string | null>(null);
    const list = (
      <>
        {rows.map((row) => (
          <button key={row} type="button" onClick={() => setOpen(row)}>
            {`Open ${row}`}
          </button>
        ))}
      </>
    );
    return (
      <>
        {withMain ? <main id="content" tabIndex={-1}>{list}</main> : list}
        {hiddenNav ? (
          <nav style={{ display: "none" }}>
            <a href="/tasks">Tasks</a>
          </nav>
        ) : null}
        <Modal open={open !== null} title="Sheet" onClose={() => setOpen(null)}>
          <button
            type="button"
            onClick={() => {
              setRows((all) => all.filter((row) => row !== open));
              setOpen(null);
            }}
          >
            Delete
          </button>
        </Modal>
      </>
    );
  }

  it.each([
    ["a row followed by another", "Open Ann", "Open Bo", false],
    ["the last row", "Open Bo", "main", false],
    ["the last row, before links hidden at this width", "Open Bo", "main", true],
  ])("when its opener is gone (%s), gives focus to the next control, else to the main content", async (_name, opener, landed, hiddenNav) => {
    const user = userEvent.setup();
    render(<Rows hiddenNav={hiddenNav} />);
    await user.click(screen.getByRole("button", { name: opener }));
    await user.click(screen.getByRole("button", { name: "Delete" }));
    const active = document.activeElement as HTMLElement;
    expect(active.tagName === "MAIN" ? "main" : active.textContent).toBe(landed);
  });

  it("when it opened with nothing focused and closes on Escape, the main content takes the focus", async () => {
    function Prompt() {
      const [open, setOpen] = useState(true);
      return (
        <>
          <main id="content" tabIndex={-1} />
          <Modal open={open} title="Zone" onClose={() => setOpen(false)}>
            <button type="button">Yes</button>
          </Modal>
        </>
      );
    }
    (document.activeElement as HTMLElement | null)?.blur();
    render(<Prompt />);
    expect(document.activeElement!.textContent).toBe("Yes");
    await userEvent.keyboard("{Escape}");
    expect(document.activeElement!.tagName).toBe("MAIN");
  });
});
