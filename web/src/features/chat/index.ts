// The assistant chat's public pieces.
export { personas, personaById } from "./personas";
export type { Persona } from "./personas";
