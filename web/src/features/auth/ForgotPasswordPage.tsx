import { useState, type FormEvent } from "react";
import { Link, useNavigate } from "react-router";
import { ArrowLeft } from "lucide-react";
import { useApp } from "../../store";
import { Button, ErrorAlert, Field, errorText } from "../../ui";
import { AuthLayout } from "./AuthLayout";
import { PasswordInput } from "./PasswordInput";
import { EmailField, PASSWORD_HINT } from "./AccountFields";
import { useAlive } from "./useAlive";

/**
 * "/forgot": a code by SMS to the account's phone, then a new password.
 * Once a code was sent the page stays in that second phase until it is left.
 */
export function ForgotPasswordPage() {
  const { forgotPassword, resetPassword } = useApp();
  const navigate = useNavigate();
  const alive = useAlive();
  const [email, setEmail] = useState("");
  const [hint, setHint] = useState<string | null>(null);
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const sent = hint !== null;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setBusy(true);
    try {
      if (!sent) {
        const phone = await forgotPassword(email.trim());
        if (alive.current) setHint(phone);
      } else {
        await resetPassword(email.trim(), code, password);
        if (alive.current) navigate("/login");
      }
    } catch (failure) {
      if (alive.current) setError(errorText(failure, sent ? "Could not reset password" : "Could not send a code"));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  return (
    <AuthLayout
      title="Reset your password"
      lede={sent ? `We sent a code to ${hint}.` : "We’ll text a code to the phone number on your account."}
    >
      <form className="stack" onSubmit={(event) => void submit(event)}>
        <ErrorAlert>{error}</ErrorAlert>
        <EmailField value={email} onChange={setEmail} disabled={sent} />
        {sent ? (
          <>
            <Field label="Code">
              <input
                value={code}
                onChange={(event) => setCode(event.target.value)}
                required
                inputMode="numeric"
                autoComplete="one-time-code"
                spellCheck={false}
              />
            </Field>
            <Field label="New password" hint={PASSWORD_HINT}>
              <PasswordInput label="New password" value={password} onChange={setPassword} autoComplete="new-password" minLength={8} />
            </Field>
          </>
        ) : null}
        <Button type="submit" variant="primary" size="lg" block loading={busy}>
          {sent ? "Update password" : "Send code"}
        </Button>
      </form>
      <Link to="/login" className="row small auth-back">
        <ArrowLeft size={15} aria-hidden="true" />
        Back to sign in
      </Link>
    </AuthLayout>
  );
}
