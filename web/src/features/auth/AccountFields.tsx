// The fields an account is made and reached with: its e-mail and its username.
import { Field } from "../../ui";

/** The service's password rule, shown beside every new password. */
export const PASSWORD_HINT = "At least 8 characters, with uppercase, lowercase and a number.";

export interface UsernameFieldProps {
  value: string;
  onChange: (value: string) => void;
  autoFocus?: boolean;
}

/** "Username": lower-cased as typed, 3–20 of a–z, 0–9 and "_". */
export function UsernameField({ value, onChange, autoFocus }: UsernameFieldProps) {
  return (
    <Field label="Username" hint="3–20 lowercase letters, numbers, or underscores.">
      <input
        value={value}
        onChange={(event) => onChange(event.target.value.toLowerCase())}
        required
        pattern="[a-z0-9_]{3,20}"
        autoCapitalize="none"
        spellCheck={false}
        autoComplete="username"
        autoFocus={autoFocus}
      />
    </Field>
  );
}

export interface EmailFieldProps {
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
}

/** "Email": an address, never spell-checked. */
export function EmailField({ value, onChange, disabled }: EmailFieldProps) {
  return (
    <Field label="Email">
      <input
        type="email"
        value={value}
        onChange={(event) => onChange(event.target.value)}
        required
        autoComplete="email"
        spellCheck={false}
        disabled={disabled}
      />
    </Field>
  );
}
