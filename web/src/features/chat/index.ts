// The assistant chat's public pieces.
export { personas, personaById } from "./personas";
export type { Persona } from "./personas";
export { ChatPage } from "./ChatPage";
export { ChatTitle } from "./ChatTitle";
export { assistantReplyText, mapVoiceUsage, quotaLine } from "./chat";
export type { ChatMessage, VoiceUsage } from "./chat";
