// The assistant's five personalities. The service keeps the user's choice
// (`User.personaId`); the chat's title area and the profile's picker read
// the names and blurbs from here.

export interface Persona {
  id: number;
  name: string;
  blurb: string;
}

export const personas: readonly Persona[] = [
  { id: 1, name: "Hype Friend", blurb: "Energetic, encouraging, and in your corner." },
  { id: 2, name: "Nurturing Elder", blurb: "Warm, steady, and patient." },
  { id: 3, name: "Coach", blurb: "Direct, structured, and accountable." },
  { id: 4, name: "Calm Companion", blurb: "Quiet, grounding, and clear." },
  { id: 5, name: "Big Sibling", blurb: "Honest, supportive, and practical." },
];

/** The persona with this id, or undefined when none has it. */
export function personaById(id: number): Persona | undefined {
  return personas.find((persona) => persona.id === id);
}
