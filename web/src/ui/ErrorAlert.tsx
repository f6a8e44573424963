import { CircleAlert } from "lucide-react";

export interface ErrorAlertProps {
  children?: string | null;
}

export function ErrorAlert({ children }: ErrorAlertProps) {
  if (!children) return null;
  return (
    <div className="alert alert-error" role="alert">
      <CircleAlert size={16} aria-hidden="true" />
      <span>{children}</span>
    </div>
  );
}
