import { Field } from "../../ui";

// First and last name side by side, each at least two letters.
export function NameFields({
  firstName,
  lastName,
  onFirstName,
  onLastName,
  inputClassName,
}: {
  firstName: string;
  lastName: string;
  onFirstName: (value: string) => void;
  onLastName: (value: string) => void;
  /** A class for both inputs, where the page's inputs are not styled by their place. */
  inputClassName?: string;
}) {
  return (
    <div className="field-grid">
      <Field label="First name">
        <input
          className={inputClassName}
          value={firstName}
          onChange={(event) => onFirstName(event.target.value)}
          required
          minLength={2}
          autoComplete="given-name"
        />
      </Field>
      <Field label="Last name">
        <input
          className={inputClassName}
          value={lastName}
          onChange={(event) => onLastName(event.target.value)}
          required
          minLength={2}
          autoComplete="family-name"
        />
      </Field>
    </div>
  );
}
