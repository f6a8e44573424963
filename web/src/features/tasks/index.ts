// The tasks feature's public pieces. The day view lives in TasksPage and the
// files beside it; the task editor is added beside them.
export { TasksPage } from "./TasksPage";
export { TaskRow } from "./TaskRow";
export type { TaskRowProps } from "./TaskRow";
export { byDueTime, categoryOfTask, longDateLabel, weekdays } from "./taskMeta";
export { dayCounts, focusGoalMinutes, weekOf } from "./dayView";
export type { Weekday } from "./taskMeta";
