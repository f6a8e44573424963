import { useEffect, useId, useRef, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import type { LucideIcon } from "lucide-react";

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  icon?: LucideIcon;
  tone?: "danger";
  night?: boolean;
  dismissible?: boolean;
  children?: ReactNode;
}

const FOCUSABLE = [
  "button:not([disabled])",
  "input:not([disabled])",
  "select",
  "textarea",
  "a[href]",
  '[tabindex]:not([tabindex="-1"])',
].join(",");

function focusableIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE));
}

/** The controls after `el` in document order, outside `dialog`: where the focus goes on from `el`. */
function controlsAfter(el: HTMLElement, dialog: HTMLElement): HTMLElement[] {
  return focusableIn(document.body).filter(
    (other) => !dialog.contains(other) && el.compareDocumentPosition(other) & Node.DOCUMENT_POSITION_FOLLOWING && !el.contains(other),
  );
}

/**
 * Where the focus goes when a dialog closes: back to what had it, or, when
 * that is gone (the dialog's own action removed it) or was the page itself,
 * to the first control still there that came after it, else to the page's
 * main content, so the keyboard never starts over from the top.
 */
/** Whether the element is drawn (not inside a display: none or hidden part of the page). */
function shown(el: HTMLElement): boolean {
  for (let node: Element | null = el; node; node = node.parentElement) {
    if (getComputedStyle(node).display === "none") return false;
  }
  return getComputedStyle(el).visibility !== "hidden";
}

function giveFocusBack(previous: HTMLElement | null, after: HTMLElement[]): void {
  if (previous && previous.isConnected && previous !== document.body) {
    previous.focus();
    return;
  }
  // Once the closing commit's own effects have run: the screen (or another
  // dialog closing at the same moment) may place the focus itself.
  queueMicrotask(() => {
    const active = document.activeElement;
    if (active && active !== document.body && active.isConnected) return;
    // A control that cannot take the focus (hidden at this width, say) is
    // passed over: its focus() does nothing.
    for (const el of after) {
      if (!el.isConnected || el.matches(":disabled") || !shown(el)) continue;
      el.focus();
      if (document.activeElement === el) return;
    }
    document.getElementById("content")?.focus();
  });
}

/**
 * A dialog over a dimmed backdrop. While open it keeps keyboard focus inside,
 * closes on Escape or a press on the backdrop when dismissible, and hands
 * focus back to where it was when it closes.
 */
export function Modal({
  open,
  onClose,
  title,
  icon: Icon,
  tone,
  night = false,
  dismissible = true,
  children,
}: ModalProps) {
  const titleId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    if (!open) return;
    const dialog = dialogRef.current;
    if (!dialog) return;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const after = previous && previous !== document.body ? controlsAfter(previous, dialog) : [];

    const items = focusableIn(dialog);
    const preferred = items.find((el) => el.getAttribute("data-autofocus") === "true");
    (preferred ?? items[0])?.focus();

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        if (!dismissible) return;
        event.preventDefault();
        event.stopPropagation();
        onCloseRef.current();
        return;
      }
      if (event.key !== "Tab") return;
      const list = focusableIn(dialog);
      if (list.length === 0) return;
      const first = list[0];
      const last = list[list.length - 1];
      const active = document.activeElement;
      const inside = active instanceof Node && dialog.contains(active);
      if (event.shiftKey) {
        if (active === first || !inside) {
          event.preventDefault();
          last.focus();
        }
      } else if (active === last || !inside) {
        event.preventDefault();
        first.focus();
      }
    };

    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      giveFocusBack(previous, after);
    };
  }, [open, dismissible]);

  if (!open) return null;

  const onBackdropMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    // Only a press that begins on the backdrop itself counts; one that begins
    // inside the dialog and ends out here does not.
    if (event.target === event.currentTarget && dismissible) onCloseRef.current();
  };

  return createPortal(
    <div className="dialog-backdrop" onMouseDown={onBackdropMouseDown}>
      <div
        ref={dialogRef}
        className={night ? "dialog night-dialog" : "dialog"}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
      >
        {Icon ? (
          <div className={tone === "danger" ? "dialog-icon danger" : "dialog-icon"}>
            <Icon size={22} aria-hidden="true" />
          </div>
        ) : null}
        <h2 id={titleId}>{title}</h2>
        {children}
      </div>
    </div>,
    document.body,
  );
}
