// The rows of a task list. A day may hold thousands of tasks: a list that
// long puts on the page only the rows in and near the viewport, with spacers
// of the height of the rows left out, so that a change to one task (or a
// scroll) touches a few dozen rows and never the whole list.
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type FocusEvent } from "react";
import type { Task } from "../../api";
import { TaskRow } from "./TaskRow";

/** What the page hands every row. */
export interface RowHandlers {
  busyId: string | null;
  onToggle: (task: Task) => void;
  onOpen: (task: Task) => void;
}

/** Lists up to this long put every row on the page; longer ones only the rows near the viewport. */
export const WINDOW_AFTER = 150;

/** The height a row is taken to have until it has been on the page (its 64px and the rule above it). */
const ESTIMATED_ROW_PX = 65;

/** How far beyond the viewport, above and below, rows are kept on the page. */
const OVERSCAN_PX = 900;

/** Scrolling re-renders the list only when the viewport has moved this far. */
const VIEW_STEP_PX = 150;

export function TaskRows(props: RowHandlers & { tasks: readonly Task[] }) {
  if (props.tasks.length <= WINDOW_AFTER) {
    const { tasks, busyId, onToggle, onOpen } = props;
    return (
      <>
        {tasks.map((task) => (
          <TaskRow key={task.id} task={task} busy={busyId === task.id} onToggle={onToggle} onOpen={onOpen} />
        ))}
      </>
    );
  }
  return <WindowedTaskRows {...props} />;
}

/** The part of the list that the viewport shows, in the list's own pixels. */
interface View {
  top: number;
  bottom: number;
}

function viewOf(list: HTMLElement): View {
  const top = -list.getBoundingClientRect().top;
  const snapped = Math.floor(top / VIEW_STEP_PX) * VIEW_STEP_PX;
  return { top: snapped, bottom: snapped + window.innerHeight + VIEW_STEP_PX };
}

/** The first index whose row ends below `y`. */
function firstEndingBelow(offsets: Float64Array, y: number): number {
  let low = 0;
  let high = offsets.length - 1;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (offsets[mid + 1] > y) high = mid;
    else low = mid + 1;
  }
  return low;
}

function WindowedTaskRows({ tasks, busyId, onToggle, onOpen }: RowHandlers & { tasks: readonly Task[] }) {
  const listRef = useRef<HTMLDivElement>(null);
  const heights = useRef(new Map<string, number>());
  const [measured, setMeasured] = useState(0);
  const [view, setView] = useState<View>(() => ({ top: 0, bottom: window.innerHeight }));
  // The row that holds the keyboard focus stays on the page wherever it is scrolled to.
  const [focusedId, setFocusedId] = useState<string | null>(null);

  // offsets[i] is the top of row i; offsets[n] the height of the whole list.
  const offsets = useMemo(() => {
    const known = heights.current;
    const result = new Float64Array(tasks.length + 1);
    tasks.forEach((task, i) => {
      result[i + 1] = result[i] + (known.get(task.id) ?? ESTIMATED_ROW_PX);
    });
    return result;
    // `measured` counts the changes to `heights`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tasks, measured]);

  const count = tasks.length;
  const first = Math.min(firstEndingBelow(offsets, view.top - OVERSCAN_PX), count);
  const end = Math.max(first, Math.min(firstEndingBelow(offsets, view.bottom + OVERSCAN_PX) + 1, count));
  const focusedIndex = focusedId === null ? -1 : tasks.findIndex((task) => task.id === focusedId);

  const ranges: [number, number][] = [];
  if (focusedIndex >= 0 && focusedIndex < first) ranges.push([focusedIndex, focusedIndex + 1]);
  ranges.push([first, end]);
  if (focusedIndex >= end) ranges.push([focusedIndex, focusedIndex + 1]);

  const children = [];
  let cursor = 0;
  for (const [from, to] of ranges) {
    if (from > cursor) children.push(<Spacer key={`gap-${children.length}`} height={offsets[from] - offsets[cursor]} />);
    for (let i = from; i < to; i += 1) {
      const task = tasks[i];
      children.push(<TaskRow key={task.id} task={task} busy={busyId === task.id} onToggle={onToggle} onOpen={onOpen} />);
    }
    cursor = to;
  }
  if (cursor < count) children.push(<Spacer key="after" height={offsets[count] - offsets[cursor]} />);

  // Follow the viewport: the page's scrolling, any scrolling ancestor and the window's size.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const follow = () => {
      const next = viewOf(list);
      setView((current) => (current.top === next.top && current.bottom === next.bottom ? current : next));
    };
    follow();
    window.addEventListener("scroll", follow, { capture: true, passive: true });
    window.addEventListener("resize", follow);
    return () => {
      window.removeEventListener("scroll", follow, { capture: true });
      window.removeEventListener("resize", follow);
    };
  }, []);

  // Learn the height of every row on the page; the spacers follow what is known.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    let changed = false;
    for (const row of list.querySelectorAll<HTMLElement>(":scope > .task-row")) {
      const id = row.dataset.taskId;
      const height = row.offsetHeight;
      // A row not laid out (hidden, or no layout at all) says nothing; a pixel is the rule between rows.
      if (!id || height === 0) continue;
      const known = heights.current.get(id) ?? ESTIMATED_ROW_PX;
      if (Math.abs(known - height) > 1) {
        heights.current.set(id, height);
        changed = true;
      }
    }
    if (changed) setMeasured((n) => n + 1);
  });

  const onFocus = useCallback((event: FocusEvent<HTMLDivElement>) => {
    const row = (event.target as HTMLElement).closest<HTMLElement>(".task-row");
    setFocusedId(row?.dataset.taskId ?? null);
  }, []);
  const onBlur = useCallback((event: FocusEvent<HTMLDivElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setFocusedId(null);
  }, []);

  return (
    <div className="task-window" ref={listRef} onFocus={onFocus} onBlur={onBlur}>
      {children}
    </div>
  );
}

function Spacer({ height }: { height: number }) {
  return <div className="task-window-gap" aria-hidden="true" style={{ height }} />;
}
