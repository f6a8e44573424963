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
