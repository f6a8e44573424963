import { createContext, useContext } from "react";

/**
 * True while the screen is still shown although the address has moved on
 * (the next screen's file is on its way): the screen is leaving, and must
 * not move the address itself.
 */
export const ScreenLeaving = createContext(false);

export function useScreenLeaving(): boolean {
  return useContext(ScreenLeaving);
}
