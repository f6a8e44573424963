import { memo } from "react";
import { ChevronLeft, ChevronRight } from "lucide-react";
import { addDays } from "../../api";
import { Button, Card } from "../../ui";
import { weekOf } from "./dayView";
import { longDateLabel, shortWeekdayLabel } from "./taskMeta";

export interface WeekStripProps {
  selected: string;
  today: string;
  onSelect: (date: string) => void;
}

/** The Monday-based week of the selected date, with a step of a week either way. */
export const WeekStrip = memo(function WeekStrip({ selected, today, onSelect }: WeekStripProps) {
  return (
    <Card className="week-card">
      <div className="date-nav">
        <Button variant="ghost" icon={ChevronLeft} aria-label="Previous week" onClick={() => onSelect(addDays(selected, -7))} />
        <div className="week">
          {weekOf(selected).map((day) => {
            const isToday = day === today;
            return (
              <button
                key={day}
                type="button"
                className={isToday ? "day today" : "day"}
                aria-pressed={day === selected}
                aria-label={isToday ? `${longDateLabel(day)} (today)` : longDateLabel(day)}
                onClick={() => onSelect(day)}
              >
                <small>{shortWeekdayLabel(day)}</small>
                <strong>{Number(day.slice(8, 10))}</strong>
              </button>
            );
          })}
        </div>
        <Button variant="ghost" icon={ChevronRight} aria-label="Next week" onClick={() => onSelect(addDays(selected, 7))} />
      </div>
    </Card>
  );
});
