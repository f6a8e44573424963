import { memo } from "react";
import { moodIcons, moodLabels, type Mood } from "../../api";

/** A small pill with the mood's icon and label, tinted by the mood. */
export const MoodChip = memo(function MoodChip({ mood }: { mood: Mood }) {
  const Icon = moodIcons[mood];
  return (
    <span className={`journal-mood-chip mood-${mood}`}>
      <Icon size={12} aria-hidden="true" /> {moodLabels[mood]}
    </span>
  );
});
