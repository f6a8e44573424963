import { useState, type FormEvent } from "react";
import { Link } from "react-router";
import { deviceTimeZone } from "../../api";
import { useApp } from "../../store";
import { Button, ErrorAlert, Field, errorText } from "../../ui";
import { AuthLayout } from "./AuthLayout";
import { PasswordInput } from "./PasswordInput";
import { EmailField, PASSWORD_HINT, UsernameField } from "./AccountFields";
import { useAlive } from "./useAlive";
import { NameFields } from "./NameFields";

/** "/signup": a new account with e-mail and password; it is signed in at once. */
export function SignupPage() {
  const { busy, register } = useApp();
  const alive = useAlive();
  const [firstName, setFirstName] = useState("");
  const [lastName, setLastName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [username, setUsername] = useState("");
  const [error, setError] = useState<string | null>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    try {
      await register({
        firstName: firstName.trim(),
        lastName: lastName.trim(),
        email: email.trim(),
        username: username.trim(),
        password,
        timezone: deviceTimeZone(),
      });
    } catch (failure) {
      if (alive.current) setError(errorText(failure, "Could not sign up"));
    }
  };

  return (
    <AuthLayout title="Create your account" lede="Use the same account on the web and in the Tolvar mobile app.">
      <form className="stack" onSubmit={(event) => void submit(event)}>
        <ErrorAlert>{error}</ErrorAlert>
        <NameFields firstName={firstName} lastName={lastName} onFirstName={setFirstName} onLastName={setLastName} />
        <UsernameField value={username} onChange={setUsername} />
        <EmailField value={email} onChange={setEmail} />
        <Field label="Password" hint={PASSWORD_HINT}>
          <PasswordInput label="Password" value={password} onChange={setPassword} autoComplete="new-password" minLength={8} />
        </Field>
        <Button type="submit" variant="primary" size="lg" block loading={busy}>
          Create account
        </Button>
      </form>
      <p className="auth-foot">
        Already have an account? <Link to="/login">Sign in</Link>
      </p>
    </AuthLayout>
  );
}
