// The assistant a test service has unless a test names another: it echoes
// the message in the persona's name ("Coach here, Ann. You said: “…”"), so
// journeys can see that what they said reached the service and came back.
import type { ChatModel } from "../understanding/assistant";

export const echoAssistant: ChatModel = {
  async ask(request) {
    const said = request.messages[request.messages.length - 1]?.content ?? "";
    const name = request.firstName ? `, ${request.firstName}` : "";
    return `${request.personaName} here${name}. You said: “${said}”`;
  },
};
