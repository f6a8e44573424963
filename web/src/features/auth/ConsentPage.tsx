import { ShieldCheck } from "lucide-react";
import { useApp } from "../../store";
import { Button } from "../../ui";
import { AuthLayout } from "./AuthLayout";

/** "/consent": asked once per user on each device. */
export function ConsentPage() {
  const { acceptConsent, logout } = useApp();
  return (
    <AuthLayout
      title="Your privacy with AI"
      lede="Tolvar uses AI to help with tasks, planning and conversation."
      icon={
        <div className="onboard-icon">
          <ShieldCheck size={30} aria-hidden="true" />
        </div>
      }
    >
      <div className="alert alert-info auth-note">
        What you type or say may be processed by our AI providers to answer you. Avoid sharing secrets you wouldn’t
        want in that conversation.
      </div>
      <p className="small muted">You can clear stored AI memory at any time from Profile → Privacy &amp; data.</p>
      <Button variant="primary" size="lg" block onClick={() => acceptConsent()}>
        I agree, continue
      </Button>
      <Button variant="ghost" onClick={() => void logout()}>
        Sign out
      </Button>
    </AuthLayout>
  );
}
