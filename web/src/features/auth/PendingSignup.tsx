import { useState, type FormEvent } from "react";
import { deviceTimeZone, isPlaceholderName } from "../../api";
import { useApp } from "../../store";
import { Button, ErrorAlert, errorText } from "../../ui";
import { AuthLayout } from "./AuthLayout";
import { providerLabels } from "./identity";
import { AppleMark, GoogleMark } from "./marks";
import type { PendingSignupData } from "./SocialSignInButtons";
import { useAlive } from "./useAlive";
import { NameFields } from "./NameFields";

/** A provider's name as a starting value: empty when missing or a placeholder. */
function startingName(name: string | null): string {
  return name && !isPlaceholderName(name) ? name : "";
}

export interface PendingSignupProps extends PendingSignupData {
  /** Drops the pending sign-up and returns to the sign-in form. */
  onBack: () => void;
}

/** "Finish setting up": confirms the names and creates the account for a provider identity. */
export function PendingSignup({ provider, identity, onBack }: PendingSignupProps) {
  const { busy, registerWithIdToken } = useApp();
  const alive = useAlive();
  const [firstName, setFirstName] = useState(() => startingName(identity.firstName));
  const [lastName, setLastName] = useState(() => startingName(identity.lastName));
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const label = providerLabels[provider];
  const Mark = provider === "google" ? GoogleMark : AppleMark;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    const first = firstName.trim();
    const last = lastName.trim();
    if (first.length < 2 || last.length < 2) {
      setError("Enter your first and last name (at least 2 letters each).");
      return;
    }
    setSaving(true);
    try {
      // The token from the sign-in attempt; no second pop-up opens.
      await registerWithIdToken({
        provider,
        idToken: identity.idToken,
        timezone: deviceTimeZone(),
        firstName: first,
        lastName: last,
      });
    } catch (failure) {
      if (alive.current) setError(errorText(failure, "Could not create your account."));
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  return (
    <AuthLayout
      title="Finish setting up"
      lede={`No Tolvar account uses this ${label} address yet. Confirm your name to create one.`}
    >
      <div className="account-pill">
        <span className="account-pill-mark">
          <Mark size={22} />
        </span>
        <div className="min-w-0">
          <div className="xsmall muted">{`Signing up with ${label}`}</div>
          <div className="truncate account-pill-email">{identity.email || `${label} account`}</div>
        </div>
      </div>
      <ErrorAlert>{error}</ErrorAlert>
      <form className="stack" onSubmit={(event) => void submit(event)}>
        <NameFields firstName={firstName} lastName={lastName} onFirstName={setFirstName} onLastName={setLastName} />
        <Button type="submit" variant="primary" size="lg" block loading={saving || busy}>
          Create account
        </Button>
      </form>
      <Button variant="ghost" onClick={onBack}>
        Use a different account
      </Button>
    </AuthLayout>
  );
}
