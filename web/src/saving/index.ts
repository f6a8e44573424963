// The save machine that the document editors (notes, the journal) share: a
// document's load, its autosave and the draft kept on this device.
export { DRAFT_PAUSE_MS, DocumentSession, Overtaken, classifyFailure, initialState, overtakenBy, revisionOf, transition } from "./saveMachine";
export type {
  DocEffect,
  DocEvent,
  DocState,
  DocumentIO,
  DocumentRules,
  LoadPhase,
  SavePlan,
  SaveStatus,
  SendFailure,
} from "./saveMachine";
export { useDocumentSession } from "./useDocumentSession";
export { useBoxText } from "./useBoxText";
