// A document session for the life of one editor, and its state as React reads it.
import { useState, useSyncExternalStore } from "react";
import type { DocState, DocumentSession } from "./saveMachine";

export function useDocumentSession<D, R>(make: () => DocumentSession<D, R>): [DocumentSession<D, R>, DocState<D, R>] {
  const [session] = useState(make);
  const state = useSyncExternalStore(session.subscribe, session.getState, session.getState);
  return [session, state];
}
