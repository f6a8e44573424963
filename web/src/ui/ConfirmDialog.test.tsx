import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Trash2 } from "lucide-react";
import { ConfirmDialog } from "./ConfirmDialog";

function renderDialog(props: Partial<React.ComponentProps<typeof ConfirmDialog>> = {}) {
  const onConfirm = vi.fn();
  const onClose = vi.fn();
  const utils = render(
    <ConfirmDialog
      open
      title="Remove friend?"
      body="They will no longer see your flights."
      confirmLabel="Remove"
      onConfirm={onConfirm}
      onClose={onClose}
      {...props}
    />,
  );
  return { ...utils, onConfirm, onClose };
}

describe("ConfirmDialog", () => {
  it("shows body and actions, focusing Cancel first", async () => {
    const user = userEvent.setup();
    const { onConfirm, onClose } = renderDialog();
    expect(screen.getByRole("dialog", { name: "Remove friend?" })).toBeTruthy();
    expect(screen.getByText("They will no longer see your flights.").className).toBe("dialog-body");
    const cancel = screen.getByRole("button", { name: "Cancel" });
    const confirm = screen.getByRole("button", { name: "Remove" });
    expect(document.activeElement).toBe(cancel);
    expect(cancel.className).toBe("btn btn-ghost");
    expect(confirm.className).toBe("btn btn-primary");
    expect(cancel.parentElement!.className).toBe("dialog-actions");
    await user.click(confirm);
    expect(onConfirm).toHaveBeenCalledTimes(1);
    await user.click(cancel);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("uses the danger button and icon tone", () => {
    renderDialog({ tone: "danger", icon: Trash2 });
    expect(screen.getByRole("button", { name: "Remove" }).className).toBe("btn btn-danger");
    expect(screen.getByRole("dialog").querySelector(".dialog-icon")!.className).toBe("dialog-icon danger");
  });

  it("shows an error below the body", () => {
    renderDialog({ error: "Could not remove your friend." });
    expect(screen.getByRole("alert").textContent).toBe("Could not remove your friend.");
  });

  it("while busy cannot be closed by Escape, the backdrop or Cancel", async () => {
    const user = userEvent.setup();
    const { onClose, onConfirm } = renderDialog({ busy: true });
    const cancel = screen.getByRole("button", { name: "Cancel" }) as HTMLButtonElement;
    const confirm = screen.getByRole("button", { name: "Remove" }) as HTMLButtonElement;
    expect(cancel.disabled).toBe(true);
    // The pressed button keeps the focus while its call runs, but takes no second press.
    expect(confirm.getAttribute("aria-disabled")).toBe("true");
    expect(confirm.getAttribute("aria-busy")).toBe("true");
    await user.keyboard("{Escape}");
    fireEvent.mouseDown(screen.getByRole("dialog").parentElement!);
    fireEvent.click(cancel);
    fireEvent.click(confirm);
    expect(onClose).not.toHaveBeenCalled();
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it("closes by Escape and the backdrop when idle", async () => {
    const user = userEvent.setup();
    const { onClose } = renderDialog();
    await user.keyboard("{Escape}");
    fireEvent.mouseDown(screen.getByRole("dialog").parentElement!);
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
