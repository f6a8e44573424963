import { useState, type ChangeEvent } from "react";
import { Eye, EyeOff } from "lucide-react";

export interface PasswordInputProps {
  value: string;
  onChange: (value: string) => void;
  autoComplete: string;
  minLength?: number;
  /**
   * The field's name. The label around the field also holds the show/hide
   * toggle (and on sign-in the reset link), whose names would otherwise join it.
   */
  label: string;
}

/** A required password input with a button that shows or hides what was typed. */
export function PasswordInput({ value, onChange, autoComplete, minLength, label }: PasswordInputProps) {
  const [shown, setShown] = useState(false);
  const Icon = shown ? EyeOff : Eye;
  return (
    <span className="password-wrap">
      <input
        type={shown ? "text" : "password"}
        value={value}
        onChange={(event: ChangeEvent<HTMLInputElement>) => onChange(event.target.value)}
        required
        minLength={minLength}
        autoComplete={autoComplete}
        // Shown as text, a password is not words to check.
        spellCheck={false}
        aria-label={label}
      />
      <button
        type="button"
        className="password-toggle"
        aria-label={shown ? "Hide password" : "Show password"}
        onClick={() => setShown((was) => !was)}
      >
        <Icon size={17} aria-hidden="true" />
      </button>
    </span>
  );
}
