import { useState, type FormEvent } from "react";
import { User } from "lucide-react";
import { useApp } from "../../store";
import { Button, Modal, errorText } from "../../ui";
import { useAlive } from "./useAlive";
import { NameFields } from "./NameFields";

function ignore() {}

/**
 * "What should we call you?": shown over the frame while the user's full name
 * is a placeholder. It cannot be dismissed; "Sign out" is the way out when the
 * name cannot be saved.
 */
export function NamePrompt() {
  const { user, updateName, logout } = useApp();
  const alive = useAlive();
  const [firstName, setFirstName] = useState(user?.firstName ?? "");
  const [lastName, setLastName] = useState(user?.lastName ?? "");
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setSaving(true);
    try {
      await updateName(firstName.trim(), lastName.trim());
    } catch (failure) {
      if (alive.current) setError(errorText(failure, "Could not save your name"));
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  return (
    <Modal open onClose={ignore} dismissible={false} title="What should we call you?" icon={User}>
      <p className="dialog-body">Your name shows on tasks you share and on the focus leaderboard.</p>
      <form className="stack auth-dialog-form" onSubmit={(event) => void submit(event)}>
        {error ? (
          <div className="alert alert-error" role="alert">
            {error}
          </div>
        ) : null}
        <NameFields firstName={firstName} lastName={lastName} onFirstName={setFirstName} onLastName={setLastName} />
        <Button type="submit" variant="primary" block loading={saving}>
          Save name
        </Button>
        <Button variant="ghost" block onClick={() => void logout()}>
          Sign out
        </Button>
      </form>
    </Modal>
  );
}
