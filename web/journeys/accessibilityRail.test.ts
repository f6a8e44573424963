// Every screen state at the rail width (see accessibilityKit.ts).
import { auditEveryScreenAt } from "./accessibilityKit";

auditEveryScreenAt(900);
