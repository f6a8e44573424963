// Every screen state at full width (see accessibilityKit.ts).
import { auditEveryScreenAt } from "./accessibilityKit";

auditEveryScreenAt(1280);
