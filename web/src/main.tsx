import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
// The map library's rules come first so that ours can refine them.
import "leaflet/dist/leaflet.css";
import "./styles/app.css";
import "./styles/auth.css";
import "./styles/tasks.css";
import "./styles/taskEditor.css";
import "./styles/focus.css";
import "./styles/home.css";
import "./styles/notes.css";
import "./styles/journal.css";
import "./styles/dictation.css";
import "./styles/entities.css";
import "./styles/friends.css";
import "./styles/chat.css";
import "./styles/profile.css";
import "./styles/notifications.css";
import { registerKeptDraftSenders } from "./app/keptDrafts";
import { AppRoutes } from "./app/routes";
import { AppProvider } from "./store";

registerKeptDraftSenders();

const container = document.getElementById("root");
if (container) {
  createRoot(container).render(
    <StrictMode>
      {/* A navigation renders the next screen at once, as part of the click:
          as a transition it is rendered in slices between frames, and where
          the window is painted on the CPU each frame in between costs more
          than the render itself. */}
      <BrowserRouter useTransitions={false}>
        <AppProvider>
          <AppRoutes />
        </AppProvider>
      </BrowserRouter>
    </StrictMode>,
  );
}
