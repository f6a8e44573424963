import { useRef, type KeyboardEvent, type ReactNode } from "react";

export interface SegmentedTabItem<Id extends string = string> {
  id: Id;
  label: ReactNode;
  count?: number;
  alert?: boolean;
}

export interface SegmentedTabsProps<Id extends string = string> {
  items: readonly SegmentedTabItem<Id>[];
  value: Id;
  onChange: (id: Id) => void;
  label: string;
}

/**
 * A tab list with roving focus: only the selected tab is in the tab order,
 * and Left/Right Arrow select the neighbouring tab, wrapping at both ends.
 */
export function SegmentedTabs<Id extends string = string>({
  items,
  value,
  onChange,
  label,
}: SegmentedTabsProps<Id>) {
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const selectedIndex = items.findIndex((item) => item.id === value);
  // With no selected tab the first one stays reachable by keyboard.
  const focusIndex = selectedIndex === -1 ? 0 : selectedIndex;

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    let next: number;
    if (event.key === "ArrowRight") next = (index + 1) % items.length;
    else if (event.key === "ArrowLeft") next = (index - 1 + items.length) % items.length;
    else return;
    event.preventDefault();
    onChange(items[next].id);
    refs.current[next]?.focus();
  };

  return (
    <div className="tabs" role="tablist" aria-label={label}>
      {items.map((item, index) => {
        const selected = item.id === value;
        const count = typeof item.count === "number" && item.count !== 0 ? item.count : null;
        return (
          <button
            key={item.id}
            ref={(el) => {
              refs.current[index] = el;
            }}
            type="button"
            role="tab"
            className="tab"
            aria-selected={selected}
            tabIndex={index === focusIndex ? 0 : -1}
            onClick={() => onChange(item.id)}
            onKeyDown={(event) => onKeyDown(event, index)}
          >
            {item.label}
            {count !== null ? (
              <span className={item.alert ? "tab-count alert-count" : "tab-count"}>{count}</span>
            ) : null}
          </button>
        );
      })}
    </div>
  );
}
