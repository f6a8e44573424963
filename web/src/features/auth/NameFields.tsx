import { Field } from "../../ui";

// First and last name side by side, each at least two letters.
export function NameFields({
  firstName,
  lastName,
  onFirstName,
  onLastName,
}: {
  firstName: string;
  lastName: string;
  onFirstName: (value: string) => void;
  onLastName: (value: string) => void;
}) {
  return (
    <div className="field-grid">
      <Field label="First name">
        <input
          value={firstName}
          onChange={(event) => onFirstName(event.target.value)}
          required
          minLength={2}
          autoComplete="given-name"
        />
      </Field>
      <Field label="Last name">
        <input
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
