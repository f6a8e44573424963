import { useState, type FormEvent } from "react";
import { useApp } from "../../store";
import { Button, ErrorAlert, errorText } from "../../ui";
import { AuthLayout } from "./AuthLayout";
import { UsernameField } from "./AccountFields";
import { useAlive } from "./useAlive";

/** "/username": the name friends find the user by. */
export function UsernamePage() {
  const { claimUsername } = useApp();
  const alive = useAlive();
  const [username, setUsername] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setSaving(true);
    try {
      await claimUsername(username.trim());
    } catch (failure) {
      if (alive.current) setError(errorText(failure, "That username is unavailable"));
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  return (
    <AuthLayout title="Choose a username" lede="Friends will find you with this.">
      <form className="stack" onSubmit={(event) => void submit(event)}>
        <ErrorAlert>{error}</ErrorAlert>
        <UsernameField value={username} onChange={setUsername} autoFocus />
        <Button type="submit" variant="primary" size="lg" block loading={saving}>
          Save username
        </Button>
      </form>
    </AuthLayout>
  );
}
