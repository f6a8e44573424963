import { useState, type FormEvent } from "react";
import { Link } from "react-router";
import { ArrowRight } from "lucide-react";
import { useApp } from "../../store";
import { Button, ErrorAlert, errorText } from "../../ui";
import { EmailField } from "./AccountFields";
import { AuthLayout } from "./AuthLayout";
import { PasswordInput } from "./PasswordInput";
import { PendingSignup } from "./PendingSignup";
import { SocialSignInButtons, type PendingSignupData } from "./SocialSignInButtons";
import { useAlive } from "./useAlive";

/** "/login": Google, Apple, or e-mail and password. */
export function LoginPage() {
  const { busy, login, sessionEnded } = useApp();
  const alive = useAlive();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingSignupData | null>(null);

  if (pending) {
    return <PendingSignup {...pending} onBack={() => setPending(null)} />;
  }

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    try {
      // The password goes exactly as typed.
      await login(email.trim(), password);
    } catch (failure) {
      if (alive.current) setError(errorText(failure, "Could not sign in"));
    }
  };

  return (
    <AuthLayout title="Welcome back" lede="Your next small step starts here.">
      <SocialSignInButtons onPending={setPending} />
      <div className="divider">
        <span>or sign in with email</span>
      </div>
      <form className="stack" onSubmit={(event) => void submit(event)}>
        {sessionEnded ? (
          <p className="auth-session-ended" role="status">
            Your session ended. Sign in again to go on — what you were writing is kept on this device.
          </p>
        ) : null}
        <ErrorAlert>{error}</ErrorAlert>
        <EmailField value={email} onChange={setEmail} />
        <label className="field">
          <span className="spread">
            <span className="field-label">Password</span>
            <Link to="/forgot" className="small">
              Forgot password?
            </Link>
          </span>
          <PasswordInput label="Password" value={password} onChange={setPassword} autoComplete="current-password" />
        </label>
        <Button type="submit" variant="primary" size="lg" block loading={busy}>
          Sign in <ArrowRight size={18} aria-hidden="true" />
        </Button>
      </form>
      <p className="auth-foot">
        New to Tolvar? <Link to="/signup">Create an account</Link>
      </p>
    </AuthLayout>
  );
}
