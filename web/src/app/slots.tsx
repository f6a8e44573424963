// Places in the signed-in frame that other parts of the client fill in.
// Each renders nothing until its owner lands; the frame already decides when
// each one shows.
import { NamePrompt, TimezonePrompt } from "../features/auth";
import { ChatTitle } from "../features/chat/ChatTitle";

/** The full-name question, shown while the user's name is a placeholder. */
export function NamePromptSlot() {
  return <NamePrompt />;
}

/** The time-zone question, shown once the name is real and the zone unconfirmed. */
export function TimezonePromptSlot() {
  return <TimezonePrompt />;
}

/** The chat page's title area with the persona chip, shown in the top bar on "/chat". */
export function ChatTitleSlot() {
  return <ChatTitle />;
}
