/** First letter of each trimmed name, upper-cased; "T" when both are empty. */
export function initialsOf(first?: string | null, last?: string | null): string {
  const initial = (name?: string | null) => {
    const trimmed = typeof name === "string" ? name.trimStart() : "";
    // Take a whole code point so a name that starts with an emoji or an
    // astral character is not cut in half; of the first two code units only,
    // as a name may be a megabyte long.
    return Array.from(trimmed.slice(0, 2))[0] ?? "";
  };
  const letters = (initial(first) + initial(last)).toUpperCase();
  return letters === "" ? "T" : letters;
}

export type AvatarSize = "sm" | "xl";

export interface AvatarProps {
  first?: string | null;
  last?: string | null;
  size?: AvatarSize;
}

export function Avatar({ first, last, size }: AvatarProps) {
  return (
    <span className={size ? `avatar avatar-${size}` : "avatar"} aria-hidden="true">
      {initialsOf(first, last)}
    </span>
  );
}
