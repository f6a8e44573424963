import { useState, type FormEvent } from "react";
import { Clock, Search } from "lucide-react";
import { timeZoneList } from "../../api";
import { useApp } from "../../store";
import { Button, Modal, errorText } from "../../ui";
import { useAlive } from "./useAlive";

const MAX_ZONES = 60;

/**
 * The zones the list shows: those whose name contains the search text
 * (case aside, the text not trimmed), at most 60, with the selected zone
 * always among them, first when the filter left it out.
 */
export function visibleTimeZones(zones: readonly string[], search: string, selected: string): string[] {
  const needle = search.toLowerCase();
  const shown = zones.filter((zone) => zone.toLowerCase().includes(needle)).slice(0, MAX_ZONES);
  return shown.includes(selected) ? shown : [selected, ...shown];
}

/**
 * "Confirm your timezone": shown over the frame until the user confirms the
 * zone on this device. Closing it keeps the detected zone.
 */
export function TimezonePrompt() {
  const { user, updateTimezone, confirmTimezone } = useApp();
  const alive = useAlive();
  const detected = user?.timezone || "UTC";
  const [selected, setSelected] = useState(detected);
  const [search, setSearch] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const zones = visibleTimeZones(timeZoneList(), search, selected);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setSaving(true);
    try {
      await updateTimezone(selected);
    } catch (failure) {
      // The prompt stays; say why, so "Use" does not seem to do nothing.
      if (alive.current) setError(errorText(failure, "Could not save your timezone"));
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  return (
    <Modal open onClose={() => confirmTimezone()} title="Confirm your timezone" icon={Clock}>
      <p className="dialog-body">
        Reminders and focus streaks follow this clock. We detected <strong>{detected}</strong>.
      </p>
      <form className="stack auth-dialog-form" onSubmit={(event) => void submit(event)}>
        {error ? (
          <div className="alert alert-error" role="alert">
            {error}
          </div>
        ) : null}
        <div className="input-with-icon">
          <Search size={16} aria-hidden="true" />
          <input
            className="input"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            placeholder="Search timezones"
            aria-label="Search timezones"
          />
        </div>
        <select
          className="input auth-zone-list"
          size={6}
          aria-label="Timezone"
          value={selected}
          onChange={(event) => setSelected(event.target.value)}
        >
          {zones.map((zone) => (
            <option key={zone} value={zone}>
              {zone}
            </option>
          ))}
        </select>
        <div className="dialog-actions auth-zone-actions">
          <Button variant="ghost" onClick={() => confirmTimezone()}>
            {`Keep ${detected}`}
          </Button>
          <Button type="submit" variant="primary" loading={saving}>
            {`Use ${selected}`}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
