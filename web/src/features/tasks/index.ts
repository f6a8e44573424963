// The tasks feature's public pieces. The day view lives in TasksPage and the
// files beside it; the task editor in TaskEditor, taskForm and EntityPicker.
export { TasksPage } from "./TasksPage";
export { TaskRow } from "./TaskRow";
export type { TaskRowProps } from "./TaskRow";
export { byDueTime, categoryOfTask, longDateLabel, weekdays } from "./taskMeta";
export { dayCounts, focusGoalMinutes, weekOf } from "./dayView";
export type { Weekday } from "./taskMeta";
export { TaskEditor } from "./TaskEditor";
export { EntityPicker, entityMatches } from "./EntityPicker";
export type { EntityPickerProps } from "./EntityPicker";
export { emptyTaskForm, formFromTask, taskFormProblem, taskFromForm } from "./taskForm";
export type { TaskForm } from "./taskForm";
