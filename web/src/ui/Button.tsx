import type { ButtonHTMLAttributes, MouseEvent, ReactNode } from "react";
import type { LucideIcon } from "lucide-react";

export type ButtonVariant =
  | "primary"
  | "secondary"
  | "ghost"
  | "soft"
  | "danger"
  | "danger-soft"
  | "mint"
  | "night"
  | "end";

export type ButtonSize = "sm" | "md" | "lg";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  block?: boolean;
  icon?: LucideIcon;
  loading?: boolean;
}

function hasLabel(children: ReactNode): boolean {
  if (children === null || children === undefined || children === false || children === true) return false;
  if (typeof children === "string") return children !== "";
  if (Array.isArray(children)) return children.some(hasLabel);
  return true;
}

// A busy button stays in the focus order, so a keyboard user who started its
// call keeps their place: it is marked disabled for assistive technology, and
// a press (a click, Enter, Space, or Enter in its form) does nothing.
function ignorePress(event: MouseEvent<HTMLButtonElement>) {
  event.preventDefault();
}

export function Button({
  variant = "secondary",
  size = "md",
  block = false,
  icon: Icon,
  loading = false,
  className,
  disabled,
  type = "button",
  children,
  onClick,
  ...rest
}: ButtonProps) {
  const classes = ["btn", `btn-${variant}`];
  if (size !== "md") classes.push(`btn-${size}`);
  if (block) classes.push("btn-block");
  if (!hasLabel(children)) classes.push("btn-icon");
  if (className) classes.push(className);
  return (
    <button
      {...rest}
      type={type}
      className={classes.join(" ")}
      disabled={Boolean(disabled)}
      aria-disabled={loading && !disabled ? "true" : rest["aria-disabled"]}
      aria-busy={loading ? "true" : undefined}
      onClick={loading ? ignorePress : onClick}
    >
      {loading ? (
        <span className="spinner" aria-hidden="true" />
      ) : Icon ? (
        <Icon size={size === "sm" ? 15 : 17} aria-hidden="true" />
      ) : null}
      {children}
    </button>
  );
}
