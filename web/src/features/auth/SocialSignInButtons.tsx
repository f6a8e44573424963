import { memo, useState } from "react";
import { useApp } from "../../store";
import { ErrorAlert } from "../../ui";
import {
  IDENTITY_NOT_SET_UP,
  identityConfigured,
  providerLabels,
  signInErrorText,
  socialSignIn,
  type Provider,
  type ProviderIdentity,
} from "./identity";
import { AppleMark, GoogleMark } from "./marks";
import { useAlive } from "./useAlive";

/** A provider identity that no Tolvar account uses yet. Held in page memory only. */
export interface PendingSignupData {
  provider: Provider;
  identity: ProviderIdentity;
}

const providers: readonly Provider[] = ["google", "apple"];

export interface SocialSignInButtonsProps {
  /** The service needs a registration for this identity first. */
  onPending: (pending: PendingSignupData) => void;
}

/**
 * "Continue with Google" and "Continue with Apple". Memoised: keys typed in
 * the e-mail form beside them do not render them again.
 */
export const SocialSignInButtons = memo(function SocialSignInButtons({ onPending }: SocialSignInButtonsProps) {
  const { loginWithIdToken } = useApp();
  const alive = useAlive();
  const [error, setError] = useState<string | null>(null);
  const [opening, setOpening] = useState<Provider | null>(null);

  const signIn = async (provider: Provider) => {
    setError(null);
    setOpening(provider);
    try {
      const identity = await socialSignIn(provider);
      const outcome = await loginWithIdToken(provider, identity.idToken, {
        firstName: identity.firstName,
        lastName: identity.lastName,
      });
      if (outcome === "register" && alive.current) onPending({ provider, identity });
    } catch (failure) {
      if (alive.current) setError(signInErrorText(failure));
    } finally {
      if (alive.current) setOpening(null);
    }
  };

  if (!identityConfigured) {
    // A build without the provider's settings: said before anything is pressed.
    return (
      <div className="stack social-stack">
        {providers.map((provider) => {
          const label = providerLabels[provider];
          const Mark = provider === "google" ? GoogleMark : AppleMark;
          return (
            <button key={provider} type="button" className="btn btn-secondary btn-block social-btn" disabled aria-describedby="social-off">
              <Mark />
              {`Continue with ${label}`}
            </button>
          );
        })}
        <p className="small muted social-off" id="social-off">
          {IDENTITY_NOT_SET_UP}
        </p>
      </div>
    );
  }

  return (
    <div className="stack social-stack">
      <ErrorAlert>{error}</ErrorAlert>
      {providers.map((provider) => {
        const label = providerLabels[provider];
        const Mark = provider === "google" ? GoogleMark : AppleMark;
        return (
          <button
            key={provider}
            type="button"
            className="btn btn-secondary btn-block social-btn"
            // The pressed one keeps the focus while its pop-up is open.
            disabled={opening !== null && opening !== provider}
            aria-disabled={opening === provider || undefined}
            aria-busy={opening === provider || undefined}
            onClick={() => {
              if (opening === null) void signIn(provider);
            }}
          >
            {opening === provider ? (
              <>
                <span className="spinner" aria-hidden="true" />
                {`Opening ${label}…`}
              </>
            ) : (
              <>
                <Mark />
                {`Continue with ${label}`}
              </>
            )}
          </button>
        );
      })}
    </div>
  );
});
