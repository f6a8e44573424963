import { useEffect, useRef } from "react";
import { X } from "lucide-react";

export interface ToastProps {
  message: string;
  onClose: () => void;
}

export const TOAST_MS = 6000;

/** A short notice at the bottom of the window that closes itself after 6 s. */
export function Toast({ message, onClose }: ToastProps) {
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    const timer = window.setTimeout(() => onCloseRef.current(), TOAST_MS);
    return () => window.clearTimeout(timer);
  }, [message]);

  return (
    <div className="toast" role="status" aria-live="polite">
      <span className="grow">{message}</span>
      <button type="button" aria-label="Dismiss" onClick={() => onCloseRef.current()}>
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
