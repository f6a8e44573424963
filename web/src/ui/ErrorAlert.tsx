import { CircleAlert } from "lucide-react";
import { ERROR_TEXT_LIMIT, clip } from "../api/text";

export interface ErrorAlertProps {
  children?: string | null;
}

export function ErrorAlert({ children }: ErrorAlertProps) {
  if (!children) return null;
  return (
    <div className="alert alert-error" role="alert">
      <CircleAlert size={16} aria-hidden="true" />
      <span>{clip(children, ERROR_TEXT_LIMIT)}</span>
    </div>
  );
}
