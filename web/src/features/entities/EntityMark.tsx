import { memo } from "react";
import { entityColor } from "./records";

export interface EntityMarkProps {
  /** Only the name and the type code are read, so any link-shaped record serves. */
  entity: { displayName: string; entityTypeCode: string };
  size?: "sm";
}

/** The round initial of an entity, tinted by its type. Decorative. */
export const EntityMark = memo(function EntityMark({ entity, size }: EntityMarkProps) {
  const color = entityColor(entity.entityTypeCode);
  // The first character alone: a name may be a megabyte long.
  const first = Array.from(String(entity.displayName ?? "").trimStart().slice(0, 2))[0];
  return (
    <span
      className={size === "sm" ? "entity-mark entity-mark-sm" : "entity-mark"}
      aria-hidden="true"
      style={{ color, background: `color-mix(in srgb, ${color} 12%, transparent)` }}
    >
      {first === undefined ? "?" : first.toUpperCase()}
    </span>
  );
});
