// Says where the user landed that an editor's last save failed after the
// editor had gone, with the way back to the words kept on the device.
import { useSyncExternalStore } from "react";
import { Link } from "react-router";
import { CircleAlert, X } from "lucide-react";
import { clearLostSave, currentLostSave, subscribeLostSave } from "../store";

export function LostSaveNotice() {
  const lost = useSyncExternalStore(subscribeLostSave, currentLostSave, currentLostSave);
  if (!lost) return null;
  return (
    <div className="alert alert-error lost-save" role="alert">
      <CircleAlert size={16} aria-hidden="true" />
      <span className="grow">{lost.message}</span>
      <Link to={lost.to} state={lost.state} onClick={clearLostSave}>
        {lost.action}
      </Link>
      <button type="button" className="icon-btn" aria-label="Dismiss" onClick={clearLostSave}>
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
