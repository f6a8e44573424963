import { Link } from "react-router";
import { ChevronDown, Sparkles } from "lucide-react";
import { useApp } from "../../store";
import { personaById } from "./personas";

/** The top bar's title on the chat page: "Tolvar" and the chip of the chosen persona. */
export function ChatTitle() {
  const { user } = useApp();
  const persona = user ? personaById(user.personaId) : undefined;
  return (
    <div className="topbar-chat">
      <div className="row min-w-0">
        <h1 className="topbar-display">Tolvar</h1>
        <Link to="/profile" className="persona-chip" title="Change personality">
          <Sparkles size={14} aria-hidden="true" />
          <span className="persona-name">{persona ? persona.name : "Choose a personality"}</span>
          <ChevronDown size={14} aria-hidden="true" />
        </Link>
      </div>
      {persona ? <p className="topbar-sub">{persona.blurb}</p> : null}
    </div>
  );
}
