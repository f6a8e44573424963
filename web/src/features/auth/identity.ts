// The web client's whole use of the identity provider: a pop-up sign-in with
// Google or Apple, then the ID token the identity service issues for that
// user. Nothing else reads the SDK: not its signed-in user, not its stored
// record, not its events; signing out of Tolvar leaves the SDK alone.
import { initializeApp, type FirebaseApp } from "firebase/app";
import {
  GoogleAuthProvider,
  OAuthProvider,
  getAdditionalUserInfo,
  getAuth,
  signInWithPopup,
  type AuthProvider,
  type UserCredential,
} from "firebase/auth";
import type { IdTokenProvider } from "../../store";

/** "google" or "apple", as the service's endpoints name them. */
export type Provider = IdTokenProvider;

export const providerLabels: Readonly<Record<Provider, string>> = {
  google: "Google",
  apple: "Apple",
};

/** Who just signed in with the provider. */
export interface ProviderIdentity {
  /** The identity service's ID token for the user (not Google's or Apple's own). */
  idToken: string;
  /** Empty when the provider gave none. */
  email: string;
  firstName: string | null;
  lastName: string | null;
}

/** The project's web configuration, fixed when the client is built. */
export const identityConfig = {
  apiKey: import.meta.env.TOLVAR_FIREBASE_API_KEY ?? "",
  // The shell opens pop-ups of exactly this host in a sign-in window.
  authDomain: import.meta.env.TOLVAR_FIREBASE_AUTH_DOMAIN ?? "",
  projectId: import.meta.env.TOLVAR_FIREBASE_PROJECT_ID ?? "",
  storageBucket: import.meta.env.TOLVAR_FIREBASE_STORAGE_BUCKET ?? "",
  messagingSenderId: import.meta.env.TOLVAR_FIREBASE_MESSAGING_SENDER_ID ?? "",
  appId: import.meta.env.TOLVAR_FIREBASE_APP_ID ?? "",
};

/**
 * This build was given the identity provider's settings. Without them no
 * Google or Apple sign-in can work, and the buttons say so.
 */
export const identityConfigured =
  identityConfig.apiKey !== "" && identityConfig.authDomain !== "" && identityConfig.projectId !== "" && identityConfig.appId !== "";

/** What the buttons say in a build without the identity provider's settings. */
export const IDENTITY_NOT_SET_UP = "Google and Apple sign-in aren’t set up in this build. Use your e-mail instead.";

/**
 * Made once, when the script loads. With the settings left empty this still
 * succeeds; the SDK refuses only when a sign-in asks for its auth instance,
 * and that refusal shows as the sign-in's error text.
 */
export const identityApp: FirebaseApp = initializeApp(identityConfig);

/** The identity service's provider identifier for Sign in with Apple. */
const APPLE_PROVIDER_ID = "apple.com";

function providerFor(provider: Provider): AuthProvider {
  if (provider === "google") {
    const google = new GoogleAuthProvider();
    google.addScope("email");
    // Always ask which Google account to use.
    google.setCustomParameters({ prompt: "select_account" });
    return google;
  }
  const apple = new OAuthProvider(APPLE_PROVIDER_ID);
  apple.addScope("email");
  return apple;
}

type PopupSignIn = (provider: AuthProvider) => Promise<UserCredential>;

/**
 * Journey builds only (TOLVAR_IDENTITY_TEST_HOOK=1 when the client is built):
 * a page script may stand in for the provider's pop-up by defining
 * `window.__tolvarIdentityPopup`, which gets the provider object and answers
 * with an SDK-shaped sign-in result or fails with the SDK's error codes. In
 * every other build the flag is off and the SDK's pop-up always runs.
 */
const testHookEnabled =
  (import.meta.env as Record<string, string | undefined>).TOLVAR_IDENTITY_TEST_HOOK === "1";

function testPopup(): PopupSignIn | null {
  if (!testHookEnabled) return null;
  const hook = (window as { __tolvarIdentityPopup?: unknown }).__tolvarIdentityPopup;
  return typeof hook === "function" ? (hook as PopupSignIn) : null;
}

/** A pop-up sign-in with the provider. Fails with the SDK's error as it raised it. */
export async function socialSignIn(provider: Provider): Promise<ProviderIdentity> {
  if (!identityConfigured && !testPopup()) throw new Error(IDENTITY_NOT_SET_UP);
  const auth = getAuth(identityApp);
  const authProvider = providerFor(provider);
  const stand = testPopup();
  const result = stand ? await stand(authProvider) : await signInWithPopup(auth, authProvider);
  const idToken = await result.user.getIdToken();
  const { firstName, lastName } = providerNames(result);
  return { idToken, email: result.user.email ?? "", firstName, lastName };
}

function textOf(value: unknown): string | null {
  return value === undefined || value === null ? null : String(value);
}

/**
 * The person's names as the provider gives them: the profile's given and
 * family names (or firstName and lastName), else the display name split into
 * a first word and the rest.
 */
export function providerNames(result: UserCredential): { firstName: string | null; lastName: string | null } {
  const profile = getAdditionalUserInfo(result)?.profile ?? null;
  const first = profile ? textOf(profile.given_name) ?? textOf(profile.firstName) : null;
  const last = profile ? textOf(profile.family_name) ?? textOf(profile.lastName) : null;
  const words = (result.user.displayName ?? "").split(/\s+/).filter((word) => word !== "");
  const rest = words.slice(1).join(" ");
  return {
    firstName: first ? first : words.length > 0 ? words[0] : null,
    lastName: last ? last : rest !== "" ? rest : null,
  };
}

const codeTexts: Readonly<Record<string, string>> = {
  "auth/popup-closed-by-user": "Sign-in was cancelled.",
  "auth/cancelled-popup-request": "Sign-in was cancelled.",
  "auth/popup-blocked": "Allow pop-ups for this site, then try again.",
  "auth/unauthorized-domain": "This browser address is not allowed for sign-in yet.",
  "auth/operation-not-allowed": "This sign-in method is not enabled for the web app.",
};

/** The text a Google or Apple sign-in failure shows. */
export function signInErrorText(failure: unknown): string {
  let code = "";
  if (typeof failure === "object" && failure !== null && "code" in failure) {
    const value = (failure as { code: unknown }).code;
    if (value !== undefined && value !== null) code = String(value);
  }
  if (Object.prototype.hasOwnProperty.call(codeTexts, code)) return codeTexts[code];
  if (failure instanceof Error && typeof failure.message === "string" && failure.message !== "") return failure.message;
  return "Sign-in failed. Please try again.";
}
