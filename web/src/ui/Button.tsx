import type { ButtonHTMLAttributes, ReactNode } from "react";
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
      disabled={Boolean(disabled) || loading}
      aria-busy={loading ? "true" : undefined}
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
