import type { ReactNode } from "react";
import type { LucideIcon } from "lucide-react";
import { Button } from "./Button";
import { ErrorAlert } from "./ErrorAlert";
import { Modal } from "./Modal";

export interface ConfirmDialogProps {
  open: boolean;
  title: ReactNode;
  body: ReactNode;
  confirmLabel: ReactNode;
  icon?: LucideIcon;
  tone?: "danger";
  busy?: boolean;
  error?: string | null;
  onConfirm: () => void;
  onClose: () => void;
}

const ignore = () => {};

/** A yes/no question. It cannot be closed while its confirm call runs. */
export function ConfirmDialog({
  open,
  title,
  body,
  confirmLabel,
  icon,
  tone,
  busy = false,
  error,
  onConfirm,
  onClose,
}: ConfirmDialogProps) {
  const close = busy ? ignore : onClose;
  return (
    <Modal open={open} onClose={close} title={title} icon={icon} tone={tone}>
      <div className="dialog-body">{body}</div>
      <ErrorAlert>{error}</ErrorAlert>
      <div className="dialog-actions">
        <Button variant="ghost" disabled={busy} onClick={close} data-autofocus="true">
          Cancel
        </Button>
        <Button variant={tone === "danger" ? "danger" : "primary"} loading={busy} onClick={onConfirm}>
          {confirmLabel}
        </Button>
      </div>
    </Modal>
  );
}
