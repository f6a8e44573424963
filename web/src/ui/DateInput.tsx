import type { InputHTMLAttributes } from "react";

export interface DateInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "type" | "value"> {
  /** The ISO date, or "" for none. */
  value: string;
}

/**
 * A date field that looks empty when it is: the web view draws an empty date
 * field with a grey date of its own (today's, in some engines), which reads
 * as a date chosen. Without a value the field shows "No date" instead, until
 * it takes the focus.
 */
export function DateInput({ value, ...rest }: DateInputProps) {
  const empty = value === "";
  return (
    <span className={empty ? "date-input is-empty" : "date-input"}>
      <input type="date" value={value} {...rest} />
      {empty ? (
        <span className="date-input-none" aria-hidden="true">
          No date
        </span>
      ) : null}
    </span>
  );
}
